#include "DamagedArchive.h"
#include "EventualExpectations.h"
#include "Kestrove/Common/BackgroundTask.h"
#include "Kestrove/Model/AppModel.h"
#include "Kestrove/Shell/AppStartup.h"
#include "Kestrove/Shell/KestroveApp.h"
#include "Kestrove/Shell/SettingsWindow.h"
#include "KestroveCore/ArchiveStore.h"
#include "TestPlatform.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace kestrove;
using namespace kestrove::testing;

namespace {

QStringList labelTexts(QWidget& widget) {
    QStringList texts;
    for (QLabel* label : widget.findChildren<QLabel*>()) {
        texts << label->text();
    }
    return texts;
}

// The three places that say the archive is unavailable, each with its own text.
void expectUnavailableEverywhere(AppStartup& startup, KestroveContent& window, const ShellContext& context) {
    const QStringList shown = labelTexts(window);
    EXPECT_TRUE(shown.contains(ArchiveUnavailable::windowLabel)) << shown.join('|').toStdString();
    EXPECT_TRUE(
        shown.contains(ArchiveUnavailable::windowDescription(desktop_wording::places(context.services))));
    EXPECT_FALSE(window.syncCommand()->isEnabled());
    SettingsWindow settings(startup);
    EXPECT_EQ(labelTexts(settings), QStringList{ArchiveUnavailable::settingsText});
    QMenu menu;
    fillStatusMenu(menu, startup, std::make_shared<StatusMenuState>(), [] {});
    ASSERT_FALSE(menu.actions().isEmpty());
    EXPECT_EQ(menu.actions().first()->text(), ArchiveUnavailable::menuStatus);
}

} // namespace

// A damaged archive is never shown as empty or new: damage met while opening (the settings' page)
// leaves the model out from the start; damage only a full read finds (visits, an index) switches the
// windows to the unavailable state once the check after start-up has run.
TEST(AppStartupArchiveDamage, ShowsTheArchiveUnavailableAndNeverChangesTheFile) {
    for (DamagedPage page : {DamagedPage::meta, DamagedPage::visits, DamagedPage::index}) {
        SCOPED_TRACE(nameOf(page));
        TestPlatform platform;
        const auto file = platform.root / "kestrove.db";
        writeArchiveToDamage(file);
        damagePage(file, page);
        const std::string before = fileBytes(file);
        {
            AppStartup::Setup setup;
            setup.environment.services = platform.services;
            AppStartup startup(
                {QStringLiteral("kestrove")},
                QStringLiteral("kestrove"),
                [&] { return std::make_shared<ArchiveStore>(file); },
                {},
                std::move(setup));
            ShellContext context;
            context.services = platform.services;
            KestroveContent window(startup, context, Workspace::attention);
            if (page == DamagedPage::meta) {
                EXPECT_EQ(startup.model(), nullptr);
            } else {
                ASSERT_NE(startup.model(), nullptr);
                EXPECT_FALSE(startup.model()->needsOnboarding());
                QSignalSpy changed(&startup, &AppStartup::modelChanged);
                ASSERT_EVENTUALLY(startup.model() == nullptr);
                EXPECT_EQ(changed.count(), 1);
            }
            expectUnavailableEverywhere(startup, window, context);
            background::waitForDone();
        }
        EXPECT_EQ(fileBytes(file), before) << "the damaged file was written to";
    }
}
