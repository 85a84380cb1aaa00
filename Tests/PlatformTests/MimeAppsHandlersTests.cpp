#include "Platform/Linux/MimeAppsHandlers.h"
#include "TestPlatform.h"
#include "VirtualDisplay.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace kestrove::platform;
using kestrove::testing::runProgram;
using kestrove::testing::TempDir;
namespace fs = std::filesystem;

namespace {

std::string read(const fs::path& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A session of its own: user and system folders inside a temporary folder, no desktop named.
struct Session {
    TempDir root;
    MimeAppsHandlers::Directories directories() const {
        return {root / "config", {root / "etc"}, root / "data", {root / "system"}, {}, {}};
    }
    std::vector<std::string> environment() const {
        return {"XDG_CONFIG_HOME=" + (root / "config").string(),
                "XDG_CONFIG_DIRS=" + (root / "etc").string(),
                "XDG_DATA_HOME=" + (root / "data").string(),
                "XDG_DATA_DIRS=" + (root / "system").string(),
                "HOME=" + (root / "home").string()};
    }
    // What xdg-utils says, with no desktop environment to defer to.
    std::string xdgDefault(const std::string& type) const {
        auto result = runProgram({"xdg-mime", "query", "default", type},
                                 environment(),
                                 {"XDG_CURRENT_DESKTOP",
                                  "KDE_FULL_SESSION",
                                  "GNOME_DESKTOP_SESSION_ID",
                                  "MATE_DESKTOP_SESSION_ID",
                                  "DESKTOP_SESSION",
                                  "DISPLAY",
                                  "XDG_MENU_PREFIX",
                                  "DBUS_SESSION_BUS_ADDRESS"});
        std::string output = result.output;
        while (!output.empty() && (output.back() == '\n' || output.back() == ' '))
            output.pop_back();
        return output;
    }
    void installEntry(const std::string& identifier, const std::string& mimeTypes) const {
        write(root / "system/applications" / identifier,
              "[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %u\nMimeType=" + mimeTypes +
                  "\n");
    }
};

} // namespace

TEST(MimeAppsHandlers, MakingItselfDefaultIsWhatXdgUtilsSeeAndKeepsTheRestOfTheList) {
    Session session;
    session.installEntry("firefox-esr.desktop", "x-scheme-handler/https;text/html;");
    const std::string earlier = "[Added Associations]\nimage/png=viewer.desktop;\n\n"
                                "[Default Applications]\nx-scheme-handler/https=firefox-esr.desktop\n"
                                "application/pdf=reader.desktop\n";
    write(session.root / "config/mimeapps.list", earlier);
    ASSERT_EQ(session.xdgDefault("x-scheme-handler/https"), "firefox-esr.desktop");

    MimeAppsHandlers handlers(session.directories(),
                              MimeAppsHandlers::OwnEntry{"kestrove.desktop", "/bin/true"});
    EXPECT_EQ(handlers.applicationForURL("https://probe.invalid/"), "firefox-esr.desktop");
    for (const auto* type : {"x-scheme-handler/http", "x-scheme-handler/https", "text/html"}) {
        handlers.setDefaultApplication(type, "kestrove.desktop");
    }

    EXPECT_EQ(session.xdgDefault("x-scheme-handler/https"), "kestrove.desktop");
    EXPECT_EQ(session.xdgDefault("x-scheme-handler/http"), "kestrove.desktop");
    EXPECT_EQ(session.xdgDefault("text/html"), "kestrove.desktop");
    EXPECT_EQ(handlers.applicationForURL("HTTPS://probe.invalid/"), "kestrove.desktop");
    EXPECT_EQ(read(session.root / "config/mimeapps.list"),
              "[Added Associations]\nimage/png=viewer.desktop;\n\n"
              "[Default Applications]\nx-scheme-handler/https=kestrove.desktop\n"
              "application/pdf=reader.desktop\nx-scheme-handler/http=kestrove.desktop\ntext/"
              "html=kestrove.desktop\n");
    const std::string entry = read(session.root / "data/applications/kestrove.desktop");
    EXPECT_NE(entry.find("\nExec=/bin/true %u\n"), std::string::npos);
    EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/http;x-scheme-handler/https;text/html;\n"),
              std::string::npos);
}

TEST(MimeAppsHandlers, ReadsDefaultsInTheOrderXdgUtilsDoes) {
    Session session;
    session.installEntry("chromium.desktop", "x-scheme-handler/https;");
    session.installEntry("firefox-esr.desktop", "x-scheme-handler/https;");
    MimeAppsHandlers handlers(session.directories());

    // Nothing configured: the installed entry declaring the type.
    EXPECT_EQ(handlers.applicationForURL("https://probe.invalid/"),
              session.xdgDefault("x-scheme-handler/https"));
    EXPECT_NE(handlers.applicationForURL("https://probe.invalid/"), "");

    // The system list, then the user's list over it; an entry that is not installed is passed over.
    write(session.root / "system/applications/mimeapps.list",
          "[Default Applications]\nx-scheme-handler/https=chromium.desktop;\n");
    EXPECT_EQ(handlers.applicationForURL("https://probe.invalid/"), "chromium.desktop");
    write(session.root / "config/mimeapps.list",
          "[Default Applications]\nx-scheme-handler/https=gone.desktop\n");
    EXPECT_EQ(handlers.applicationForURL("https://probe.invalid/"), "chromium.desktop");
    EXPECT_EQ(session.xdgDefault("x-scheme-handler/https"), "chromium.desktop");
    write(session.root / "config/mimeapps.list",
          "[Added Associations]\nx-scheme-handler/https=chromium.desktop\n[Default Applications]\n"
          "x-scheme-handler/https=firefox-esr.desktop\n");
    EXPECT_EQ(handlers.applicationForURL("https://probe.invalid/"), "firefox-esr.desktop");
    EXPECT_EQ(session.xdgDefault("x-scheme-handler/https"), "firefox-esr.desktop");

    // A default the real tool wrote is read back.
    runProgram({"xdg-mime", "default", "chromium.desktop", "x-scheme-handler/https"},
               session.environment(),
               {"XDG_CURRENT_DESKTOP", "KDE_FULL_SESSION"});
    EXPECT_EQ(handlers.applicationForURL("https://probe.invalid/"), "chromium.desktop");

    for (const auto* notAURL : {"", "probe.invalid", ":x", "1https://a", "ht tp://a"}) {
        EXPECT_EQ(handlers.applicationForURL(notAURL), "") << notAURL;
    }
}

TEST(MimeAppsHandlers, EntryQuotesAProgramPathWithReservedCharacters) {
    const std::string entry = MimeAppsHandlers::desktopEntry("/home/a b/50% \"x\"/kestrove");
    EXPECT_NE(entry.find("\nExec=\"/home/a b/50%% \\\\\"x\\\\\"/kestrove\" %u\n"), std::string::npos)
        << entry;
}
