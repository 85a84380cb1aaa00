// The style kit: palette, type, symbols, buttons, shared components, artwork and charts.
#include "Kestrove/Screenshots/Screenshots.h"

#include "Kestrove/Model/AppModel.h"
#include "Kestrove/Style/ActivityHeatmap.h"
#include "Kestrove/Style/BrowserBand.h"
#include "Kestrove/Style/BrowserColor.h"
#include "Kestrove/Style/BrowserTheme.h"
#include "Kestrove/Style/DailyStackedBars.h"
#include "Kestrove/Style/RankRow.h"
#include "Kestrove/Style/ShareBar.h"
#include "Kestrove/Style/Sparkline.h"
#include "Kestrove/Style/TrendLine.h"
#include "Kestrove/Style/VeskArtwork.h"
#include "Kestrove/Style/VeskButtonStyle.h"
#include "Kestrove/Style/VeskSymbols.h"
#include "Kestrove/Style/VeskTypography.h"
#include "Kestrove/Views/FilterBar.h"
#include "Platform/UserDefaults.h"

#include <QApplication>
#include <QDate>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace kestrove::screenshots {

namespace {

QLabel* caption(const QString& text) {
    auto* label = new QLabel(text);
    label->setFont(VeskTypography::font(TextStyle::caption));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, BrowserTheme::secondaryInk());
    label->setPalette(palette);
    return label;
}

// A column of captioned samples.
QWidget* column(const std::vector<std::pair<QString, QWidget*>>& samples, int spacing = 10) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (const auto& [text, widget] : samples) {
        if (!text.isEmpty()) {
            layout->addWidget(caption(text));
        }
        layout->addWidget(widget);
    }
    layout->addStretch();
    return box;
}

class Swatches : public QWidget {
public:
    Swatches() { setMinimumSize(520, 13 * 26); }

protected:
    void paintEvent(QPaintEvent*) override {
        const std::vector<std::pair<const char*, QColor>> rows = {
            {"fog", BrowserTheme::fog()},
            {"surface", BrowserTheme::surface()},
            {"ink", BrowserTheme::ink()},
            {"secondaryInk", BrowserTheme::secondaryInk()},
            {"coral", BrowserTheme::coral()},
            {"coralWash", BrowserTheme::coralWash()},
            {"mintInk", BrowserTheme::mintInk()},
            {"mint", BrowserTheme::mint()},
            {"action", BrowserTheme::action()},
            {"blue", BrowserTheme::blue()},
            {"cyan", BrowserTheme::cyan()},
            {"amber", BrowserTheme::amber()},
            {"divider", BrowserTheme::divider()},
        };
        QPainter p(this);
        p.setFont(VeskTypography::font(TextStyle::body));
        int y = 0;
        for (const auto& [name, color] : rows) {
            p.fillRect(QRect(0, y + 2, 60, 20), color);
            p.setPen(BrowserTheme::divider());
            p.drawRect(QRect(0, y + 2, 60, 20));
            p.setPen(BrowserTheme::ink());
            p.drawText(QRect(72, y, 200, 24), Qt::AlignVCenter, QString::fromLatin1(name));
            p.setPen(BrowserTheme::secondaryInk());
            p.drawText(QRect(220, y, 300, 24), Qt::AlignVCenter, color.name(QColor::HexArgb));
            y += 26;
        }
    }
};

QWidget* typography() {
    const std::vector<std::pair<const char*, TextStyle>> styles = {
        {"largeTitle", TextStyle::largeTitle},
        {"title", TextStyle::title},
        {"title2", TextStyle::title2},
        {"title3", TextStyle::title3},
        {"headline", TextStyle::headline},
        {"subheadline", TextStyle::subheadline},
        {"body", TextStyle::body},
        {"callout", TextStyle::callout},
        {"footnote", TextStyle::footnote},
        {"caption", TextStyle::caption},
        {"caption2", TextStyle::caption2},
    };
    auto* box = new QWidget;
    auto* grid = new QGridLayout(box);
    int row = 0;
    for (const auto& [name, style] : styles) {
        grid->addWidget(caption(QString::fromLatin1(name)), row, 0);
        auto* sample = new QLabel(QStringLiteral("Browsing 1,234 visits · 12:05"));
        sample->setFont(VeskTypography::font(style));
        grid->addWidget(sample, row, 1);
        ++row;
    }
    return page(box);
}

QWidget* symbols() {
    auto* box = new QWidget;
    auto* grid = new QGridLayout(box);
    grid->setHorizontalSpacing(14);
    int i = 0;
    for (const QString& name : VeskSymbols::names()) {
        auto* icon = new QLabel;
        const QFont font = VeskTypography::font(TextStyle::title2);
        icon->setPixmap(VeskSymbols::pixmap(name, font, BrowserTheme::mintInk(), 2));
        grid->addWidget(icon, i / 3, (i % 3) * 2);
        grid->addWidget(caption(name), i / 3, (i % 3) * 2 + 1);
        ++i;
    }
    return page(box);
}

QPushButton* button(const QString& text, bool prominent, const char* name, bool enabled = true) {
    auto* b = new QPushButton(text);
    b->setObjectName(QString::fromLatin1(name));
    if (prominent) {
        PrimaryActionButtonStyle::applyTo(b);
    }
    b->setEnabled(enabled);
    return b;
}

QWidget* buttons() {
    auto* box = new QWidget;
    auto* grid = new QGridLayout(box);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(12);
    const char* states[] = {"normal", "hover", "pressed", "disabled", "disabled + hover"};
    for (int c = 0; c < 5; ++c) {
        grid->addWidget(caption(QString::fromLatin1(states[c])), 0, c + 1);
    }
    grid->addWidget(caption(QStringLiteral("ordinary")), 1, 0);
    grid->addWidget(caption(QStringLiteral("prominent")), 2, 0);
    for (int prominent = 0; prominent < 2; ++prominent) {
        const QString text = prominent ? QStringLiteral("Sync History") : QStringLiteral("Open");
        const QByteArray base = prominent ? "prominent-" : "ordinary-";
        grid->addWidget(button(text, prominent, base + "normal"), prominent + 1, 1);
        grid->addWidget(button(text, prominent, base + "hover"), prominent + 1, 2);
        grid->addWidget(button(text, prominent, base + "pressed"), prominent + 1, 3);
        grid->addWidget(button(text, prominent, base + "disabled", false), prominent + 1, 4);
        grid->addWidget(button(text, prominent, base + "disabledhover", false), prominent + 1, 5);
    }
    auto* withIcon = button(QStringLiteral("Copy URL"), false, "icon");
    withIcon->setIcon(VeskSymbols::icon(QStringLiteral("doc.on.doc")));
    auto* retag = button(QStringLiteral("Retag"), true, "icon2");
    retag->setIcon(VeskSymbols::icon(QStringLiteral("tag")));
    auto* plain = new QPushButton(QStringLiteral("Plain (flat)"));
    plain->setFlat(true);
    grid->addWidget(caption(QStringLiteral("label forms")), 3, 0);
    grid->addWidget(withIcon, 3, 1);
    grid->addWidget(retag, 3, 2);
    grid->addWidget(plain, 3, 3);
    grid->addWidget(caption(QStringLiteral("keyboard focus")), 4, 4);
    grid->addWidget(button(QStringLiteral("Open"), false, "focus"), 5, 4);
    grid->addWidget(
        button(QStringLiteral("A rather long button title that keeps going"), false, "long"), 4, 1, 1, 3);
    grid->setColumnStretch(6, 1);
    return page(box);
}

void stageButtons(QWidget& root) {
    for (const char* name :
         {"ordinary-hover", "prominent-hover", "ordinary-disabledhover", "prominent-disabledhover"}) {
        auto* b = child(root, name);
        hover(b, QPointF(b->width() / 2.0, b->height() / 2.0));
    }
    child<QPushButton>(root, "ordinary-pressed")->setDown(true);
    QApplication::setActiveWindow(&root);
    child(root, "focus")->setFocus(Qt::TabFocusReason);
    // As after a Tab press: focus changes by keyboard show their ring.
    root.setAttribute(Qt::WA_KeyboardFocusChange);
    child(root, "focus")->update();
    child<QPushButton>(root, "prominent-pressed")->setDown(true);
}

QWidget* listContent() {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(new RankRow(
        QStringLiteral("1,234"), QStringLiteral("github.com"), QStringLiteral("18%"), BrowserTheme::ink()));
    layout->addWidget(new RankRow(QStringLiteral("987"),
                                  QStringLiteral("news.ycombinator.com"),
                                  QStringLiteral("12%"),
                                  BrowserTheme::ink()));
    layout->addWidget(new RankRow(
        QStringLiteral("12"), QStringLiteral("docs.qt.io"), QStringLiteral("<1%"), BrowserTheme::coral()));
    return box;
}

QWidget* rankRows() {
    return page(
        column({
            {QStringLiteral("typical"),
             new RankRow(QStringLiteral("1,234"),
                         QStringLiteral("github.com"),
                         QStringLiteral("18%"),
                         BrowserTheme::ink())},
            {QStringLiteral("long label, shortened in the middle"),
             new RankRow(
                 QStringLiteral("56"),
                 QStringLiteral(
                     "a-very-long-subdomain.of-an-even-longer-domain-name.example.co.uk/path/that/goes/on"),
                 QStringLiteral("open 2.5h"),
                 BrowserTheme::ink())},
            {QStringLiteral("huge value"),
             new RankRow(QStringLiteral("1,000,000,000,000"),
                         QStringLiteral("example.org"),
                         QStringLiteral("100%"),
                         BrowserTheme::mintInk())},
            {QStringLiteral("no note, coloured label"),
             new RankRow(
                 QStringLiteral("3"), QStringLiteral("unclassified"), QString(), BrowserTheme::coral())},
        }),
        16);
}

QWidget* sparkline(std::vector<double> values, bool hover = false) {
    auto* s = new Sparkline(std::move(values), BrowserTheme::mintInk(), hover);
    s->setObjectName(QStringLiteral("spark"));
    s->setFixedSize(240, 56);
    return s;
}

QWidget* sparklines() {
    auto* hovered = sparkline({3, 5, 4, 8, 12, 9, 11, 6, 7, 10}, true);
    hovered->setObjectName(QStringLiteral("hovered"));
    return page(column({
        {QStringLiteral("typical"), sparkline({3, 5, 4, 8, 12, 9, 11, 6, 7, 10})},
        {QStringLiteral("hovered (index 4)"), hovered},
        {QStringLiteral("single value"), sparkline({5})},
        {QStringLiteral("all zeros"), sparkline({0, 0, 0, 0})},
        {QStringLiteral("values below 1 (scaled against 1)"), sparkline({0.1, 0.4, 0.2, 0.5})},
        {QStringLiteral("no values"), sparkline({})},
        {QStringLiteral("huge values and a negative one"), sparkline({1e12, 4e11, -2e11, 9e11})},
    }));
}

QWidget* shareBars() {
    auto bar = [](double f, const QColor& c) {
        auto* b = new ShareBar(f, c);
        b->setFixedSize(240, 6);
        return static_cast<QWidget*>(b);
    };
    return page(column({
        {QStringLiteral("0 (sliver)"), bar(0, BrowserTheme::mintInk())},
        {QStringLiteral("0.004"), bar(0.004, BrowserTheme::cyan())},
        {QStringLiteral("0.37"), bar(0.37, BrowserTheme::amber())},
        {QStringLiteral("1"), bar(1, BrowserTheme::coral())},
        {QStringLiteral("1.5"), bar(1.5, BrowserTheme::blue())},
    }));
}

// Each card remembers its state in a memory of its own: no shot shows what another one did.
QWidget* band(const QString& label, const QString& subtitle, QWidget* content) {
    return new BrowserBand(label, subtitle, content, std::make_shared<platform::MemoryUserDefaults>());
}

QWidget* trendLines() {
    auto* hovered = new TrendLine(QStringLiteral("Focused time"),
                                  {1200, 3400, 5400, 2800, 7300, 6100},
                                  {QStringLiteral("2024-01"), QStringLiteral("2024-06")},
                                  {QStringLiteral("2024-01"),
                                   QStringLiteral("2024-02"),
                                   QStringLiteral("2024-03"),
                                   QStringLiteral("2024-04"),
                                   QStringLiteral("2024-05"),
                                   QStringLiteral("2024-06")},
                                  BrowserTheme::cyan(),
                                  TrendLine::Kind::seconds);
    hovered->setObjectName(QStringLiteral("hovered"));
    return page(column(
        {
            {QString(),
             new TrendLine(QStringLiteral("New sites per month"),
                           {12, 30, 18, 44, 39, 51, 47},
                           {QStringLiteral("2024-01"), QStringLiteral("2024-07")},
                           {},
                           BrowserTheme::mintInk(),
                           TrendLine::Kind::count)},
            {QString(), hovered},
            {QString(),
             new TrendLine(QStringLiteral("Huge counts"),
                           {1e12, 2.5e12, 1.8e12},
                           {QStringLiteral("first"), QStringLiteral("last")},
                           {},
                           BrowserTheme::amber(),
                           TrendLine::Kind::count)},
            {QString(),
             new TrendLine(QStringLiteral("One point"),
                           {42},
                           {QStringLiteral("2024-05"), QStringLiteral("2024-05")},
                           {},
                           BrowserTheme::coral(),
                           TrendLine::Kind::count)},
            {QString(),
             new TrendLine(QStringLiteral("No points"),
                           {},
                           {QString(), QString()},
                           {},
                           BrowserTheme::blue(),
                           TrendLine::Kind::seconds)},
            {QString(),
             new TrendLine(
                 QStringLiteral("A very long title for a trend that has to share its row with the figure"),
                 {1, 2, 3},
                 {QStringLiteral("Jan"), QStringLiteral("Mar")},
                 {},
                 BrowserTheme::mintInk(),
                 TrendLine::Kind::count)},
        },
        16));
}

std::vector<std::int64_t> typicalHeat() {
    std::vector<std::int64_t> cells(168);
    for (int d = 0; d < 7; ++d) {
        for (int h = 0; h < 24; ++h) {
            const bool weekday = d >= 1 && d <= 5;
            const double work = (h >= 9 && h <= 18) ? (weekday ? 60 : 15) : 0;
            const double evening = (h >= 19 && h <= 23) ? 35 : 0;
            cells[static_cast<size_t>(d * 24 + h)] =
                static_cast<std::int64_t>(work + evening + 10 * std::sin(d * 3.1 + h) + (h < 7 ? 0 : 5));
        }
    }
    return cells;
}

QWidget* heatmap(std::vector<std::int64_t> cells) {
    const QStringList names = {"S", "M", "T", "W", "T", "F", "S"};
    const QStringList full = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    return new ActivityHeatmap(std::move(cells), names, full);
}

std::vector<ReportEngine::DayPoint> dailySeries(int days, double scale = 1) {
    std::vector<ReportEngine::DayPoint> series;
    const QDate start(2024, 1, 20);
    for (int i = 0; i < days; ++i) {
        const std::string date = start.addDays(i).toString(Qt::ISODate).toStdString();
        const auto wave = [&](double phase, double base) {
            return static_cast<std::int64_t>(scale * (base + base * 0.6 * std::sin(i * 0.45 + phase)));
        };
        series.push_back({date, "chrome", wave(0, 120)});
        series.push_back({date, "safari", wave(1.3, 60)});
        if (i % 3 != 0) {
            series.push_back({date, "firefox", wave(2.2, 25)});
        }
        if (i % 11 == 0) {
            series.push_back({date, "arc", wave(0.5, 10)});
        }
    }
    return series;
}

QWidget* bars(std::vector<ReportEngine::DayPoint> series) {
    auto* chart = new DailyStackedBars(std::move(series), 140);
    chart->setObjectName(QStringLiteral("bars-chart"));
    return chart;
}

void hoverBars(QWidget& root, qreal fraction) {
    auto* chart = child<DailyStackedBars>(root, "bars-chart");
    QWidget* area = chart->barArea();
    hover(area, QPointF(area->width() * fraction, area->height() / 2.0));
}

QWidget* artwork(bool brand, std::optional<VeskArtworkImages> images = std::nullopt) {
    auto* art = images ? new VeskArtwork(brand, *images) : new VeskArtwork(brand);
    art->setFixedSize(160, 120);
    // A hairline frame shows the space the view keeps even when it draws nothing.
    auto* frame = new QWidget;
    frame->setObjectName(QStringLiteral("frame"));
    frame->setStyleSheet(QStringLiteral("#frame { border: 1px dashed #3a4a44; }"));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(art);
    return frame;
}

QWidget* artworks() {
    auto* box = new QWidget;
    auto* grid = new QGridLayout(box);
    const VeskArtworkImages& shared = VeskArtworkImages::shared();
    grid->addWidget(caption(QStringLiteral("brand mark")), 0, 0);
    grid->addWidget(artwork(true), 1, 0);
    grid->addWidget(caption(QStringLiteral("mascot sheet")), 0, 1);
    grid->addWidget(artwork(false), 1, 1);
    grid->addWidget(caption(QStringLiteral("brand mark missing")), 2, 0);
    grid->addWidget(artwork(true, VeskArtworkImages{std::nullopt, shared.mascot}), 3, 0);
    grid->addWidget(caption(QStringLiteral("neither image")), 2, 1);
    grid->addWidget(artwork(true, VeskArtworkImages{}), 3, 1);
    return page(box);
}

const Gallery gallery([] {
    add({QStringLiteral("style-palette"), [] { return page(new Swatches); }});
    add({QStringLiteral("style-typography"), typography});
    add({QStringLiteral("style-symbols"), symbols});
    add({QStringLiteral("style-buttons"), buttons, 0, stageButtons});
    add({QStringLiteral("band-wide"),
         [] {
             return page(band(QStringLiteral("TIMELINE"),
                              QStringLiteral("Visits per day, stacked by browser."),
                              bars(dailySeries(45))));
         },
         900});
    add({QStringLiteral("band-narrow"),
         [] {
             return page(band(QStringLiteral("TOP SITES"),
                              QStringLiteral("Where the visits went, most first, with each site's share."),
                              listContent()));
         },
         300});
    add({QStringLiteral("band-collapsed"),
         [] {
             auto* root = new QWidget;
             auto* layout = new QVBoxLayout(root);
             layout->setContentsMargins(0, 0, 0, 0);
             layout->addWidget(band(
                 QStringLiteral("HISTORY"), QStringLiteral("Every visit in the archive."), listContent()));
             layout->addWidget(
                 band(QStringLiteral("SEARCHES"), QStringLiteral("What you looked for."), listContent()));
             return page(root);
         },
         700,
         [](QWidget& root) {
             // Collapse the first card by clicking its heading, as a user would.
             root.findChildren<BrowserBand*>().front()->heading()->click();
         }});
    add({QStringLiteral("band-long-subtitle"),
         [] {
             return page(
                 band(QStringLiteral("CHANGED LATELY"),
                      QStringLiteral(
                          "Hosts whose visits rose or fell the most this month against the same days of "
                          "last month; hosts with fewer than twenty visits in both are left out."),
                      listContent()));
         },
         700});
    add({QStringLiteral("rank-rows"), rankRows, 420});
    add({QStringLiteral("sparklines"), sparklines, 0, [](QWidget& root) {
             auto* s = child(root, "hovered");
             hover(s, QPointF(s->width() * 4.0 / 9.0, 20));
         }});
    add({QStringLiteral("share-bars"), shareBars});
    add({QStringLiteral("trend-lines"), trendLines, 360, [](QWidget& root) {
             auto* chart = child<TrendLine>(root, "hovered");
             QWidget* s = chart->sparkline();
             hover(s, QPointF(s->width() * 2.0 / 5.0, 20));
         }});
    add({QStringLiteral("heatmap-typical"), [] { return page(heatmap(typicalHeat())); }, 560});
    add({QStringLiteral("heatmap-zeros"),
         [] { return page(heatmap(std::vector<std::int64_t>(168, 0))); },
         560});
    add({QStringLiteral("heatmap-one-hot-cell"),
         [] {
             std::vector<std::int64_t> cells(168, 3);
             cells[1 * 24 + 9] = 1'000'000'000'000;
             return page(heatmap(cells));
         },
         560});
    add({QStringLiteral("bars-daily"), [] { return page(bars(dailySeries(75))); }, 640});
    add({QStringLiteral("bars-daily-hover"),
         [] { return page(bars(dailySeries(75))); },
         640,
         [](QWidget& root) { hoverBars(root, 0.42); }});
    add({QStringLiteral("bars-empty"),
         [] { return page(bars({})); },
         640,
         [](QWidget& root) { hoverBars(root, 0.5); }});
    add({QStringLiteral("bars-one-day"),
         [] {
             return page(bars({{"2024-03-05", "chrome", 1234}, {"2024-03-05", "safari", 56}}));
         },
         640,
         [](QWidget& root) { hoverBars(root, 0.5); }});
    add({QStringLiteral("bars-extreme"),
         [] {
             return page(bars({{"2024-02-01", "chrome", 1'000'000'000'000},
                               {"2024-02-02", "chrome", 1},
                               {"2024-02-03", "edge", 500'000'000'000},
                               {"2024-02-03", "brave", 500'000'000'000},
                               {"2024-02-04", "vivaldi", 0}}));
         },
         640,
         [](QWidget& root) { hoverBars(root, 0.6); }});
    add({QStringLiteral("artwork"), artworks});
    add({QStringLiteral("filter-bar"),
         [] {
             model().setFilterSource(QStringLiteral("all"));
             model().setFilterDays(0);
             return page(column({{QStringLiteral("dashboard"), new FilterBar(model(), true)},
                                 {QStringLiteral("attention view"), new FilterBar(model(), false)}}));
         },
         640});
    add({QStringLiteral("filter-bar-filtered"),
         [] {
             model().setFilterSource(QStringLiteral("firefox/default-release"));
             model().setFilterDays(30);
             return page(new FilterBar(model(), true));
         },
         640});
});

} // namespace

} // namespace kestrove::screenshots
