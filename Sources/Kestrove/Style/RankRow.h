#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace kestrove {

// One ranked line of a list: the figure right-aligned in a column at least 62 points wide, the
// label, and a short note on the right, all on one baseline; where the row is too narrow for label
// and note side by side, the note goes on a second line under the label. Only a label wider than
// the whole row is shortened (in the middle).
class RankRow : public QWidget {
    Q_OBJECT
public:
    RankRow(const QString& value,
            const QString& label,
            const QString& note,
            const QColor& color,
            QWidget* parent = nullptr);

    // Gives the rows one layout at a width, so a list reads in one rhythm: where any row's note has
    // to go under its label, every row's note does. The rows are meant to be laid out equally wide.
    static void layOutAlike(const QList<RankRow*>& rows);

    const QString& value() const { return value_; }
    const QString& label() const { return label_; }
    const QString& note() const { return note_; }
    // The label and the note as drawn at the current width.
    QString shownLabel() const;
    QString shownNote() const;
    // Whether the note is under the label at the current width.
    bool wrapped() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Geometry {
        QRectF value;
        QRectF label;
        QRectF note;
        qreal baseline = 0;
        qreal noteBaseline = 0; // a wrapped note's own baseline
        qreal height = 0;
    };
    // The texts' advances and the line's extent in the row's fonts.
    struct Measures {
        qreal ascent = 0;
        qreal descent = 0;
        qreal value = 0;
        qreal label = 0;
        qreal note = 0;
        qreal ellipsis = 0;
    };
    const Measures& measures() const;
    // Whether this row alone has no room for label and note side by side at `width`.
    bool needsTwoLines(int width) const;
    Geometry geometryAt(int width) const;
    Geometry geometry() const;

    QString value_;
    QString label_;
    QString note_;
    QColor color_;
    mutable std::optional<Measures> measures_;
    // The rows laid out alike with this one, itself included; none when it stands alone.
    std::shared_ptr<std::vector<QPointer<RankRow>>> alike_;
};

} // namespace kestrove
