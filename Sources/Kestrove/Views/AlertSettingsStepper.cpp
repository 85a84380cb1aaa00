/*
 * Steps a 64-bit whole number through a closed range with two buttons. Both buttons call move(),
 * which asks stepped() for the next value, stores it, refreshes the enabled states and emits
 * valueStepped. The range and the step stay as the constructor got them, and minimum must not
 * exceed maximum, because std::clamp requires it.
 */
#include "Kestrove/Views/AlertSettingsStepper.h"

#include "Kestrove/Style/BrowserTheme.h"
#include "Kestrove/Style/VeskTypography.h"

#include <QHBoxLayout>
#include <QToolButton>
#include <algorithm>
#include <limits>

namespace kestrove {

namespace {

QToolButton* stepButton(const QString& symbol, const QString& name) {
    auto* button = new QToolButton;
    button->setObjectName(name);
    button->setText(symbol);
    button->setFont(VeskTypography::font(TextStyle::body, QFont::Medium));
    button->setFixedSize(24, 22);
    button->setAutoRaise(false);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

} // namespace

AlertSettingsStepper::AlertSettingsStepper(
    std::int64_t value, std::int64_t minimum, std::int64_t maximum, std::int64_t step, QWidget* parent)
    : QWidget(parent), value_(value), minimum_(minimum), maximum_(maximum), step_(step) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1);
    decrement_ = stepButton(QStringLiteral("−"), QStringLiteral("decrement"));
    increment_ = stepButton(QStringLiteral("+"), QStringLiteral("increment"));
    // A start value above the maximum leaves − enabled and + disabled, so the user can still step
    // back to the range.
    decrement_->setEnabled(value_ > minimum_);
    increment_->setEnabled(value_ < maximum_);
    row->addWidget(decrement_);
    row->addWidget(increment_);
    connect(decrement_, &QToolButton::clicked, this, [this] { move(-step_); });
    connect(increment_, &QToolButton::clicked, this, [this] { move(step_); });
}

std::int64_t AlertSettingsStepper::stepped(std::int64_t value,
                                           std::int64_t by,
                                           std::int64_t minimum,
                                           std::int64_t maximum) {
    // A stored value may sit anywhere in 64 bits: step without overflowing, then clamp.
    std::int64_t next = value;
    // The limit is tested before adding, since signed overflow is undefined. With a range of 0 to
    // 480 and a step of 5, 478 gives 483 and is clamped to 480; 1000 stepped down gives 995 and
    // lands on 480 too.
    if (by > 0) {
        next = value > std::numeric_limits<std::int64_t>::max() - by
                   ? std::numeric_limits<std::int64_t>::max()
                   : value + by;
    } else if (by < 0) {
        next = value < std::numeric_limits<std::int64_t>::min() - by
                   ? std::numeric_limits<std::int64_t>::min()
                   : value + by;
    }
    return std::clamp(next, minimum, maximum);
}

void AlertSettingsStepper::move(std::int64_t by) {
    const std::int64_t next = stepped(value_, by, minimum_, maximum_);
    // No signal without a change, so a listener that saves isn't run for nothing.
    if (next == value_) {
        return;
    }
    value_ = next;
    decrement_->setEnabled(value_ > minimum_);
    increment_->setEnabled(value_ < maximum_);
    emit valueStepped(value_);
}

} // namespace kestrove
