/*
 * Drives the tabs view and its model together, with fakes in place of the installed applications,
 * scripting and timers. A test sets groups, search or selection on the model, or clicks in the
 * view, and then looks at the other side. Focusing and closing tabs end as scripts, which the fake
 * records and the fixture cuts down to short phrases. That work finishes in the background, so
 * settle() has to run before its scripts or the end of a refresh are checked. Most tests use
 * preview mode, where the view does not refresh by itself.
 */
#include "FakeApplications.h"
#include "FakeScripting.h"
#include "Kestrove/Common/BackgroundTask.h"
#include "Kestrove/Model/AppModel.h"
#include "Kestrove/Model/RepeatingTimers.h"
#include "Kestrove/Services/LaunchAtLogin.h"
#include "Kestrove/Views/Tabs/TabsList.h"
#include "Kestrove/Views/Tabs/TabsView.h"
#include "KestroveCore/ArchiveStore.h"
#include "KestroveCore/BrowserAccess.h"
#include "ModelDoubles.h"
#include "Settle.h"
#include "TabPrinting.h"
#include "TestPlatform.h"
#include "ViewTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

// Stands in the global namespace beside QString, where googletest finds it by argument-dependent
// lookup; in the unnamed namespace below it would not be found.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

using namespace kestrove;
using namespace kestrove::testing;

namespace {

// Timers that fire when the test says so.
class HandTimers : public RepeatingTimers {
public:
    // Nothing is started here. The three lists grow together, so one index stands for the same
    // timer in all of them.
    void schedule(std::chrono::milliseconds interval, QObject* context, std::function<void()> fire) override {
        intervals.push_back(interval);
        contexts.push_back(context);
        fires.push_back(std::move(fire));
    }
    void fireAll() {
        for (std::size_t i = 0; i < fires.size(); ++i) {
            // The QPointer becomes null once its object is destroyed, so the callback of a deleted
            // context is not run.
            if (contexts[i]) {
                fires[i]();
            }
        }
    }
    std::vector<std::chrono::milliseconds> intervals;
    std::vector<QPointer<QObject>> contexts;
    std::vector<std::function<void()>> fires;
};

BrowserTab
tab(BrowserKind browser, std::int64_t window, std::int64_t index, std::string url, std::string title) {
    return BrowserTab{browser, window, index, std::move(url), std::move(title)};
}

// In the list these become row 0 for the Chrome header, rows 1 to 3 for its tabs, row 4 for the
// Safari header and row 5 for its tab; the tests rely on these numbers. The third Chrome tab has
// an empty title to exercise the fallback text.
QList<AppModel::TabGroup> chromeAndSafari() {
    return {
        {BrowserKind::chrome,
         TabSourceState::withTabs(
             {tab(BrowserKind::chrome, 1, 1, "https://github.com/pulls", "Pull requests"),
              tab(BrowserKind::chrome, 1, 2, "https://docs.example.com/guide", "Guide"),
              tab(BrowserKind::chrome, 2, 1, "https://news.example.org/", "")})},
        {BrowserKind::safari,
         TabSourceState::withTabs(
             {tab(BrowserKind::safari, 1, 1, "https://music.example.net/album", "Playlist")})},
    };
}

// A model over a fresh archive, every scripted action answered with success and recorded, Firefox
// and Chrome installed.
class TabsViewTest : public ::testing::Test {
protected:
    // Has to be called first in each test, as model and view are null until then.
    void make(bool preview) {
        for (BrowserKind kind : {BrowserKind::chrome, BrowserKind::firefox}) {
            applications->installed[browser_kind::bundleIdentifier(kind)] =
                std::filesystem::path("/apps") / browser_kind::bundleIdentifier(kind);
        }
        scripting->handler = [](const std::string&) { return platform::ScriptOutcome::success(""); };
        // The fakes go in before the environment and the grant store are built from these
        // services.
        platform.services.applications = applications;
        platform.services.scripting = scripting;
        AppModelEnvironment environment;
        environment.services = platform.services;
        environment.loginItemService = std::make_shared<NoLoginItem>();
        model = std::make_unique<AppModel>(
            std::make_shared<ArchiveStore>(platform.root / "archive.sqlite"),
            [] {},
            preview,
            std::make_shared<BrowserGrantStore>(platform.services),
            environment);
        // The view works on the model by reference, so the model has to outlive it.
        view = std::make_unique<TabsView>(*model, timers);
        view->resize(900, 600);
    }
    ~TabsViewTest() override {
        // The view goes first because it refers to the model. Settling in between lets background
        // work end while the model still exists.
        view.reset();
        settle();
        model.reset();
    }

    QStringList scripts() {
        // The list is copied under the fake's lock, so callers work on a snapshot. simplified()
        // turns line breaks and runs of blanks into single spaces, which lets actions() match a
        // phrase across the script's lines.
        std::lock_guard guard(scripting->mutex);
        return [&] {
            QStringList list;
            for (const auto& s : scripting->scripts) {
                list << QString::fromStdString(s).simplified();
            }
            return list;
        }();
    }
    // The first script line after the tell line, which says what was done.
    QStringList actions() {
        // Keeps the text from the known phrase up to the first " end": a script containing "close
        // tab 2 of window 1 end tell" gives "close tab 2 of window 1". Scripts with neither phrase
        // are left out, so a test sees just the closing and focusing, in the order they ran.
        QStringList list;
        for (const QString& script : scripts()) {
            if (script.contains(QStringLiteral("close tab"))) {
                list << script.mid(script.indexOf(QStringLiteral("close tab")))
                            .section(QStringLiteral(" end"), 0, 0);
            } else if (script.contains(QStringLiteral("set active tab index"))) {
                list << script.mid(script.indexOf(QStringLiteral("set active tab index")))
                            .section(QStringLiteral(" end"), 0, 0);
            }
        }
        return list;
    }

    void selectRows(const QList<int>& rows) {
        TabsListView* list = view->list();
        // Cleared first because Select only adds to what is selected. Row numbers count the
        // headers too.
        list->clearSelection();
        for (int row : rows) {
            list->selectionModel()->select(list->model()->index(row, 0), QItemSelectionModel::Select);
        }
    }

    template <typename T = QWidget> T* shown(const QString& name) {
        for (T* candidate : view->findChildren<T*>(name)) {
            // Asks whether the widget would be visible if the view were, so tests can use this
            // without showing the view. A widget that exists but is hidden gives null, just like
            // one that was never made.
            if (candidate->isVisibleTo(view.get())) {
                return candidate;
            }
        }
        return nullptr;
    }

    EnglishLocale english;
    std::shared_ptr<FakeApplications> applications = std::make_shared<FakeApplications>();
    std::shared_ptr<FakeScripting> scripting = std::make_shared<FakeScripting>();
    std::shared_ptr<HandTimers> timers = std::make_shared<HandTimers>();
    TestPlatform platform;
    // Declared after the fakes and the platform, so it is destroyed before them.
    std::unique_ptr<AppModel> model;
    std::unique_ptr<TabsView> view;
};

TEST_F(TabsViewTest, SummaryLine) {
    make(true);
    std::vector<BrowserTab> many;
    // 1,234 tabs are enough to need a digit separator. They spread over windows 1 to 13, as 1 +
    // 1234 / 100 is 13, and the summary still counts them as one total.
    for (int i = 1; i <= 1234; ++i) {
        many.push_back(
            tab(BrowserKind::chrome, 1 + i / 100, i, "https://example.com/" + std::to_string(i), "Page"));
    }
    struct Case {
        const char* name;
        QList<AppModel::TabGroup> groups;
        QString search;
        QString summary;
    };
    // The search ignores case: PULL finds just the tab titled "Pull requests". A search of spaces
    // counts as none in the summary, and a browser that is closed counts as nothing shared.
    const Case cases[] = {
        {"nothing read", {}, {}, "No regular tabs shared yet"},
        {"only a closed browser",
         {{BrowserKind::chrome, TabSourceState::notRunning()}},
         {},
         "No regular tabs shared yet"},
        {"one Safari tab",
         {{BrowserKind::safari,
           TabSourceState::withTabs({tab(BrowserKind::safari, 1, 1, "https://a.example/", "A")})}},
         {},
         "1 tab Safari"},
        {"two browsers", chromeAndSafari(), {}, "4 tabs across browsers"},
        {"a search", chromeAndSafari(), QStringLiteral("PULL"), "1 of 4 tabs shown"},
        {"a search of spaces", chromeAndSafari(), QStringLiteral("   "), "4 tabs across browsers"},
        {"a search matching nothing", chromeAndSafari(), QStringLiteral("zzz"), "0 of 4 tabs shown"},
        {"grouped digits",
         {{BrowserKind::chrome, TabSourceState::withTabs(many)}},
         {},
         "1,234 tabs Google Chrome"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Groups and search are both set anew for each case, so one view serves them all and
        // nothing carries over.
        model->setTabGroups(c.groups);
        model->setTabSearch(c.search);
        EXPECT_EQ(shown<QLabel>(QStringLiteral("tabSummary"))->text(), c.summary);
        // The clear button follows the raw text, so it appears for a search of spaces although the
        // summary treats that as no search.
        EXPECT_EQ(shown<QToolButton>(QStringLiteral("clearTabSearch")) != nullptr, !c.search.isEmpty());
    }
}

TEST_F(TabsViewTest, ContentFollowsGroupsSearchAndRefreshing) {
    make(true);
    EXPECT_EQ(view->contentState(), QStringLiteral("empty"));
    // "empty" covers two widgets; outside a refresh it is the hint about browsers and not the
    // progress text.
    EXPECT_NE(shown(QStringLiteral("noBrowsers")), nullptr);
    EXPECT_EQ(shown(QStringLiteral("readingTabs")), nullptr);

    model->setTabGroups(chromeAndSafari());
    EXPECT_EQ(view->contentState(), QStringLiteral("list"));
    using Kind = TabsListModel::RowKind;
    QList<Kind> kinds;
    for (const auto& row : view->list()->listModel()->rows()) {
        kinds << row.kind;
    }
    EXPECT_EQ(kinds, (QList<Kind>{Kind::header, Kind::tab, Kind::tab, Kind::tab, Kind::header, Kind::tab}));
    // This tab has no title, so its address stands in for it, and the close action names only the
    // host.
    EXPECT_EQ(view->list()->model()->index(3, 0).data().toString(),
              QStringLiteral("https://news.example.org/"));
    EXPECT_EQ(view->list()->model()->index(3, 0).data(Qt::AccessibleDescriptionRole).toString(),
              QStringLiteral("Close news.example.org"));
    // Headers cannot be selected, which keeps them out of the tab selection.
    EXPECT_FALSE(view->list()->model()->flags(view->list()->model()->index(0, 0)) & Qt::ItemIsSelectable);

    view->searchField()->setFocus();
    // Typed into the field and not set on the model, so the way from the field to the model and
    // back to the content is covered.
    QTest::keyClicks(view->searchField(), QStringLiteral("nothing"));
    EXPECT_EQ(model->tabSearch(), QStringLiteral("nothing"));
    EXPECT_EQ(view->contentState(), QStringLiteral("noMatch"));
    QTest::mouseClick(shown<QToolButton>(QStringLiteral("clearTabSearch")), Qt::LeftButton);
    // Clearing has to empty the model's search and the field's text alike, or the two would
    // disagree.
    EXPECT_EQ(model->tabSearch(), QString());
    EXPECT_EQ(view->searchField()->text(), QString());
    EXPECT_EQ(view->contentState(), QStringLiteral("list"));

    // Preview: Refresh stays off and nothing refreshes by itself.
    view->show();
    // The view is visible here, so preview mode is what holds the tick back.
    timers->fireAll();
    EXPECT_FALSE(model->tabsRefreshing());
    EXPECT_FALSE(shown<QPushButton>(QStringLiteral("refreshTabs"))->isEnabled());
}

TEST_F(TabsViewTest, StateRowsSayWhatIsWrong) {
    make(true);
    struct Case {
        BrowserKind kind;
        TabSourceState state;
        QStringList texts;
    };
    const Case cases[] = {
        {BrowserKind::chrome, TabSourceState::notRunning(), {"browser is closed"}},
        {BrowserKind::chrome, TabSourceState::noWindows(), {"no open windows"}},
        {BrowserKind::safari,
         TabSourceState::noWindows(),
         {"no regular tabs shared — check Safari website access"}},
        {BrowserKind::chrome, TabSourceState::unsupported(), {"not scriptable — tabs can't be listed"}},
        {BrowserKind::chrome,
         TabSourceState::needsConsent(),
         {"needs the Kestrove extension loaded at chrome://extensions — ", "·"}},
        {BrowserKind::safari,
         TabSourceState::needsConsent(),
         {"Enable Kestrove Safari Tabs in Safari Settings — "}},
    };
    for (const Case& c : cases) {
        model->setTabGroups({{c.kind, c.state}});
        // Widgets waiting for deferred deletion are still children of the view. Without this flush
        // findChildren could also return the labels of the case before.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QStringList texts;
        for (QLabel* label : view->findChildren<QLabel*>(QStringLiteral("stateText"))) {
            texts << label->text();
        }
        EXPECT_EQ(texts, c.texts);
    }
    // The last case was Safari's, and its row is still in the view.
    EXPECT_NE(shown<QPushButton>(QStringLiteral("openSafariExtensions")), nullptr);
    model->setTabGroups({{BrowserKind::chrome, TabSourceState::needsConsent()}});
    EXPECT_EQ(shown<QPushButton>(QStringLiteral("allowAutomation"))->text(),
              QStringLiteral("Allow Google Chrome"));

    model->setTabGroups({{BrowserKind::chrome, TabSourceState::failed("bridge went away")}});
    EXPECT_EQ(shown<QLabel>(QStringLiteral("failureMessage"))->text(), QStringLiteral("bridge went away"));
    auto* retry = shown<QPushButton>(QStringLiteral("retryTabs"));
    ASSERT_NE(retry, nullptr);
    EXPECT_TRUE(retry->isEnabled());
    QTest::mouseClick(retry, Qt::LeftButton);
    // The refresh is marked as running within the click itself, which is why the button is already
    // off before settle().
    EXPECT_TRUE(model->tabsRefreshing());
    EXPECT_FALSE(retry->isEnabled());
    // Lets the refresh just started come to its end inside the test.
    settle();
}

TEST_F(TabsViewTest, SelectionDrivesFocusAndCloseAndSurvivesASearch) {
    make(true);
    model->setTabGroups(chromeAndSafari());
    EXPECT_EQ(shown(QStringLiteral("closeSelected")), nullptr);

    selectRows({2, 3}); // chrome|1|2, chrome|2|1
    // A key is built from browser, window and index, so rows 2 and 3 give chrome|1|2 and
    // chrome|2|1.
    EXPECT_EQ(model->tabSelection(), (QSet<QString>{"chrome|1|2", "chrome|2|1"}));
    EXPECT_EQ(shown<QPushButton>(QStringLiteral("closeSelected"))->text(), QStringLiteral("Close 2 tabs"));
    selectRows({2});
    EXPECT_EQ(shown<QPushButton>(QStringLiteral("closeSelected"))->text(), QStringLiteral("Close 1 tabs"));

    // A selection the list does not show is kept and still acted on.
    model->setTabSelection(
        {QStringLiteral("chrome|2|1"), QStringLiteral("chrome|1|1"), QStringLiteral("gone|9|9")});
    model->setTabSearch(QStringLiteral("pull"));
    // The search leaves only chrome|1|1 in the list, so one row is selected there. The model still
    // holds three keys, and the button counts those.
    EXPECT_EQ(view->list()->selectionModel()->selectedIndexes().size(), 1);
    EXPECT_EQ(model->tabSelection().size(), 3);
    EXPECT_EQ(shown<QPushButton>(QStringLiteral("closeSelected"))->text(), QStringLiteral("Close 3 tabs"));

    QTest::mouseClick(shown<QPushButton>(QStringLiteral("focusSelected")), Qt::LeftButton);
    settle();
    // Of the three keys one tab is focused: the first of them in group order, which is also the
    // one the search shows.
    EXPECT_EQ(actions(), QStringList{"set active tab index of window 1 to 1"});

    QTest::mouseClick(shown<QPushButton>(QStringLiteral("closeSelected")), Qt::LeftButton);
    // The selection is emptied at once, before the scripts have run, and both buttons go with it.
    EXPECT_TRUE(model->tabSelection().isEmpty());
    EXPECT_EQ(shown(QStringLiteral("closeSelected")), nullptr);
    EXPECT_EQ(shown(QStringLiteral("focusSelected")), nullptr);
    settle();
    // Tabs are closed from the last to the first, here window 2 before window 1. Within one window
    // that order matters, because closing a tab lowers the index of those after it. The key
    // gone|9|9 matches no tab and leads to no script.
    EXPECT_EQ(actions(),
              (QStringList{"set active tab index of window 1 to 1",
                           "close tab 1 of window 2",
                           "close tab 1 of window 1"}));
}

TEST_F(TabsViewTest, RowCloseSymbolDoubleClickAndMenu) {
    make(true);
    model->setTabGroups(chromeAndSafari());
    view->show();
    // Row rectangles are only meaningful once the shown list has been laid out.
    QApplication::processEvents();
    TabsListView* list = view->list();
    const QRect second = list->visualRect(list->model()->index(2, 0));
    // Aims at the middle of the close symbol in row 2, which is window 1, tab 2.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, TabsRowDelegate::closeRect(second).center());
    EXPECT_TRUE(model->tabSelection().isEmpty()); // closing a row does not select it
    settle();
    EXPECT_EQ(actions(), QStringList{"close tab 2 of window 1"});

    // Sets all the tabs again, so that row 1 is window 1, tab 1 whatever the close left behind.
    model->setTabGroups(chromeAndSafari());
    QApplication::processEvents();
    const QRect first = list->visualRect(list->model()->index(1, 0));
    // A quarter of the width left of the centre, well away from the close symbol.
    const QPoint onTitle = first.center() - QPoint(first.width() / 4, 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, onTitle);
    // Together with the click before and the release after, this gives the order of a real double
    // click: press, release, double click, release.
    QMouseEvent twice(QEvent::MouseButtonDblClick,
                      onTitle,
                      list->viewport()->mapToGlobal(onTitle),
                      Qt::LeftButton,
                      Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &twice);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, onTitle);
    settle();
    // The close from before is still recorded, so only the last entry belongs to the double click.
    EXPECT_EQ(actions().last(), QStringLiteral("set active tab index of window 1 to 1"));

    QMenu* menu = view->tabMenu(chromeAndSafari()[0].state.tabs[0]);
    QStringList items;
    QMenu* sendTo = nullptr;
    for (QAction* action : menu->actions()) {
        items << (action->isSeparator() ? QStringLiteral("—") : action->text());
        if (action->menu()) {
            sendTo = action->menu();
        }
    }
    // Separators are written as dashes, so the check covers the grouping as well as the order.
    EXPECT_EQ(items, (QStringList{"Focus tab", "Close tab", "—", "Send to", "—", "Copy URL"}));
    ASSERT_NE(sendTo, nullptr);
    QStringList targets;
    for (QAction* action : sendTo->actions()) {
        targets << action->text();
    }
    EXPECT_EQ(targets, QStringList{"Firefox"}); // never another Chrome target
    menu->actions().last()->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://github.com/pulls"));
    // The test deletes the menu itself, after its last use of the actions.
    delete menu;
}

TEST_F(TabsViewTest, TargetLabels) {
    make(true);
    // An empty profile leaves the browser's name alone; a named one is added after a dot.
    EXPECT_EQ(view->targetLabel(LinkTarget(BrowserKind::firefox, "")), QStringLiteral("Firefox"));
    EXPECT_EQ(view->targetLabel(LinkTarget(BrowserKind::chrome, "Profile 3")),
              QStringLiteral("Google Chrome · Profile 3"));
}

TEST_F(TabsViewTest, DropsOnASectionMoveTheFirstTabToThatBrowser) {
    make(true);
    model->setTabGroups(chromeAndSafari());
    const BrowserTab chrome = chromeAndSafari()[0].state.tabs[0];

    QMimeData data;
    data.setData(TabsListModel::mimeType(), QByteArrayLiteral("[]"));
    // An empty array holds no tab, and a lone object with only a browser is not accepted either.
    EXPECT_FALSE(TabsListModel::droppedTab(&data));
    data.setData(TabsListModel::mimeType(), QByteArrayLiteral("{\"browser\":\"chrome\"}"));
    EXPECT_FALSE(TabsListModel::droppedTab(&data));
    // mimeData() hands over a new object, so the test has to hold and free it.
    std::unique_ptr<QMimeData> dragged(
        view->list()->listModel()->mimeData({view->list()->model()->index(1, 0)}));
    ASSERT_TRUE(dragged);
    EXPECT_EQ(TabsListModel::droppedTab(dragged.get()), chrome);
    data.setData(TabsListModel::mimeType(),
                 QByteArray::fromStdString("[" + nlohmann::json(chrome).dump() + "," +
                                           nlohmann::json(chromeAndSafari()[1].state.tabs[0]).dump() + "]"));
    // Of several dragged tabs only the first is taken, so the Safari tab is left out.
    EXPECT_EQ(TabsListModel::droppedTab(&data), chrome);

    // A tab dropped on its own browser is refused, and the single run counted below shows that
    // nothing was opened for it.
    EXPECT_FALSE(view->dropTab(BrowserKind::chrome, chrome));
    EXPECT_TRUE(view->dropTab(BrowserKind::firefox, chrome));
    settle();
    ASSERT_EQ(applications->openToolRuns.size(), 1u);
    // The address is the last argument of the command that opens it. The source tab is then
    // closed, which makes the drop a move and not a copy.
    EXPECT_EQ(applications->openToolRuns[0].back(), "https://github.com/pulls");
    EXPECT_EQ(actions(), QStringList{"close tab 1 of window 1"});
}

TEST_F(TabsViewTest, RefreshesOnAppearingAndOnEachTickWhileShown) {
    // Without preview, so that appearing and the ticks may start a refresh.
    make(false);
    // Just one timer is asked for, at 15 seconds.
    ASSERT_EQ(timers->intervals, (std::vector<std::chrono::milliseconds>{std::chrono::seconds(15)}));
    timers->fireAll(); // not on screen yet
    EXPECT_FALSE(model->tabsRefreshing());
    view->show();
    // Showing the view starts a refresh at once, without waiting for a tick.
    EXPECT_TRUE(model->tabsRefreshing());
    EXPECT_NE(shown(QStringLiteral("tabsProgress")), nullptr);
    EXPECT_NE(shown(QStringLiteral("readingTabs")), nullptr);
    // The button stays off while a refresh runs and comes back when it has ended, as the last
    // check shows.
    EXPECT_FALSE(shown<QPushButton>(QStringLiteral("refreshTabs"))->isEnabled());
    settle();
    EXPECT_FALSE(model->tabsRefreshing());
    // The first refresh has ended and the view is still shown, so this tick starts a second one.
    timers->fireAll();
    EXPECT_TRUE(model->tabsRefreshing());
    settle();
    EXPECT_TRUE(shown<QPushButton>(QStringLiteral("refreshTabs"))->isEnabled());
}

} // namespace
