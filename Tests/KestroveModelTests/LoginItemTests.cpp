#include "Kestrove/Desktop/Freedesktop/XdgAutostartLoginItem.h"
#include "ModelFixture.h"

#include <QFile>

using namespace kestrove;
using namespace kestrove::testing;
namespace fs = std::filesystem;

namespace {

struct LoginItemTest : ::testing::Test {
    TestPlatform platform;
    fs::path entry = platform.paths->configHome() / "autostart" / "kestrove.desktop";

    std::string entryText() {
        QFile file(QString::fromStdString(entry.string()));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll().toStdString();
    }
};

} // namespace

TEST_F(LoginItemTest, TheAutostartEntryIsWrittenReadAndRemoved) {
    EXPECT_EQ(XdgAutostartLoginItem::entryPath(platform.paths->configHome()), entry);
    XdgAutostartLoginItem item(QStringLiteral("/opt/Kestrove Apps/kestrove"), platform.paths->configHome());
    EXPECT_EQ(item.status(), LoginItemService::Status::notRegistered);

    item.registerItem();
    EXPECT_EQ(item.status(), LoginItemService::Status::enabled);
    EXPECT_EQ(entryText(),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Kestrove\n"
              "Exec=\"/opt/Kestrove Apps/kestrove\"\n"
              "Terminal=false\n"
              "X-GNOME-Autostart-enabled=true\n");

    // Deleted by the user, or switched off in the desktop's startup settings.
    for (const char* off :
         {"Hidden=true", "X-GNOME-Autostart-enabled=false", "X-GNOME-Autostart-enabled = 0"}) {
        writeFile(entry, std::string("[Desktop Entry]\nType=Application\nExec=kestrove\n") + off + "\n");
        EXPECT_EQ(item.status(), LoginItemService::Status::notRegistered) << off;
    }
    writeFile(entry, "[Desktop Entry]\nExec=kestrove\n[Desktop Action x]\nHidden=true\n");
    EXPECT_EQ(item.status(), LoginItemService::Status::enabled);
    writeFile(entry, "[Desktop Entry]\nExec=kestrove\nX-GNOME-Autostart-enabled=true\n");
    EXPECT_EQ(item.status(), LoginItemService::Status::enabled);

    item.unregisterItem();
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_EQ(item.status(), LoginItemService::Status::notRegistered);
    item.unregisterItem(); // already off

    // No program, no entry.
    XdgAutostartLoginItem unnamed(QString(), platform.paths->configHome());
    EXPECT_THROW(unnamed.registerItem(), std::runtime_error);
    EXPECT_FALSE(fs::exists(entry));
}

TEST_F(LoginItemTest, ExecArgumentsAreQuotedAndEscaped) {
    struct Case {
        QString program;
        QString exec;
    };
    for (const Case& c : {Case{"/usr/bin/kestrove", "/usr/bin/kestrove"},
                          Case{"/opt/a b/kestrove", "\"/opt/a b/kestrove\""},
                          Case{"/opt/100%/kestrove", "/opt/100%%/kestrove"},
                          Case{"/opt/$x/k", "\"/opt/\\\\$x/k\""},
                          Case{"/opt/\"q\"/k", "\"/opt/\\\\\"q\\\\\"/k\""}}) {
        EXPECT_TRUE(XdgAutostartLoginItem::entryText(c.program).contains("\nExec=" + c.exec + "\n"))
            << c.program.toStdString() << " → " << XdgAutostartLoginItem::entryText(c.program).toStdString();
    }
}

TEST_F(LoginItemTest, TheSwitchShowsWhatTheDesktopReports) {
    VeskLaunchAtLogin login(std::make_shared<XdgAutostartLoginItem>(QStringLiteral("/usr/bin/kestrove"),
                                                                    platform.paths->configHome()));
    EXPECT_FALSE(login.isEnabled);
    login.set(true);
    EXPECT_TRUE(login.isEnabled);
    EXPECT_FALSE(login.message);
    login.set(false);
    EXPECT_FALSE(login.isEnabled);

    // The autostart folder cannot be made: the change fails and says so.
    fs::remove_all(entry.parent_path());
    writeFile(entry.parent_path(), "a file where the folder belongs");
    login.set(true);
    EXPECT_FALSE(login.isEnabled);
    EXPECT_EQ(login.message, VeskLaunchAtLogin::failureText);
}

// A model given no login item has none: the switch stays off, a change is refused, and nothing is
// written into the user's autostart folder.
TEST(LoginItem, AModelGivenNoLoginItemKeepsTheSwitchOffAndRefusesChanges) {
    ModelFixture fixture;
    fixture.loginItem = nullptr;
    AppModel& model = fixture.makeModel();
    EXPECT_FALSE(model.launchAtLogin());
    EXPECT_FALSE(model.launchAtLoginMessage());

    model.setLaunchAtLogin(true);
    EXPECT_FALSE(model.launchAtLogin());
    EXPECT_EQ(model.launchAtLoginMessage(), VeskLaunchAtLogin::failureText);
    EXPECT_FALSE(fs::exists(fixture.platform.paths->configHome() / "autostart"));
}
