#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace kestrove {

// One ranked line of a list: the figure right-aligned in a column at least 62 points wide, the
// label (shortened in the middle when too long), and a short note on the right, all on one
// baseline.
class RankRow : public QWidget {
    Q_OBJECT
public:
    RankRow(const QString& value,
            const QString& label,
            const QString& note,
            const QColor& color,
            QWidget* parent = nullptr);

    const QString& value() const { return value_; }
    const QString& label() const { return label_; }
    const QString& note() const { return note_; }
    // The label and the note as drawn at the current width.
    QString shownLabel() const;
    QString shownNote() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Geometry {
        QRectF value;
        QRectF label;
        QRectF note;
        qreal baseline = 0;
    };
    Geometry geometry() const;

    QString value_;
    QString label_;
    QString note_;
    QColor color_;
};

} // namespace kestrove
