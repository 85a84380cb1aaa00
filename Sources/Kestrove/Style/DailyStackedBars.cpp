/*
 * Turns a flat per-browser series into sorted buckets and paints them as stacked columns with a
 * read-out, month labels and a legend. setSeries prepares the data once; the child widgets hold
 * references into the chart and read it when they paint, so geometry follows their current width.
 * Pointer moves in the bar area become a bucket index through dayAt, and setHoverDay stores it.
 * Both routes end in refresh, which brings texts, visibility and painting in line with the new
 * state.
 */
#include "Kestrove/Style/DailyStackedBars.h"

#include "Kestrove/Style/BrowserColor.h"
#include "Kestrove/Style/BrowserTheme.h"
#include "Kestrove/Style/VeskTypography.h"

#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <set>

namespace kestrove {

namespace {

constexpr int kRowSpacing = 8;
constexpr qreal kColumnSpacing = 1;
constexpr qreal kFaded = 0.45;
// Floor for a drawn segment, so a tiny count beside a huge bucket still leaves a mark.
constexpr qreal kMinSegment = 0.5;
constexpr qreal kLegendSpacing = 12;
constexpr qreal kLegendDot = 6;
constexpr qreal kLegendGap = 4;

QFont monthFont() {
    return VeskTypography::system(8);
}
QFont legendFont() {
    return VeskTypography::font(TextStyle::caption2);
}
QFont readoutFont() {
    return VeskTypography::monospacedDigits(VeskTypography::font(TextStyle::caption));
}

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

// Labels closer than this read as one word.
constexpr qreal kMonthGap = 6;

// Stores no layout of its own: the labels are worked out again from the current width on each
// paint, so resizing needs no extra handling.
class MonthRow : public QWidget {
public:
    explicit MonthRow(const DailyStackedBars& chart, QWidget* parent) : QWidget(parent), chart_(chart) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {0, QFontMetrics(monthFont()).height()}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(monthFont());
        p.setPen(BrowserTheme::secondaryInk());
        for (const auto& label : chart_.monthLabels(width())) {
            // The extra point of width keeps rounding between measured and drawn text from
            // clipping the last character.
            p.drawText(QRectF(label.rect.x(), 0, label.rect.width() + 1, height()),
                       Qt::AlignLeft | Qt::AlignVCenter,
                       label.text);
        }
    }

private:
    const DailyStackedBars& chart_;
};

// Holds a reference to the chart's browser list, not a copy. setSeries assigns new contents to
// that same vector, so the legend sees the new browsers without being told, but its size hint then
// has to be announced again.
class Legend : public QWidget {
public:
    explicit Legend(const std::vector<std::string>& browsers, QWidget* parent)
        : QWidget(parent), browsers_(browsers) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        const QFontMetricsF metrics(legendFont());
        qreal width = 0;
        for (const std::string& b : browsers_) {
            // The spacing goes between entries, not before the first: names 40 and 30 wide take 50
            // + 52 = 102 points.
            width += (width > 0 ? kLegendSpacing : 0) + kLegendDot + kLegendGap +
                     metrics.horizontalAdvance(text(b));
        }
        return {static_cast<int>(std::ceil(width)),
                static_cast<int>(std::ceil(std::max(metrics.height(), kLegendDot)))};
    }
    // A zero minimum width lets the chart become narrower than its legend; entries past the right
    // edge are then cut off.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setFont(legendFont());
        const QFontMetricsF metrics(legendFont());
        const qreal mid = height() / 2.0;
        qreal x = 0;
        for (const std::string& b : browsers_) {
            const QString name = text(b);
            p.setPen(Qt::NoPen);
            p.setBrush(BrowserColor::forBrowser(name));
            p.drawEllipse(QRectF(x, mid - kLegendDot / 2, kLegendDot, kLegendDot));
            x += kLegendDot + kLegendGap;
            const qreal w = metrics.horizontalAdvance(name);
            p.setPen(BrowserTheme::secondaryInk());
            p.drawText(QRectF(x, 0, w + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, name);
            x += w + kLegendSpacing;
        }
    }

private:
    const std::vector<std::string>& browsers_;
};

} // namespace

// The bars themselves; their whole rectangle follows the pointer.
class StackedBarArea : public QWidget {
public:
    explicit StackedBarArea(DailyStackedBars& chart) : QWidget(&chart), chart_(chart) {
        setObjectName(QStringLiteral("bars"));
        // Without tracking, Qt delivers move events only while a button is held, and plain
        // hovering would do nothing.
        setMouseTracking(true);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Reads the chart's height, so the chart must have set it before creating this widget.
        setFixedHeight(static_cast<int>(std::ceil(chart.barHeight())));
    }
    QSize sizeHint() const override { return {200, height()}; }
    QSize minimumSizeHint() const override { return {0, height()}; }

protected:
    void mouseMoveEvent(QMouseEvent* event) override {
        chart_.setHoverDay(chart_.dayAt(event->position().x(), width()));
    }
    void leaveEvent(QEvent*) override { chart_.setHoverDay(std::nullopt); }

    void paintEvent(QPaintEvent*) override {
        const auto& prepped = chart_.prepped();
        const int n = static_cast<int>(prepped.days.size());
        if (n == 0) {
            return;
        }
        QPainter p(this);
        const auto columns = DailyStackedBars::columns(n, width(), devicePixelRatioF());
        // Dense columns meet edge to edge: smoothing them would blur neighbours into each other.
        p.setRenderHint(QPainter::Antialiasing,
                        columns.size() == static_cast<size_t>(n) && n > 1 &&
                            columns[1].x - columns[0].x - columns[0].width > 0.5);
        const qreal bottom = chart_.barHeight();
        for (const auto& column : columns) {
            // A range test, because one column may stand for several buckets while the pointer
            // names a single one.
            const bool hovered =
                chart_.hoverDay() && *chart_.hoverDay() >= column.first && *chart_.hoverDay() <= column.last;
            p.setOpacity(!chart_.hoverDay() || hovered ? 1.0 : kFaded);
            // The first browser stands at the top of the stack, the last on the baseline; where a
            // column holds several buckets, each browser's mean over them.
            const qreal buckets = column.last - column.first + 1;
            // y is the top edge of what has been stacked so far; it climbs from the baseline
            // towards 0, and the loop stops once no room is left.
            qreal y = bottom;
            for (auto b = prepped.browsers.rbegin(); b != prepped.browsers.rend() && y > 0; ++b) {
                // Buckets without an entry for this browser add nothing but still count in the
                // divisor: counts 3, none and 9 over three buckets draw as 12 / 3 = 4.
                double sum = 0;
                for (int i = column.first; i <= column.last; ++i) {
                    const auto& counts = prepped.byDay.at(prepped.days[static_cast<size_t>(i)]);
                    const auto entry = counts.find(*b);
                    if (entry != counts.end() && entry->second > 0) {
                        sum += static_cast<double>(entry->second);
                    }
                }
                // Must come before segmentHeight, whose minimum would otherwise draw a sliver for
                // a browser with no counts here.
                if (sum <= 0) {
                    continue;
                }
                // Saturated totals cannot stack past the top of the area.
                const qreal h = std::min(chart_.segmentHeight(sum / buckets), y);
                p.fillRect(QRectF(column.x, y - h, column.width, h), BrowserColor::forBrowser(text(*b)));
                y -= h;
            }
            if (hovered) {
                p.setOpacity(1);
                p.setPen(QPen(BrowserTheme::ink(), 1));
                p.setBrush(Qt::NoBrush);
                // Top and bottom edges move half a point inward so the clipped area still shows
                // the whole 1-point line.
                p.drawRect(QRectF(
                    column.x, bottom - chart_.barHeight() + 0.5, column.width, chart_.barHeight() - 1));
            }
        }
    }

private:
    DailyStackedBars& chart_;
};

// The order matters: height_ is set before the bar area reads it, the legend binds to the still
// empty browser list, and setSeries runs last because refresh touches all four child widgets. A
// negative height becomes 0.
DailyStackedBars::DailyStackedBars(std::vector<ReportEngine::DayPoint> series, qreal height, QWidget* parent)
    : QWidget(parent), height_(std::max<qreal>(0, height)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kRowSpacing);
    bars_ = new StackedBarArea(*this);
    readout_ = new QLabel(this);
    readout_->setObjectName(QStringLiteral("readout"));
    // Plain text shows browser identifiers literally, even if they contain markup characters.
    readout_->setTextFormat(Qt::PlainText);
    readout_->setFont(readoutFont());
    // Ignoring the label's width hint keeps a long read-out from widening the chart.
    readout_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    QPalette palette = readout_->palette();
    palette.setColor(QPalette::WindowText, BrowserTheme::ink());
    readout_->setPalette(palette);
    monthRow_ = new MonthRow(*this, this);
    legend_ = new Legend(prepped_.browsers, this);
    layout->addWidget(bars_);
    layout->addWidget(readout_);
    layout->addWidget(monthRow_);
    layout->addWidget(legend_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setSeries(std::move(series));
}

// Keeps monthStarts_ parallel to months_. Because the days are sorted, the days of a month are
// adjacent, so a change of prefix marks the first bucket of a new one: three days of one month
// followed by two of the next give starts 0 and 3.
void DailyStackedBars::setSeries(std::vector<ReportEngine::DayPoint> series) {
    series_ = std::move(series);
    prepped_ = prepare(series_);
    months_ = monthTicks(prepped_.days);
    monthStarts_.clear();
    QString month;
    for (size_t i = 0; i < prepped_.days.size(); ++i) {
        const QString tick = text(prepped_.days[i]).left(7);
        if (tick != month) {
            month = tick;
            monthStarts_.push_back(static_cast<int>(i));
        }
    }
    refresh();
}

DailyStackedBars::Prepped DailyStackedBars::prepare(const std::vector<ReportEngine::DayPoint>& series) {
    Prepped prepped;
    std::set<std::string> days;
    std::set<std::string> browsers;
    for (const auto& point : series) {
        days.insert(point.date);
        browsers.insert(point.browser);
        // Assignment, not addition: if a date and browser pair occurs twice, the later point wins.
        prepped.byDay[point.date][point.browser] = point.count;
    }
    prepped.days.assign(days.begin(), days.end());
    prepped.browsers.assign(browsers.begin(), browsers.end());
    double max = 0;
    for (const auto& [day, counts] : prepped.byDay) {
        // Summed as drawn (negative counts draw nothing) and in floating point: a day whose browsers
        // together pass the largest integer still gives each its share of the column.
        double total = 0;
        for (const auto& [browser, count] : counts) {
            total += static_cast<double>(std::max<std::int64_t>(count, 0));
        }
        max = std::max(max, total);
    }
    // The floor of 1 keeps segmentHeight from dividing by zero when the series is empty or has no
    // positive count.
    prepped.max = std::max(max, 1.0);
    return prepped;
}

QStringList DailyStackedBars::monthTicks(const std::vector<std::string>& days) {
    QStringList ticks;
    for (const std::string& day : days) {
        const QString month = QString::fromStdString(day).left(7);
        if (!ticks.contains(month)) {
            ticks << month;
        }
    }
    return ticks;
}

// At ratio 1, 30 buckets in 329 points leave (329 - 29) / 30 = 10 points each with gaps; 100
// buckets in 150 points would leave 0.51, so they sit edge to edge at 1.5. At ratio 2, 400 buckets
// in 100 points share 200 pixels, two to a column.
std::vector<DailyStackedBars::Column> DailyStackedBars::columns(int n, qreal width, qreal devicePixelRatio) {
    std::vector<Column> list;
    if (n <= 0 || width <= 0) {
        return list;
    }
    const qreal spaced = (width - (n - 1) * kColumnSpacing) / n;
    const int pixels = std::max(1, static_cast<int>(std::floor(width * devicePixelRatio)));
    if (spaced >= 1) {
        for (int i = 0; i < n; ++i) {
            list.push_back({i * (spaced + kColumnSpacing), spaced, i, i});
        }
    } else if (n <= pixels) {
        const qreal each = width / n;
        for (int i = 0; i < n; ++i) {
            list.push_back({i * each, each, i, i});
        }
    } else {
        const qreal pixel = 1 / devicePixelRatio;
        for (int b = 0; b < pixels; ++b) {
            // A column ends just before the next one's first bucket, so none is lost or repeated:
            // 5 buckets over 3 pixels give 0–0, 1–2 and 3–4. More buckets than pixels means no
            // column is empty, and the 64-bit product avoids overflow.
            const int first = static_cast<int>(static_cast<qint64>(b) * n / pixels);
            const int last = static_cast<int>(static_cast<qint64>(b + 1) * n / pixels) - 1;
            list.push_back({b * pixel, pixel, first, last});
        }
    }
    return list;
}

std::vector<DailyStackedBars::MonthLabel> DailyStackedBars::monthLabels(const QStringList& months,
                                                                        const std::vector<int>& starts,
                                                                        int buckets,
                                                                        qreal width,
                                                                        const QFontMetricsF& metrics) {
    std::vector<MonthLabel> labels;
    if (months.isEmpty() || width <= 0) {
        return labels;
    }
    qreal used = 0;
    for (const QString& m : months) {
        used += metrics.horizontalAdvance(m);
    }
    if (used + (months.size() - 1) * kMonthGap <= width) {
        // Each label followed by an equal share of the leftover width.
        const qreal flex = (width - used) / months.size();
        // Three labels 40 wide in 180 points leave 60, so 20 follows each and they start at 0, 60
        // and 120.
        qreal x = 0;
        for (const QString& m : months) {
            const qreal w = metrics.horizontalAdvance(m);
            labels.push_back({m, QRectF(x, 0, w, metrics.height())});
            x += w + flex;
        }
        return labels;
    }
    // Too many to spread: each shown label stands over its month, skipping those that would touch
    // the one before; the last month is always shown, at the right edge if need be.
    const auto place = [&](int index) {
        const qreal w = metrics.horizontalAdvance(months[index]);
        const int start = index < static_cast<int>(starts.size()) ? starts[static_cast<size_t>(index)] : 0;
        // Scales the bucket index to the row, then pulls the label back inside it: bucket 90 of
        // 100 in 200 points would start at 180, but a 40-point label moves to 160. A label wider
        // than the row starts at 0.
        const qreal x = std::clamp(start * width / std::max(buckets, 1), 0.0, std::max(0.0, width - w));
        return MonthLabel{months[index], QRectF(x, 0, w, metrics.height())};
    };
    const int lastIndex = static_cast<int>(months.size()) - 1;
    for (int i = 0; i < lastIndex; ++i) {
        MonthLabel label = place(i);
        if (labels.empty() || label.rect.left() >= labels.back().rect.right() + kMonthGap) {
            labels.push_back(label);
        }
    }
    const MonthLabel last = place(lastIndex);
    // The last label may have been shifted left over several already placed, so they are removed
    // until it has its gap, down to none if necessary.
    while (!labels.empty() && labels.back().rect.right() + kMonthGap > last.rect.left()) {
        labels.pop_back();
    }
    labels.push_back(last);
    return labels;
}

std::vector<DailyStackedBars::MonthLabel> DailyStackedBars::monthLabels(qreal width) const {
    return monthLabels(
        months_, monthStarts_, static_cast<int>(prepped_.days.size()), width, QFontMetricsF(monthFont()));
}

// With a maximum of 200 and a height of 100, a count of 50 gives 25 points. Zero also gets the
// minimum, so callers must skip empty segments themselves.
qreal DailyStackedBars::segmentHeight(double count) const {
    return std::max(count / prepped_.max * height_, kMinSegment);
}

// Divides the width into equal slices, ignoring gaps: with 10 buckets in 200 points, x = 45 gives
// 2.25, hence bucket 2, and x = 200 gives 9. Clamping before the cast keeps far-off positions
// within integer range. An empty series yields 0, which readout rejects.
int DailyStackedBars::dayAt(qreal x, qreal width) const {
    const auto n = static_cast<qint64>(prepped_.days.size());
    const double position = static_cast<double>(n) * (x / std::max(width, 1.0));
    const auto i = static_cast<qint64>(std::trunc(std::clamp(position, -1.0, static_cast<double>(n) + 1)));
    return static_cast<int>(std::max<qint64>(0, std::min(n - 1, i)));
}

// The range check matters because the hovered index survives a change of series. Where a column
// shares buckets, the line still gives the exact counts of the one bucket under the pointer, not
// the drawn means.
std::optional<QString> DailyStackedBars::readout() const {
    if (!hoverDay_ || *hoverDay_ < 0 || *hoverDay_ >= static_cast<int>(prepped_.days.size())) {
        return std::nullopt;
    }
    const std::string& day = prepped_.days[static_cast<size_t>(*hoverDay_)];
    const auto& counts = prepped_.byDay.at(day);
    QStringList parts;
    for (const std::string& browser : prepped_.browsers) {
        const auto entry = counts.find(browser);
        if (entry != counts.end() && entry->second > 0) {
            parts << text(browser) + QLatin1Char(' ') +
                         QLocale().toString(static_cast<qint64>(entry->second));
        }
    }
    return text(day) + QStringLiteral(" — ") + parts.join(QStringLiteral(" · "));
}

void DailyStackedBars::setHoverDay(std::optional<int> day) {
    // Moves within one bucket end here, sparing a repaint for every mouse event.
    if (hoverDay_ == day) {
        return;
    }
    hoverDay_ = day;
    refresh();
}

void DailyStackedBars::refresh() {
    const std::optional<QString> line = readout();
    readout_->setText(line.value_or(QString()));
    // Hiding the label, not just emptying it, also takes its row out of the layout.
    readout_->setVisible(line.has_value());
    monthRow_->setVisible(!months_.isEmpty());
    legend_->setVisible(!prepped_.browsers.empty());
    // The legend's hint depends on the browser list, so the layout has to be told to ask for it
    // again.
    legend_->updateGeometry();
    bars_->update();
    monthRow_->update();
    legend_->update();
}

} // namespace kestrove
