/*
 * Drives the history view and its tag sheet through their widgets and checks the outcome in the
 * widgets, in the model and in the archive's tables. The fixture seeds six visits and four tags,
 * moves the archive into the model while keeping a plain pointer to it, and runs one full reload,
 * so rows exist before a test builds its view. Searches end later than the write that starts them,
 * so tests act, wait with searched() and then read the rows. SQL run through the kept pointer
 * deletes visits, adds rows in bulk or makes writes fail without the view being told.
 */
#include "FakeScripting.h"
#include "Kestrove/Common/BackgroundTask.h"
#include "Kestrove/Model/AppModel.h"
#include "Kestrove/Style/BrowserTheme.h"
#include "Kestrove/Views/FilterBar.h"
#include "Kestrove/Views/History/HistoryList.h"
#include "Kestrove/Views/History/HistoryTagSheet.h"
#include "Kestrove/Views/History/HistoryView.h"
#include "KestroveCore/BrowserAccess.h"
#include "KestroveCore/ISO8601.h"
#include "KestroveCore/SQLiteStore.h"
#include "ReportFixture.h"
#include "Settle.h"
#include "ViewTestSupport.h"

#include <algorithm>

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>

// GoogleTest finds this overload by argument-dependent lookup, which searches the namespace of
// QString, the global one. Inside the unnamed namespace below it would not be found, and failures
// would not print the text in this readable form.
static void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

using namespace kestrove;
using namespace kestrove::testing;
using TagFilter = ReportEngine::HistoryTagFilter;

namespace {

// An archive of a few visits across two browsers, with a page tag, a user domain tag and a
// classified domain tag.
class HistoryViewTest : public ::testing::Test {
protected:
    // The titles are chosen for the tests that follow: a curly apostrophe, straight quotes, an
    // emoji, and the percent sign and underscore that SQL patterns treat as wildcards. The shop
    // page has an empty title, so its label has to fall back to the URL.
    HistoryViewTest() {
        fixture.visit(
            "https://docs.example.com/guide", fixture.localAt(0, 9), "chrome", "Default", 1, 0, "Guide");
        fixture.visit(
            "https://news.example.org/today", fixture.localAt(1, 9), "firefox", "work", 1, 0, "Today’s news");
        fixture.visit("https://shop.example.net/cart", fixture.localAt(2, 9), "chrome", "Default", 1, 0, "");
        fixture.visit("https://blog.example.com/it",
                      fixture.localAt(3, 9),
                      "chrome",
                      "Default",
                      1,
                      0,
                      "it's \"quoted\"");
        fixture.visit(
            "https://den.example.com/", fixture.localAt(4, 9), "chrome", "Default", 1, 0, "fox 🦊 den");
        fixture.visit(
            "https://pct.example.com/", fixture.localAt(5, 9), "chrome", "Default", 1, 0, "100% under_score");
        // The last argument decides how a tag is worded: "user" shows as "your override", "auto"
        // as the classifier's host. The docs page carries both a page tag and a domain tag, so
        // tests can see which one the tag sheet opens on.
        fixture.pageTag("https://docs.example.com/guide", "tutorial-docs", "user");
        fixture.domainTag("docs.example.com", "documentation", "auto");
        fixture.domainTag("news.example.org", "news", "user");
        fixture.domainTag("shop.example.net", "shopping", "auto");
        // Taken before the move below, which leaves fixture.archive empty.
        archive = fixture.archive.get();
        AppModelEnvironment environment;
        environment.services = platform.services;
        // Opened URLs land in this fake's list, where a test can read them, and no browser is
        // started.
        environment.services.workspace = workspace;
        model = std::make_unique<AppModel>(
            std::shared_ptr<ArchiveStore>(std::move(fixture.archive)),
            [] {},
            false,
            std::make_shared<BrowserGrantStore>(platform.services),
            environment);
        // Views built by the tests read the model's rows at once, so the first load must be
        // complete here.
        loaded();
    }

    ~HistoryViewTest() override {
        // Reloads after a tag change still hold the archive.
        settle();
    }

    // Runs the model's reload (report, lists, search) to its end.
    void loaded() {
        // The callback sets the flag while qWaitFor keeps processing events. As the reload
        // includes the search, the rows afterwards reflect the current term and filters, which is
        // why searched() can simply call this.
        bool done = false;
        model->reload([&] { done = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
    }

    // Waits for the search that the last write started.
    void searched() { loaded(); }

    // The reference points into the model's own rows, so a caller that reloads or searches
    // afterwards has to hold a copy. An unknown URL records a failure and yields the first row so
    // that the test can go on, which needs at least one row to exist.
    const AppModel::HistoryRow& row(const QString& url) {
        for (const auto& r : model->historyRows()) {
            if (r.url == url) {
                return r;
            }
        }
        ADD_FAILURE() << "no row for " << url.toStdString();
        return model->historyRows().front();
    }

    // A missing entry is a non-fatal failure with a null result. The choose() helper checks for
    // that, so the remaining cases of a table still run.
    static QAction* entry(QToolButton* button, const QString& text) {
        for (QAction* action : button->menu()->actions()) {
            if (action->text() == text) {
                return action;
            }
        }
        ADD_FAILURE() << "no entry " << text.toStdString();
        return nullptr;
    }

    static void choose(QToolButton* button, const QString& text) {
        if (QAction* action = entry(button, text)) {
            action->trigger();
        }
    }

    // Replaces the field's text the way typing or pasting does.
    static void type(QLineEdit* field, const QString& text) {
        // With everything selected, the next key replaces the old text. One event carries the
        // whole string, and Key_unknown makes the field go by that string and not by a key code.
        // An empty string inserts nothing, so Backspace deletes the selection instead. Unlike
        // setText, this path also emits textEdited.
        field->selectAll();
        QKeyEvent key(
            QEvent::KeyPress, text.isEmpty() ? Qt::Key_Backspace : Qt::Key_unknown, Qt::NoModifier, text);
        QCoreApplication::sendEvent(field, &key);
    }

    // Reads the table directly, so a check does not depend on what the model has cached. The key
    // is bound as a parameter, and the result stays empty when no row has it.
    std::optional<std::string> stored(const std::string& sql, const std::string& key) {
        std::optional<std::string> value;
        archive->db->forEach(sql, {key}, [&](const Row& r) { value = r["category"].text(); });
        return value;
    }
    std::optional<std::string> pageTag(const std::string& url) {
        return stored("SELECT category FROM page_categories WHERE url = ?", url);
    }
    std::optional<std::string> domainTag(const std::string& host) {
        return stored("SELECT category FROM domain_categories WHERE host = ?", host);
    }

    QStringList urls() {
        QStringList list;
        for (const auto& r : model->historyRows()) {
            list << r.url;
        }
        return list;
    }

    // Declared first, so it is in place before the other members are built and is destroyed after
    // them.
    EnglishLocale english;
    TestPlatform platform;
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    ReportFixture fixture;
    // Does not own the archive. The pointer is good for as long as the model keeps its shared one.
    ArchiveStore* archive = nullptr;
    std::unique_ptr<AppModel> model;
};

// The cases share one view and run in order, each starting from the state the previous one left.
// The search text and the filters therefore pile up until Clear, and moving a case changes what
// the later ones expect.
TEST_F(HistoryViewTest, ControlsDriveTheModel) {
    HistoryView view(*model);
    view.resize(1000, 600);
    // The loop runs act, waits for the search, then runs check. A step that needs a search in the
    // middle calls searched() itself inside act.
    struct Case {
        const char* name;
        std::function<void()> act;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"search field",
         [&] { type(view.searchField(), QStringLiteral("guide")); },
         [&] {
             EXPECT_EQ(model->searchTerm(), QStringLiteral("guide"));
             EXPECT_EQ(urls(), QStringList{QStringLiteral("https://docs.example.com/guide")});
         }},
        {"browser menu",
         [&] { choose(view.browserMenu(), QStringLiteral("firefox")); },
         [&] {
             EXPECT_EQ(model->browserFilter(), QStringLiteral("firefox"));
             EXPECT_EQ(view.browserMenu()->title(), QStringLiteral("firefox"));
         }},
        {"profile menu",
         [&] { choose(view.sourceMenu(), QStringLiteral("chrome/Default")); },
         [&] {
             EXPECT_EQ(model->historySourceFilter(), QStringLiteral("chrome/Default"));
             EXPECT_EQ(view.sourceMenu()->title(), QStringLiteral("chrome/Default"));
         }},
        {"range menu",
         [&] { choose(view.rangeMenu(), QStringLiteral("last 24 hours")); },
         [&] {
             EXPECT_EQ(model->historyDaysFilter(), 1);
             EXPECT_EQ(view.rangeMenu()->title(), QStringLiteral("last 24 hours"));
         }},
        {"category menu",
         [&] { choose(view.categoryMenu(), QStringLiteral("news")); },
         [&] {
             EXPECT_EQ(model->historyCategoryFilter(), QStringLiteral("news"));
             EXPECT_EQ(view.categoryMenu()->title(), QStringLiteral("news"));
         }},
        {"tag-state menu",
         [&] { choose(view.tagMenu(), QStringLiteral("your overrides")); },
         [&] {
             EXPECT_EQ(model->historyTagFilter(), TagFilter::manual);
             EXPECT_EQ(view.tagMenu()->title(), QStringLiteral("your overrides"));
             // The five are browser, profile, range, category and tag state, set by the cases
             // above. The search text "guide" is also active but is not counted.
             EXPECT_EQ(view.filterChipLabel()->text(), QStringLiteral("5 active filters"));
         }},
        {"Clear",
         [&] { view.clearFilters()->click(); },
         [&] {
             // Clear resets the five filters and leaves the search text alone, so the list still
             // holds only the guide page and not all six visits.
             EXPECT_EQ(model->historyActiveFilterCount(), 0);
             EXPECT_EQ(model->searchTerm(), QStringLiteral("guide"));
             EXPECT_EQ(view.browserMenu()->title(), QStringLiteral("all browsers"));
             EXPECT_EQ(view.sourceMenu()->title(), QStringLiteral("all profiles"));
             EXPECT_EQ(view.rangeMenu()->title(), QStringLiteral("all time"));
             EXPECT_EQ(view.categoryMenu()->title(), QStringLiteral("all categories"));
             EXPECT_EQ(view.tagMenu()->title(), QStringLiteral("any tag state"));
             EXPECT_TRUE(view.clearFilters()->isHidden());
             EXPECT_EQ(urls(), QStringList{QStringLiteral("https://docs.example.com/guide")});
         }},
        {"empty state's Clear filters",
         [&] {
             // The field still says "guide", which the only shopping page does not contain, so the
             // two together match nothing and the empty state appears. Its button then has to
             // reset the category without touching the text.
             choose(view.categoryMenu(), QStringLiteral("shopping"));
             searched();
             ASSERT_TRUE(view.showsEmptyState());
             ASSERT_FALSE(view.emptyClearButton()->isHidden());
             view.emptyClearButton()->click();
         },
         [&] {
             EXPECT_EQ(model->historyCategoryFilter(), QStringLiteral("all"));
             EXPECT_FALSE(view.showsEmptyState());
         }},
        {"choosing the chosen entry searches again",
         [&] {
             choose(view.browserMenu(), QStringLiteral("chrome"));
             searched();
             // The row is removed straight from the table, so the model's list can become empty
             // only through a search that runs after this statement. The browser filter itself
             // does not change.
             archive->db->execute("DELETE FROM visits WHERE url = 'https://docs.example.com/guide'");
             choose(view.browserMenu(), QStringLiteral("chrome"));
         },
         [&] { EXPECT_TRUE(urls().isEmpty()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        searched();
        c.check();
    }
}

TEST_F(HistoryViewTest, HeaderTexts) {
    // Exactly 500 rows is worded as a cut-off list, because that is the most the model returns,
    // while 499 is a plain count. The 1234 case checks the thousands separator, and 1 the
    // singular.
    for (const auto& [rows, text] :
         std::vector<std::pair<qsizetype, const char*>>{{0, "0 visits"},
                                                        {1, "1 visit"},
                                                        {499, "499 visits"},
                                                        {500, "Showing the latest 500 matches"},
                                                        {1234, "1,234 visits"}}) {
        EXPECT_EQ(HistoryView::resultSummary(rows), QString::fromUtf8(text)) << rows;
    }
    for (const auto& [days, text] : HistoryView::ranges()) {
        EXPECT_EQ(HistoryView::rangeTitle(days), text);
    }
    EXPECT_EQ(HistoryView::rangeTitle(14), QStringLiteral("last 14 days"));
    EXPECT_EQ(HistoryView::filterChip(1), QStringLiteral("1 active filter"));
    EXPECT_EQ(HistoryView::filterChip(3), QStringLiteral("3 active filters"));

    HistoryView view(*model);
    view.resize(1100, 600);
    // The position checks below need a layout that has been carried out, so the view is shown at a
    // width that holds the filter row on one line.
    view.show();
    EXPECT_EQ(view.summaryLabel()->text(), QStringLiteral("6 visits"));
    EXPECT_TRUE(view.filterChipLabel()->isHidden());
    EXPECT_TRUE(view.clearFilters()->isHidden());
    type(view.searchField(), QStringLiteral("no such page"));
    searched();
    EXPECT_TRUE(view.clearFilters()->isHidden()) << "the search text is not a filter";
    EXPECT_EQ(view.emptyTitle()->text(), QStringLiteral("No matches"));
    EXPECT_EQ(view.emptyExplanation()->text(),
              QStringLiteral("Search and filters combine. Clear them to return to the full archive."));
    EXPECT_TRUE(view.emptyClearButton()->isHidden());

    // Set on the model and not through the menu, so the view has to follow the model. The checks
    // run before the search has been waited for: the chip and Clear depend on the filters set, not
    // on the rows found.
    model->setBrowserFilter(QStringLiteral("safari"));
    EXPECT_FALSE(view.filterChipLabel()->isHidden());
    EXPECT_EQ(view.filterChipLabel()->text(), QStringLiteral("1 active filter"));
    EXPECT_FALSE(view.clearFilters()->isHidden());
    EXPECT_TRUE(view.filterRow()->oneLine());
    // Clear follows the tag-state menu on the same line.
    EXPECT_NEAR(view.clearFilters()->geometry().center().y(), view.tagMenu()->geometry().center().y(), 1);
    EXPECT_GT(view.clearFilters()->x(), view.tagMenu()->x());

    view.resize(420, 600);
    // Gives layout work that the resize has posted a chance to run before positions are read.
    QCoreApplication::processEvents();
    EXPECT_FALSE(view.filterRow()->oneLine());
    // At 420 pixels the row wraps before the category menu, which then has the browser menu's left
    // edge and sits below the range menu. Clear must wrap together with the tag-state menu.
    EXPECT_EQ(view.categoryMenu()->x(), view.browserMenu()->x());
    EXPECT_GT(view.categoryMenu()->y(), view.rangeMenu()->y());
    EXPECT_NEAR(view.clearFilters()->geometry().center().y(), view.tagMenu()->geometry().center().y(), 1);
    // Lets the search started by the browser filter end while the view still exists.
    searched();
}

// An archive without visits has its own title and advice, which take precedence over "No matches"
// even though a range filter is set. That filter is also why the Clear button shows here, while a
// search text alone leaves it hidden.
TEST_F(HistoryViewTest, EmptyArchiveEmptyState) {
    archive->db->execute("DELETE FROM visits");
    model->setHistoryDaysFilter(7);
    loaded();
    HistoryView view(*model);
    EXPECT_TRUE(view.showsEmptyState());
    EXPECT_EQ(view.summaryLabel()->text(), QStringLiteral("0 visits"));
    EXPECT_EQ(view.emptyTitle()->text(), QStringLiteral("Nothing archived yet"));
    EXPECT_EQ(view.emptyExplanation()->text(),
              QStringLiteral("Connect a browser folder in Permissions, then sync history."));
    EXPECT_FALSE(view.emptyClearButton()->isHidden());
}

// Quotes, SQL punctuation, pattern wildcards and characters outside ASCII must all be searched as
// plain text. Each case checks the term twice: unchanged in the model, and by the rows it finds.
TEST_F(HistoryViewTest, SearchTextReachesTheArchiveVerbatim) {
    HistoryView view(*model);
    struct Case {
        const char* text;
        QStringList expected; // empty: only that the search ran
    };
    const Case cases[] = {
        {"🦊", {QStringLiteral("https://den.example.com/")}},
        {"it's", {QStringLiteral("https://blog.example.com/it")}},
        {"\"quoted\"", {QStringLiteral("https://blog.example.com/it")}},
        {"'; DROP TABLE visits; --", {}},
        {"100%", {QStringLiteral("https://pct.example.com/")}},
        {"under_score", {QStringLiteral("https://pct.example.com/")}},
        {"Today’s", {QStringLiteral("https://news.example.org/today")}},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        SCOPED_TRACE(c.text);
        type(view.searchField(), text);
        EXPECT_EQ(model->searchTerm(), text);
        searched();
        // An empty expectation is compared as well: the text with DROP TABLE has to match no row
        // and bring up the empty state.
        EXPECT_EQ(urls(), c.expected);
        EXPECT_EQ(view.showsEmptyState(), c.expected.isEmpty());
    }
    // The archive is intact after all of it.
    type(view.searchField(), QString());
    searched();
    EXPECT_EQ(urls().size(), 6);
}

TEST_F(HistoryViewTest, RowsExpandOneAtATime) {
    HistoryView view(*model);
    view.resize(1000, 700);
    view.show();
    QListView* list = view.historyList();
    ASSERT_EQ(view.rows()->rowCount(), 6);
    // Aims ten pixels below the row's top edge, which is within the summary. The centre of an
    // expanded row could fall on its details instead.
    const auto click = [&](int position) {
        const QRect rect = list->visualRect(view.rows()->index(position));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(rect.center().x(), rect.top() + 10));
    };
    // The ids are copied because the row list is replaced by the search at the end, while the
    // expanded row is remembered by id.
    const QString first = model->historyRows()[0].id;
    const QString second = model->historyRows()[1].id;

    click(0);
    EXPECT_EQ(view.expandedRow(), first);
    ASSERT_NE(view.evidence(), nullptr);
    EXPECT_GT(list->visualRect(view.rows()->index(0)).height(), HistoryRowDelegate::summaryHeight());
    click(1);
    EXPECT_EQ(view.expandedRow(), second);
    // Expanding the second row must return the first to summary height, so both the state and the
    // layout allow one expanded row.
    EXPECT_EQ(list->visualRect(view.rows()->index(0)).height(), HistoryRowDelegate::summaryHeight());
    // The expanded row's own summary is covered by its evidence block, which collapses it.
    HistoryEvidence* evidence = view.evidence();
    ASSERT_NE(evidence, nullptr);
    QTest::mouseClick(evidence, Qt::LeftButton, {}, QPoint(evidence->width() / 2, 10));
    EXPECT_EQ(view.expandedRow(), std::nullopt);

    // The caller owns the returned menu, so it is held in a unique_ptr.
    std::unique_ptr<QMenu> menu(view.rowActions(model->historyRows()[0]));
    QStringList titles;
    for (QAction* action : menu->actions()) {
        titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    EXPECT_EQ(titles,
              (QStringList{QStringLiteral("Expand details"),
                           QStringLiteral("Retag…"),
                           QStringLiteral("-"),
                           QStringLiteral("Copy URL"),
                           QStringLiteral("Open URL")}));
    // The second trigger meets a row that is already expanded, which a toggle would close.
    menu->actions()[0]->trigger();
    menu->actions()[0]->trigger();
    EXPECT_EQ(view.expandedRow(), first) << "Expand details never collapses";

    // The expanded row survives a new search that still holds it, by id.
    model->setBrowserFilter(QStringLiteral("chrome"));
    searched();
    EXPECT_EQ(view.expandedRow(), first);
    EXPECT_NE(view.evidence(), nullptr);
}

TEST_F(HistoryViewTest, EvidenceAndRowActions) {
    HistoryView view(*model);
    view.resize(1200, 700);
    view.show();
    struct Case {
        const char* url;
        QStringList values; // source, visited, address, page tag, domain
        const char* label;
    };
    // Tags that the user did not set are worded with this host, so it is read from the model and
    // not written into the table.
    const QString host = model->classifierHost();
    const Case cases[] = {
        {"https://docs.example.com/guide",
         {"chrome/Default",
          "",
          "https://docs.example.com/guide",
          "tutorial-docs · your override",
          "documentation · " + host},
         "Guide, chrome/Default"},
        {"https://news.example.org/today",
         {"firefox/work", "", "https://news.example.org/today", "Untagged", "news · your override"},
         "Today’s news, firefox/work"},
        {"https://shop.example.net/cart",
         {"chrome/Default", "", "https://shop.example.net/cart", "Untagged", "shopping · " + host},
         "https://shop.example.net/cart, chrome/Default"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const auto& r = row(QString::fromUtf8(c.url));
        view.setExpandedRow(r.id);
        ASSERT_NE(view.evidence(), nullptr);
        QStringList values = view.evidence()->values();
        // The visit time depends on the day the test runs. Only its "date at time" form is
        // checked, then it is blanked so that the other four values can be compared as one list.
        EXPECT_TRUE(values[1].contains(QStringLiteral(" at "))) << values[1].toStdString();
        values[1].clear();
        EXPECT_EQ(values, c.values);
        const QModelIndex index = view.rows()->index(view.rows()->position(r.id));
        // The accessible text is the title, or the URL when the title is empty as for the shop
        // page, followed by the source.
        EXPECT_EQ(index.data(Qt::AccessibleTextRole).toString(), QString::fromUtf8(c.label));
    }
    // The captions are secondary and the note tertiary ink inside the list, never the list's white.
    for (QLabel* label : view.evidence()->findChildren<QLabel*>()) {
        if (label->text() != QStringLiteral("SOURCE") && label->text() != QStringLiteral("DOMAIN") &&
            label->text() != QStringLiteral("Local archive evidence")) {
            continue;
        }
        const QImage image = label->grab().toImage();
        // The highest red value in the grabbed label measures how bright its ink is. Above 60
        // shows that text was drawn, and the secondary ink's red plus 3 is the upper limit, which
        // white at 255 would exceed unless that ink were nearly white itself.
        int reddest = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                reddest = std::max(reddest, image.pixelColor(x, y).red());
            }
        }
        EXPECT_GT(reddest, 60) << label->text().toStdString() << ": drawn at all";
        EXPECT_LE(reddest, BrowserTheme::secondaryInk().red() + 3) << label->text().toStdString();
    }
    EXPECT_EQ(HistoryText::summaryTime(std::nullopt), QStringLiteral("—"));
    EXPECT_EQ(HistoryText::visitedTime(std::nullopt), QStringLiteral("Unavailable"));
    // Without a tag the source is ignored, so even "user" gives "Untagged". With a tag but no
    // source, the wording falls back to the classifier's host.
    EXPECT_EQ(HistoryText::scopedTag(std::nullopt, QStringLiteral("user"), host), QStringLiteral("Untagged"));
    EXPECT_EQ(HistoryText::scopedTag(QStringLiteral("news"), std::nullopt, host),
              QStringLiteral("news · ") + host);

    // The evidence buttons: copy, open, retag.
    const auto& docs = row(QStringLiteral("https://docs.example.com/guide"));
    view.setExpandedRow(docs.id);
    view.evidence()->copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), docs.url);
    view.evidence()->openButton()->click();
    EXPECT_EQ(workspace->openedURLs, std::vector<std::string>{"https://docs.example.com/guide"});
    // The first text has no scheme and the second has a space in its host. Neither reaches the
    // workspace, so the count stays at the one URL opened above.
    model->openURL(QStringLiteral("not a url"));
    model->openURL(QStringLiteral("http://exa mple.com/"));
    EXPECT_EQ(workspace->openedURLs.size(), 1u) << "text that is no absolute URL is not handed on";

    // The context menu does the same for any row.
    const AppModel::HistoryRow news = row(QStringLiteral("https://news.example.org/today"));
    std::unique_ptr<QMenu> menu(view.rowActions(news));
    // Positions count the separator: 0 expands, 1 retags, 2 is the separator, 3 copies and 4
    // opens. A new entry in the menu shifts these numbers.
    menu->actions()[3]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), news.url);
    menu->actions()[4]->trigger();
    EXPECT_EQ(workspace->openedURLs.back(), "https://news.example.org/today");
    menu->actions()[1]->trigger();
    EXPECT_EQ(view.tagTarget(), news);
    view.tagSheet()->cancelButton()->click();
    view.setExpandedRow(docs.id);

    view.evidence()->retagButton()->click();
    ASSERT_NE(view.tagSheet(), nullptr);
    EXPECT_EQ(view.tagTarget(), docs);
    view.tagSheet()->cancelButton()->click();
    // Closing may leave work on the event loop, so events run before the target and the sheet are
    // checked for being gone.
    QCoreApplication::processEvents();
    EXPECT_EQ(view.tagTarget(), std::nullopt);
    EXPECT_EQ(view.tagSheet(), nullptr);
}

TEST_F(HistoryViewTest, FiveHundredRowsArePaintedNotBuilt) {
    // One transaction around the inserts keeps SQLite from committing each of the 620 rows on its
    // own, which would be much slower.
    archive->db->execute("BEGIN");
    for (int i = 0; i < 620; ++i) {
        archive->db->execute(
            "INSERT INTO visits (browser, profile, visit_id, url, title, visit_time_utc, visit_count, "
            "typed_count) VALUES ('chrome', 'Bulk', ?, ?, ?, ?, 1, 0)",
            {std::int64_t(10000 + i),
             "https://bulk.example.com/" + std::to_string(i),
             "Bulk page " + std::to_string(i),
             ISO8601::format(fixture.localAt(10, 0) + std::chrono::seconds(i))});
    }
    archive->db->execute("COMMIT");
    loaded();
    // The 620 rows here and the fixture's 6 make 626 matches, of which the model keeps 500.
    ASSERT_EQ(model->historyRows().size(), 500);
    HistoryView view(*model);
    view.resize(1000, 700);
    view.show();
    EXPECT_EQ(view.summaryLabel()->text(), QStringLiteral("Showing the latest 500 matches"));
    EXPECT_EQ(view.rows()->rowCount(), 500);
    // Counts every widget below the viewport, at any depth. Zero means that the rows are drawn by
    // the delegate and that their cost does not grow with the list.
    const auto widgets = [&] { return view.historyList()->viewport()->findChildren<QWidget*>().size(); };
    EXPECT_EQ(widgets(), 0);
    view.setExpandedRow(model->historyRows()[250].id);
    view.historyList()->scrollTo(view.rows()->index(250));
    // Expanding a row may add its evidence block and that block's own children, and nothing for
    // the other 499 rows.
    EXPECT_EQ(widgets(), 1 + view.evidence()->findChildren<QWidget*>().size());
    EXPECT_FALSE(render(view).isNull());
}

// Adds nothing to the fixture. It gives the tag sheet's tests a suite name of their own.
class HistoryTagSheetTest : public HistoryViewTest {};

TEST_F(HistoryTagSheetTest, OpensOnTheRowsTag) {
    // A null current means that the expected text contains the classifier's host, known only at
    // run time, and is put together in the loop. An empty string means that no label for a current
    // tag may exist.
    struct Case {
        const char* url;
        AppModel::HistoryTagScope scope;
        const char* category;
        const char* current; // "" for none
    };
    const QString host = model->classifierHost();
    // The sheet opens on the scope its tag came from. Docs has a page tag and opens on the page,
    // although its domain is tagged too. News and shop have domain tags only. Den has none and
    // opens on the domain with "development".
    const Case cases[] = {
        {"https://docs.example.com/guide",
         AppModel::HistoryTagScope::page,
         "tutorial-docs",
         "Current effective tag: tutorial-docs · your override"},
        {"https://news.example.org/today",
         AppModel::HistoryTagScope::domain,
         "news",
         "Current effective tag: news · your override"},
        {"https://shop.example.net/cart", AppModel::HistoryTagScope::domain, "shopping", nullptr},
        {"https://den.example.com/", AppModel::HistoryTagScope::domain, "development", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        HistoryTagSheet sheet(*model, row(QString::fromUtf8(c.url)));
        EXPECT_EQ(sheet.scope(), c.scope);
        EXPECT_EQ(sheet.category(), QString::fromUtf8(c.category));
        EXPECT_EQ(sheet.categoryBox()->currentText(), QString::fromUtf8(c.category));
        // The scopes offer different lists: 25 categories for a page, 19 for a domain.
        EXPECT_EQ(sheet.categoryBox()->count(), c.scope == AppModel::HistoryTagScope::page ? 25 : 19);
        EXPECT_TRUE(sheet.scopeButton(c.scope)->isChecked());
        // Null has to be ruled out first, because the next branch reads the first character.
        if (c.current == nullptr) {
            ASSERT_NE(sheet.currentTagLabel(), nullptr);
            EXPECT_EQ(sheet.currentTagLabel()->text(),
                      QStringLiteral("Current effective tag: shopping · ") + host);
        } else if (*c.current == '\0') {
            EXPECT_EQ(sheet.currentTagLabel(), nullptr);
        } else {
            ASSERT_NE(sheet.currentTagLabel(), nullptr);
            EXPECT_EQ(sheet.currentTagLabel()->text(), QString::fromUtf8(c.current));
        }
    }

    // A tag that the opening list lacks falls back to its first label.
    AppModel::HistoryRow odd = row(QStringLiteral("https://docs.example.com/guide"));
    // Changes a copy of the row, so the model keeps its own tag. The page tag still decides the
    // scope, and the fallback therefore comes from the page list.
    odd.category = QStringLiteral("cooking");
    EXPECT_EQ(HistoryTagSheet(*model, odd).category(), QStringLiteral("programming"));
}

TEST_F(HistoryTagSheetTest, ScopeChangesKeepSharedCategories) {
    HistoryTagSheet sheet(*model, row(QStringLiteral("https://docs.example.com/guide")));
    using Scope = AppModel::HistoryTagScope;
    // A category survives a change of scope when the new list has it too. "news" is in both lists,
    // so it stays selected when the scope moves from page to domain.
    sheet.chooseCategory(QStringLiteral("news"));
    sheet.scopeButton(Scope::domain)->click();
    EXPECT_EQ(sheet.category(), QStringLiteral("news"));
    EXPECT_EQ(sheet.explanationLabel()->text(), QStringLiteral("Every archived visit to docs.example.com."));
    sheet.scopeButton(Scope::page)->click();
    EXPECT_EQ(sheet.explanationLabel()->text(),
              QStringLiteral("Only this exact URL. A page tag takes precedence in the timeline."));
    sheet.chooseCategory(QStringLiteral("programming"));
    sheet.scopeButton(Scope::domain)->click();
    // "programming" is a page category that the domain list lacks, so the choice falls back to
    // "development".
    EXPECT_EQ(sheet.category(), QStringLiteral("development"));
    sheet.chooseCategory(QStringLiteral("video"));
    sheet.scopeButton(Scope::rollup)->click();
    // "video" is kept when moving from the domain to the whole site, and the combo box has to show
    // the same choice as category().
    EXPECT_EQ(sheet.category(), QStringLiteral("video"));
    EXPECT_EQ(sheet.categoryBox()->currentText(), QStringLiteral("video"));
    EXPECT_EQ(sheet.explanationLabel()->text(), QStringLiteral("Every seen subdomain under example.com."));
    EXPECT_FALSE(sheet.scopeButton(Scope::domain)->isChecked());

    AppModel::HistoryRow numeric = row(QStringLiteral("https://docs.example.com/guide"));
    // For docs.example.com the whole site is example.com. A numeric address has no parent domain,
    // so the last two parts must not be cut out of it, and the host is named in full with its
    // port.
    numeric.host = QStringLiteral("10.0.0.1:8080");
    HistoryTagSheet address(*model, numeric);
    address.chooseScope(Scope::rollup);
    EXPECT_EQ(address.scopeExplanation(), QStringLiteral("Every seen subdomain under 10.0.0.1:8080."));
}

TEST_F(HistoryTagSheetTest, EachScopeSavesAndClears) {
    using Scope = AppModel::HistoryTagScope;
    HistoryView view(*model);
    const AppModel::HistoryRow den = row(QStringLiteral("https://den.example.com/"));
    struct Case {
        Scope scope;
        std::function<std::optional<std::string>()> read;
    };
    // Each reader looks at a row that saving in its scope must write. The rollup case reads blog,
    // not the den host the sheet was opened for, to show that the tag reaches other hosts of the
    // site.
    const Case cases[] = {
        {Scope::page, [&] { return pageTag("https://den.example.com/"); }},
        {Scope::domain, [&] { return domainTag("den.example.com"); }},
        // The whole site tags every visited host under example.com.
        {Scope::rollup, [&] { return domainTag("blog.example.com"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(AppModel::rawValue(c.scope).toStdString());
        view.setTagTarget(den);
        HistoryTagSheet* sheet = view.tagSheet();
        ASSERT_NE(sheet, nullptr);
        // The view is not shown in this test, and Qt calls a child of a hidden parent invisible,
        // so this holds only if the sheet is a window of its own.
        EXPECT_TRUE(sheet->isVisible());
        sheet->scopeButton(c.scope)->click();
        sheet->chooseCategory(QStringLiteral("news"));
        sheet->saveButton()->click();
        EXPECT_EQ(c.read(), std::optional<std::string>("news"));
        // Read through the old pointer before events run, because a closed sheet may be deleted
        // once they do.
        EXPECT_FALSE(sheet->isVisible());
        QCoreApplication::processEvents();
        EXPECT_EQ(view.tagTarget(), std::nullopt);

        view.setTagTarget(den);
        // The new sheet is opened from the same copied row, which has no tag, so it starts on the
        // domain again and the scope has to be chosen anew before clearing.
        view.tagSheet()->scopeButton(c.scope)->click();
        view.tagSheet()->clearButton()->click();
        EXPECT_EQ(c.read(), std::nullopt);
        EXPECT_EQ(view.tagTarget(), std::nullopt);
    }
    // Clearing where nothing is stored succeeds and closes.
    view.setTagTarget(den);
    view.tagSheet()->clearButton()->click();
    EXPECT_EQ(view.tagSheet(), nullptr);

    // Cancel writes nothing.
    view.setTagTarget(den);
    view.tagSheet()->cancelButton()->click();
    // The sheet was on the domain scope, so that is the table where a stray write would show.
    EXPECT_EQ(domainTag("den.example.com"), std::nullopt);
    // Lets the reloads that follow the saves and clears finish while the view still exists.
    loaded();
}

// For each scope both Save and Clear must fail visibly: the sheet stays open, the message names
// the action that failed, and the stored tags are unchanged.
TEST_F(HistoryTagSheetTest, AFailingArchiveKeepsTheSheetOpen) {
    HistoryView view(*model);
    const AppModel::HistoryRow docs = row(QStringLiteral("https://docs.example.com/guide"));
    for (AppModel::HistoryTagScope scope : AppModel::historyTagScopes()) {
        SCOPED_TRACE(AppModel::rawValue(scope).toStdString());
        view.setTagTarget(docs);
        HistoryTagSheet* sheet = view.tagSheet();
        EXPECT_TRUE(sheet->errorLabel()->isHidden());
        sheet->chooseScope(scope);
        // The archive refuses every write from here on, as a read-only file does.
        archive->db->execute("PRAGMA query_only = ON");
        sheet->saveButton()->click();
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_FALSE(sheet->errorLabel()->isHidden());
        EXPECT_EQ(sheet->errorLabel()->text(),
                  QStringLiteral("Couldn’t save this local tag. The archive was not changed."));
        sheet->clearButton()->click();
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(sheet->errorLabel()->text(),
                  QStringLiteral("Couldn’t clear this local tag. The archive was not changed."));
        // Both tags are read in every round, so a write that went to the wrong scope would be
        // noticed too.
        EXPECT_EQ(pageTag("https://docs.example.com/guide"), std::optional<std::string>("tutorial-docs"));
        EXPECT_EQ(domainTag("docs.example.com"), std::optional<std::string>("documentation"));

        // The next attempt, now allowed, closes it.
        archive->db->execute("PRAGMA query_only = OFF");
        sheet->cancelButton()->click();
        QCoreApplication::processEvents();
        view.setTagTarget(docs);
        EXPECT_TRUE(view.tagSheet()->errorLabel()->isHidden()) << "no stale error on a new sheet";
        view.tagSheet()->cancelButton()->click();
        QCoreApplication::processEvents();
    }

    view.setTagTarget(docs);
    // Here the same sheet fails once and then succeeds. Docs opens on its page scope, so the
    // refused save leaves "tutorial-docs" in place, and the clear that follows removes it, closes
    // the sheet and also resets the error held by the model.
    archive->db->execute("PRAGMA query_only = ON");
    view.tagSheet()->saveButton()->click();
    archive->db->execute("PRAGMA query_only = OFF");
    view.tagSheet()->clearButton()->click();
    EXPECT_EQ(view.tagSheet(), nullptr);
    EXPECT_EQ(model->historyActionError(), std::nullopt);
    loaded();
}

TEST_F(HistoryTagSheetTest, ConsentNoteFollowsTheModel) {
    const AppModel::HistoryRow docs = row(QStringLiteral("https://docs.example.com/guide"));
    // The sheet is a temporary that lives until the end of the statement, so its label is read in
    // that same statement. A second sheet is built after the setting changes, which checks the
    // note as a new sheet shows it, not an update of an open one.
    EXPECT_EQ(
        HistoryTagSheet(*model, docs).consentNote()->text(),
        QStringLiteral(
            "Optional external classification is off. You can manage its explicit consent in Permissions."));
    model->setClassifyOptin(true);
    EXPECT_EQ(
        HistoryTagSheet(*model, docs).consentNote()->text(),
        QStringLiteral(
            "Optional external classification is enabled separately. It only runs when you choose Tag in "
            "Permissions."));
}

} // namespace
