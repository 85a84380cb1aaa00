/*
 * Stacks a header, a sparkline and a footer into one chart. The header and footer hold a reference
 * to the chart and read its texts whenever they measure or paint, so they keep no copies to
 * synchronise. A hover travels from the sparkline's signal into hover_, and the header's repaint
 * then picks up the new value and label. Indices mean the same point in the sparkline, the points
 * and the point labels.
 */
#include "Kestrove/Style/TrendLine.h"

#include "Kestrove/Style/BrowserTheme.h"
#include "Kestrove/Style/Sparkline.h"
#include "Kestrove/Style/VeskTypography.h"

#include <QLocale>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>
#include <cstdint>

namespace kestrove {

namespace {

constexpr int kRowSpacing = 6;
constexpr int kChartHeight = 56;
constexpr qreal kDefaultSpacing = 8;

QFont titleFont() {
    return VeskTypography::font(TextStyle::caption, QFont::DemiBold);
}
QFont readoutFont() {
    return VeskTypography::monospacedDigits(VeskTypography::font(TextStyle::caption2));
}
QFont valueFont() {
    return VeskTypography::monospacedDigits(VeskTypography::font(TextStyle::callout, QFont::Bold));
}
QFont footerFont() {
    return VeskTypography::system(8);
}

// Header: title on the left; read-out and value on the right, all on one baseline.
class TrendHeader : public QWidget {
public:
    explicit TrendHeader(const TrendLine& chart, QWidget* parent) : QWidget(parent), chart_(chart) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // The read-out is left out of the width, since it comes and goes with the pointer; the title
    // is elided to make space for it.
    QSize sizeHint() const override {
        const QFontMetricsF title(titleFont());
        const QFontMetricsF value(valueFont());
        const qreal width = title.horizontalAdvance(chart_.title()) + kDefaultSpacing +
                            value.horizontalAdvance(chart_.valueText());
        return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(ascent() + descent()))};
    }

protected:
    // Places texts from right to left, each taking what the previous one left. In a width of 300,
    // a 40-wide value starts at 260, a 50-wide read-out at 260 - 8 - 50 = 202, and the title gets
    // the first 194.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const qreal baseline = ascent();
        const QString value = chart_.valueText();
        const qreal valueWidth = QFontMetricsF(valueFont()).horizontalAdvance(value);
        qreal right = width() - valueWidth;
        p.setFont(valueFont());
        p.setPen(chart_.showsHoveredValue() ? BrowserTheme::mintInk() : BrowserTheme::ink());
        p.drawText(QPointF(right, baseline), value);

        qreal titleRight = right;
        if (const auto readout = chart_.readout()) {
            const qreal readoutWidth = QFontMetricsF(readoutFont()).horizontalAdvance(*readout);
            right -= kDefaultSpacing + readoutWidth;
            p.setFont(readoutFont());
            p.setPen(BrowserTheme::secondaryInk());
            p.drawText(QPointF(right, baseline), *readout);
            titleRight = right;
        }

        p.setFont(titleFont());
        p.setPen(BrowserTheme::secondaryInk());
        // Kept from going negative when the value and read-out use up the whole width.
        const qreal titleWidth = std::max(0.0, titleRight - kDefaultSpacing);
        p.drawText(QPointF(0, baseline),
                   QFontMetricsF(titleFont()).elidedText(chart_.title(), Qt::ElideRight, titleWidth));
    }

private:
    // Counts the read-out font even when nothing is hovered, so neither the height nor the
    // baseline shifts when a read-out appears.
    static qreal ascent() {
        return std::max({QFontMetricsF(titleFont()).ascent(),
                         QFontMetricsF(readoutFont()).ascent(),
                         QFontMetricsF(valueFont()).ascent()});
    }
    static qreal descent() {
        return std::max({QFontMetricsF(titleFont()).descent(),
                         QFontMetricsF(readoutFont()).descent(),
                         QFontMetricsF(valueFont()).descent()});
    }

    const TrendLine& chart_;
};

// Footer: the first label on the left, the last on the right.
class TrendFooter : public QWidget {
public:
    explicit TrendFooter(const TrendLine& chart, QWidget* parent) : QWidget(parent), chart_(chart) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override {
        const QFontMetrics metrics(footerFont());
        return {metrics.horizontalAdvance(chart_.labels().first) +
                    metrics.horizontalAdvance(chart_.labels().second) + 8,
                metrics.height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(footerFont());
        p.setPen(BrowserTheme::withOpacity(BrowserTheme::secondaryInk(), 0.7));
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, chart_.labels().first);
        p.drawText(rect(), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, chart_.labels().second);
    }

private:
    const TrendLine& chart_;
};

} // namespace

TrendLine::TrendLine(const QString& title,
                     std::vector<double> points,
                     std::pair<QString, QString> labels,
                     QStringList pointLabels,
                     const QColor& color,
                     Kind kind,
                     QWidget* parent)
    : QWidget(parent), title_(title), points_(std::move(points)), labels_(std::move(labels)),
      pointLabels_(std::move(pointLabels)), color_(color), kind_(kind) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kRowSpacing);
    header_ = new TrendHeader(*this, this);
    // Takes a copy of the member, because the parameter has already been moved from. The chart
    // keeps its own points for valueText().
    sparkline_ = new Sparkline(points_, color_, true, this);
    sparkline_->setFixedHeight(kChartHeight);
    footer_ = new TrendFooter(*this, this);
    layout->addWidget(header_);
    layout->addWidget(sparkline_);
    layout->addWidget(footer_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    // Only the header needs a repaint here: the sparkline schedules its own before it emits.
    connect(sparkline_, &Sparkline::hoverIndexChanged, this, [this](std::optional<int> index) {
        hover_ = index;
        header_->update();
    });
}

void TrendLine::showEvent(QShowEvent* event) {
    // The hover state starts afresh each time the chart is shown.
    hover_.reset();
    sparkline_->setHoverIndex(std::nullopt);
    header_->update();
    QWidget::showEvent(event);
}

// Missing, NaN and infinite values all read as a dash. For seconds, the limits belong to the
// larger unit: 3600 reads "1.0h" and 60 reads "1m", while 5400 reads "1.5h". Negative values stay
// in seconds.
QString TrendLine::format(std::optional<double> value, Kind kind) {
    static const QString none = QStringLiteral("—");
    if (!value || !std::isfinite(*value)) {
        return none;
    }
    const double v = *value;
    if (kind == Kind::count) {
        // Whole counts only: the fraction is dropped toward zero; beyond 64 bits there is no count.
        const double whole = std::trunc(v);
        // The bounds are -2^63, which a qint64 can hold, and 2^63, which it cannot, hence < on one
        // side and >= on the other. Casting a double beyond them would be undefined behaviour.
        if (whole < -9223372036854775808.0 || whole >= 9223372036854775808.0) {
            return none;
        }
        return QLocale().toString(static_cast<qint64>(whole));
    }
    if (v >= 3600) {
        return QString::asprintf("%.1fh", v / 3600);
    }
    if (v >= 60) {
        return QString::asprintf("%.0fm", v / 60);
    }
    return QString::asprintf("%.0fs", v);
}

// Guards each use of hover_ as an index; readout() and valueText() rely on it before they
// dereference it.
bool TrendLine::hoverIsValid() const {
    return hover_ && *hover_ >= 0 && *hover_ < static_cast<int>(points_.size());
}

std::optional<QString> TrendLine::readout() const {
    if (!hoverIsValid()) {
        return std::nullopt;
    }
    // A hovered point without a label gives an empty string, not nothing, so the list of labels
    // may be shorter than the points.
    return *hover_ < pointLabels_.size() ? pointLabels_.at(*hover_) : QString();
}

bool TrendLine::showsHoveredValue() const {
    return hoverIsValid();
}

QString TrendLine::valueText() const {
    // Without a hover this is the last point; an empty series gives -1, which the next check turns
    // into the dash.
    const int index = hoverIsValid() ? *hover_ : static_cast<int>(points_.size()) - 1;
    if (index < 0 || index >= static_cast<int>(points_.size())) {
        return format(std::nullopt, kind_);
    }
    return format(points_[static_cast<size_t>(index)], kind_);
}

} // namespace kestrove
