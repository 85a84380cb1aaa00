/*
 * Checks the update items that VeskUpdateMenu puts into menus, with a VeskAppUpdates coordinator
 * behind them and a FakeUpdater behind that. MenuFixture builds the coordinator from a made-up
 * information dictionary and keeps hold of what it was wired to: the updater, the saved setting,
 * the idle flag and the change notification. A test alters one of these, fires the notification
 * when idleness is what changed, and then reads the actions back.
 */
#include "FakeUpdater.h"
#include "Kestrove/Services/VeskAppUpdates.h"
#include "Kestrove/Shell/VeskUpdateMenu.h"
#include "Platform/Base64.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <gtest/gtest.h>

using namespace kestrove;
using namespace kestrove::testing;
using platform::UpdateCheck;

namespace {

struct MenuFixture {
    // Handed to the FakeUpdater as well, so a test can read the setting after a menu item has
    // changed it.
    std::shared_ptr<bool> savedSetting = std::make_shared<bool>(true);
    // Borrowed: it is null until a controller is made, and valid only as long as whoever received
    // the unique_ptr keeps it.
    FakeUpdater* updater = nullptr;
    std::unique_ptr<VeskAppUpdates> updates;
    std::function<void()> notify;
    bool idle = true;

    // Three of the callbacks set up here capture `this`, so the fixture has to stay at the address
    // where it was built.
    explicit MenuFixture(bool configured) {
        VeskAppUpdates::Environment environment;
        environment.information = [configured] {
            platform::InformationDictionary information;
            if (configured) {
                information = {{platform::UpdaterKeys::publicKey,
                                platform::base64Encode(std::vector<std::uint8_t>(32, 1))},
                               {platform::UpdaterKeys::feedURL, std::string("https://example.org/feed")},
                               {platform::UpdaterKeys::automaticallyUpdate, false},
                               {platform::UpdaterKeys::allowsAutomaticUpdates, false}};
            }
            return information;
        };
        environment.makeController = [this](const platform::InformationDictionary&,
                                            platform::UpdaterDelegate& delegate,
                                            platform::UpdaterHost) -> std::unique_ptr<platform::Updater> {
            auto made = std::make_unique<FakeUpdater>(delegate, savedSetting);
            // The raw pointer is taken before ownership leaves with the return value.
            updater = made.get();
            return made;
        };
        updates =
            std::make_unique<VeskAppUpdates>(QStringLiteral("Kestrove"), QStringLiteral("busy"), environment);
        updates->start(
            [this](QObject* receiver, std::function<void()> handler) {
                // Plays the part of a change signal. The handler is queued on its receiver, and
                // sendPostedEvents then delivers it at once, so a test sees the effect on its next
                // line without running an event loop.
                notify = [receiver, handler] {
                    QMetaObject::invokeMethod(receiver, handler, Qt::QueuedConnection);
                    QCoreApplication::sendPostedEvents();
                };
                // No signal stands behind the handler, so there is no real connection to hand
                // back.
                return QMetaObject::Connection();
            },
            [this] { return idle; });
    }
};

QStringList visibleTexts(const QMenu& menu) {
    QStringList texts;
    // Hidden actions still belong to the menu's list, so they must be filtered out here to get
    // what a user would see.
    for (QAction* action : menu.actions()) {
        if (action->isVisible())
            texts << action->text();
    }
    return texts;
}

} // namespace

TEST(VeskUpdateMenu, AnUnconfiguredBuildShowsDisabledControlsAndSaysWhy) {
    MenuFixture f(false);
    VeskUpdateMenu items(*f.updates);
    QMenu menu;
    items.appendTo(menu);
    EXPECT_EQ(visibleTexts(menu),
              QStringList({"Check for Updates…",
                           "Automatically Check for Updates",
                           "Updates require a configured signed release."}));
    EXPECT_FALSE(items.checkAction()->isEnabled());
    EXPECT_FALSE(items.automaticAction()->isEnabled());
    EXPECT_FALSE(items.unavailableLine()->isEnabled());
}

TEST(VeskUpdateMenu, ItemsFollowTheCoordinatorAndActOnTheUpdater) {
    MenuFixture f(true);
    VeskUpdateMenu items(*f.updates);
    QMenu trayMenu;
    QMenu appMenu;
    items.appendTo(trayMenu);
    items.appendTo(appMenu);
    EXPECT_EQ(visibleTexts(appMenu), QStringList({"Check for Updates…", "Automatically Check for Updates"}));
    EXPECT_TRUE(items.checkAction()->isEnabled());
    EXPECT_TRUE(items.automaticAction()->isEnabled());
    EXPECT_TRUE(items.automaticAction()->isChecked());

    items.checkAction()->trigger();
    EXPECT_EQ(f.updater->performed, std::vector<UpdateCheck>{UpdateCheck::userInitiated});
    // Triggering a checkable action flips it: it was checked, so both the stored setting and the
    // coordinator's answer become false.
    items.automaticAction()->trigger();
    EXPECT_FALSE(*f.savedSetting);
    EXPECT_FALSE(f.updates->automaticallyChecks());

    // Busy: the check is disabled at the next change; an installed update waits and says so.
    f.idle = false;
    // Changing the flag tells nobody; the notification is what makes the idle callback matter
    // again.
    f.notify();
    EXPECT_FALSE(items.checkAction()->isEnabled());
    EXPECT_TRUE(f.updater->installed([] {}));
    EXPECT_EQ(visibleTexts(trayMenu),
              QStringList({"Check for Updates…",
                           "Automatically Check for Updates",
                           "Update will restart when current work finishes."}));

    f.idle = true;
    f.notify();
    EXPECT_TRUE(items.checkAction()->isEnabled());
    EXPECT_FALSE(items.waitingLine()->isVisible());

    f.updater->setReady(false); // a check in flight
    // There is no notify call before this, so the updater's own change has to reach the item by
    // itself.
    EXPECT_FALSE(items.checkAction()->isEnabled());

    trayMenu.clear(); // the tray rebuilds its menu; the items stay usable
    items.appendTo(trayMenu);
    // Four, not the number on show: the two commands and the two status lines are added together,
    // hidden ones included.
    EXPECT_EQ(trayMenu.actions().size(), 4);
}
