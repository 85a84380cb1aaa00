// The history workspace over the preview fixture: results, an expanded row, long texts, no
// results, and the retag sheet.
#include "Kestrove/Model/AppModel.h"
#include "Kestrove/Screenshots/Screenshots.h"
#include "Kestrove/Shell/PreviewArchive.h"
#include "Kestrove/Views/History/HistoryList.h"
#include "Kestrove/Views/History/HistoryTagSheet.h"
#include "Kestrove/Views/History/HistoryView.h"
#include "KestroveCore/ArchiveStore.h"
#include "KestroveCore/BrowserAccess.h"
#include "Platform/Services.h"

#include <QEventLoop>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace kestrove::screenshots {

namespace {

// Runs the model's reload to its end, so the view opens on rows.
void loaded(AppModel& model) {
    // If reload calls back before it returns, quit() acts on a loop that is not running yet, and a
    // later exec() would wait without end; the flag skips the loop in that case. The callback
    // holds both locals by reference, and exec() keeps them alive until it has run.
    QEventLoop loop;
    bool done = false;
    model.reload([&] {
        done = true;
        loop.quit();
    });
    if (!done) {
        loop.exec();
    }
}

// A view of its own over the preview fixture plus visits with long texts; the page owns the model.
QWidget* longTexts() {
    // QTemporaryDir is no QObject, so root cannot own it as a child; the destroyed connection
    // below deletes it, and its destructor removes the directory.
    auto* folder = new QTemporaryDir;
    auto store = PreviewArchive::make(folder->path().toStdString());
    const Date now = std::chrono::time_point_cast<Date::duration>(std::chrono::system_clock::now());
    HistoryVisit visit;
    visit.visitID = 900;
    visit.url =
        "https://a-very-long-host-name-that-keeps-going.subdomain.example-of-overflow.co.uk/articles/2026/12/"
        "an-exceptionally-long-path-segment-that-never-seems-to-end?utm_source=newsletter&utm_medium=email";
    visit.title =
        "An exceptionally long page title that goes on and on well past the width of any reasonable "
        "window, to show how the row shortens it";
    visit.visitedAt = now + std::chrono::seconds(1);
    visit.visitCount = 1;
    // The copy keeps the visit count of 1. The four fields set next make it a visit of its own,
    // 121 seconds older than the first (120 before now against 1 after).
    HistoryVisit untitled = visit;
    untitled.visitID = 901;
    untitled.url = "https://example.org/no-title";
    untitled.title = "";
    untitled.visitedAt = now - std::chrono::seconds(120);
    store->merge({visit, untitled},
                 HistorySource{"chromium",
                               "A profile with a long name",
                               folder->path().toStdString(),
                               HistorySource::Engine::chromium});
    store->setPageCategory(untitled.url, "tutorial-docs");

    AppModelEnvironment environment;
    environment.services = screenshots::model().services();
    auto* root = new QWidget;
    auto* model = new AppModel(
        store, [] {}, true, std::make_shared<BrowserGrantStore>(environment.services), environment, root);
    QObject::connect(root, &QObject::destroyed, [folder] { delete folder; });
    loaded(*model);
    auto* view = new HistoryView(*model);
    // The row id joins browser, profile and visit ID with slashes, so it has to change together
    // with the source given to merge() and the ID 900.
    view->setExpandedRow(QStringLiteral("chromium/A profile with a long name/900"));
    QWidget* shown = page(view, 0);
    shown->setParent(root);
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(shown);
    root->setFixedHeight(560);
    return root;
}

// Runs during static initialisation, before main() has made an application object, so it may only
// register; widgets and models wait until a build function is called.
const Gallery gallery([] {
    add({QStringLiteral("history"),
         [] {
             AppModel& m = model();
             // Shots built through model() share one model, so filters and a search term set by an
             // earlier shot would carry over. Both are set before loaded(), so that the reload
             // works with them.
             m.clearHistoryFilters();
             m.setSearchTerm(QString());
             loaded(m);
             auto* view = new HistoryView(m);
             // The page adds no margin here, so this height is also the height of the picture.
             view->setFixedHeight(620);
             return page(view, 0);
         },
         1100});
    add({QStringLiteral("history-expanded"),
         [] {
             AppModel& m = model();
             m.clearHistoryFilters();
             m.setBrowserFilter(QStringLiteral("chrome"));
             loaded(m);
             auto* view = new HistoryView(m);
             // Opens the first row that has a category and stops there; with no such row, the list
             // stays collapsed.
             for (const auto& row : m.historyRows()) {
                 if (row.category) {
                     view->setExpandedRow(row.id);
                     break;
                 }
             }
             view->setFixedHeight(620);
             return page(view, 0);
         },
         1100});
    add({QStringLiteral("history-long-texts"), [] { return longTexts(); }, 900});
    add({QStringLiteral("history-narrow"),
         [] {
             AppModel& m = model();
             m.clearHistoryFilters();
             m.setHistorySourceFilter(QStringLiteral("safari/Personal"));
             m.setHistoryDaysFilter(30);
             m.setHistoryTagFilter(ReportEngine::HistoryTagFilter::untagged);
             loaded(m);
             auto* view = new HistoryView(m);
             view->setFixedHeight(420);
             return page(view, 0);
         },
         560});
    add({QStringLiteral("history-empty"),
         [] {
             AppModel& m = model();
             m.clearHistoryFilters();
             m.setHistoryCategoryFilter(QStringLiteral("documentation"));
             // The term mixes a character that takes two UTF-16 units in a QString, the SQL
             // wildcards % and _, and both kinds of quote mark.
             m.setSearchTerm(QStringLiteral("no such page 🦊 %_'\""));
             loaded(m);
             auto* view = new HistoryView(m);
             view->setFixedHeight(560);
             return page(view, 0);
         },
         1000});
    add({QStringLiteral("history-retag-sheet"), [] {
             AppModel& m = model();
             m.clearHistoryFilters();
             m.setSearchTerm(QString());
             loaded(m);
             // front() needs at least one row, so the fixture must yield some once the filters are
             // cleared. The loop has no break: the last row with a tag source other than user
             // wins, and the first row stays only when none has one. For sources user, rule, rule,
             // the third is taken.
             AppModel::HistoryRow row = m.historyRows().front();
             for (const auto& candidate : m.historyRows()) {
                 if (candidate.tagSource && *candidate.tagSource != QStringLiteral("user")) {
                     row = candidate;
                 }
             }
             return new HistoryTagSheet(m, row);
         }});
    add({QStringLiteral("history-retag-error"),
         [] {
             AppModel& m = model();
             m.clearHistoryFilters();
             m.setSearchTerm(QString());
             loaded(m);
             auto* sheet = new HistoryTagSheet(m, m.historyRows().back());
             return sheet;
         },
         0,
         [](QWidget& sheet) {
             // The cast holds because this shot's build returns the sheet itself; wrapped in
             // page(), the widget passed here would be a plain QWidget.
             auto& tags = static_cast<HistoryTagSheet&>(sheet);
             tags.chooseScope(AppModel::HistoryTagScope::rollup);
             model().setHistoryActionError(
                 QStringLiteral("Couldn’t save this local tag. The archive was not changed."));
         }});
});

} // namespace

} // namespace kestrove::screenshots
