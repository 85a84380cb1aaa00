#pragma once

#include <QWidget>
#include <cstdint>

class QToolButton;

namespace kestrove {

// A pair of − and + buttons that step a whole number through a range. A value held outside the
// range is shown as it is; the first step brings it inside. Each button is disabled at its end of
// the range.
class AlertSettingsStepper : public QWidget {
    Q_OBJECT
public:
    AlertSettingsStepper(std::int64_t value,
                         std::int64_t minimum,
                         std::int64_t maximum,
                         std::int64_t step,
                         QWidget* parent = nullptr);

    std::int64_t value() const { return value_; }
    QToolButton* decrement() const { return decrement_; }
    QToolButton* increment() const { return increment_; }

    // The value one step down or up, kept within the range.
    static std::int64_t
    stepped(std::int64_t value, std::int64_t by, std::int64_t minimum, std::int64_t maximum);

signals:
    void valueStepped(std::int64_t value);

private:
    void move(std::int64_t by);

    std::int64_t value_;
    std::int64_t minimum_;
    std::int64_t maximum_;
    std::int64_t step_;
    QToolButton* decrement_;
    QToolButton* increment_;
};

} // namespace kestrove
