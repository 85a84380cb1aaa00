/*
 * Checks MimeAppsHandlers against xdg-utils by pointing both at the same temporary folders. A test
 * that needs files builds a Session, installs desktop entries and mimeapps.list files in it, lets
 * the handlers look up or change a default, and compares the answer with the tool's or with the
 * exact file text. The two sides meet through those files alone, so a default written by one has
 * to be found by the other. The last test needs no session, as it looks just at generated entry
 * text.
 */
#include "Platform/Linux/MimeAppsHandlers.h"
#include "TestPlatform.h"
#include "VirtualDisplay.h"
#include "XdgSession.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace kestrove::platform;
using kestrove::testing::runProgram;
using kestrove::testing::TempDir;
using kestrove::testing::XdgSession;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// text comparison. A test that must tell missing from empty has to ask fs::exists instead.
std::string read(const fs::path& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Replaces the whole file, since ofstream truncates by default. The stream is a temporary, closed
// at the end of the statement, so a program started next sees the full text.
void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A session of its own: user and system folders inside a temporary folder, no desktop named.
struct Session {
    // Has to stay the first member: members are initialised in declaration order, and xdg's
    // folders are built from it.
    TempDir root;
    XdgSession xdg{root / "config", root / "etc", root / "data", root / "system", root / "home"};
    // Names the same folders that xdg was given, apart from home. If the two drifted apart, the
    // handlers and xdg-utils would read different files and comparing them would mean nothing.
    MimeAppsHandlers::Directories directories() const {
        return {root / "config", {root / "etc"}, root / "data", {root / "system"}, {}, {}};
    }
    std::vector<std::string> environment() const { return xdg.environment(); }
    std::string xdgDefault(const std::string& type) const { return xdg.xdgDefault(type); }
    void installEntry(const std::string& identifier, const std::string& mimeTypes) const {
        xdg.installBrowser(identifier, mimeTypes);
    }
};

} // namespace

TEST(MimeAppsHandlers, MakingItselfDefaultIsWhatXdgUtilsSeeAndKeepsTheRestOfTheList) {
    Session session;
    // Declares https and text/html but not http. The differing results for the three types further
    // down rest on that gap.
    session.installEntry("firefox-esr.desktop", "x-scheme-handler/https;text/html;");
    const std::string earlier = "[Added Associations]\nimage/png=viewer.desktop;\n\n"
                                "[Default Applications]\nx-scheme-handler/https=firefox-esr.desktop\n"
                                "application/pdf=reader.desktop\n";
    write(session.root / "config/mimeapps.list", earlier);
    // Guards the premise: unless the tool sees the old browser first, its later answer would not
    // show a change.
    ASSERT_EQ(session.xdgDefault("x-scheme-handler/https"), "firefox-esr.desktop");

    MimeAppsHandlers handlers(session.directories(),
                              MimeAppsHandlers::OwnEntry{"kestrove.desktop", "/bin/true"});
    EXPECT_EQ(handlers.applicationForURL("https://probe.invalid/"), "firefox-esr.desktop");
    // The order matters to the file text compared below: http and text/html have no line yet and
    // are appended in the order they are set, while the https line is edited where it stands.
    for (const auto* type : {"x-scheme-handler/http", "x-scheme-handler/https", "text/html"}) {
        handlers.setDefaultApplication(type, "kestrove.desktop");
    }

    EXPECT_EQ(session.xdgDefault("x-scheme-handler/https"), "kestrove.desktop");
    EXPECT_EQ(session.xdgDefault("x-scheme-handler/http"), "kestrove.desktop");
    EXPECT_EQ(session.xdgDefault("text/html"), "kestrove.desktop");
    // The scheme is matched without regard to case.
    EXPECT_EQ(handlers.applicationForURL("HTTPS://probe.invalid/"), "kestrove.desktop");
    // The former default moves behind the new one, so "firefox-esr.desktop" becomes
    // "kestrove.desktop;firefox-esr.desktop;". For text/html no list named Firefox, yet it is kept
    // too because its entry declares the type. For http there was no earlier application, so the
    // new name stands alone.
    EXPECT_EQ(read(session.root / "config/mimeapps.list"),
              "[Added Associations]\nimage/png=viewer.desktop;\n\n"
              "[Default Applications]\nx-scheme-handler/https=kestrove.desktop;firefox-esr.desktop;\n"
              "application/pdf=reader.desktop\nx-scheme-handler/http=kestrove.desktop\n"
              "text/html=kestrove.desktop;firefox-esr.desktop;\n");
    // The browser it replaced stays known.
    EXPECT_EQ(handlers.applicationForURL("https://probe.invalid/", "kestrove.desktop"),
              "firefox-esr.desktop");
    // The second argument leaves an entry out of the lookup. With kestrove.desktop left out
    // nothing remains for http, as Firefox does not declare it.
    EXPECT_EQ(handlers.applicationForURL("http://probe.invalid/", "kestrove.desktop"), "");
    // The entry is the launcher's: it claims web links only and shows the program's icon.
    const std::string entry = read(session.root / "data/applications/kestrove.desktop");
    // The newlines around the searched text make it match a complete line, not part of a longer
    // one.
    EXPECT_NE(entry.find("\nExec=/bin/true %u\n"), std::string::npos);
    EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n"), std::string::npos);
    EXPECT_NE(entry.find("\nIcon=kestrove\n"), std::string::npos);
}

TEST(MimeAppsHandlers, AnEntryStartingThisProgramIsKeptAsItIsAndAnotherOneRewrittenWithTheIcon) {
    Session session;
    const fs::path entry = session.root / "data/applications/kestrove.desktop";
    MimeAppsHandlers handlers(session.directories(),
                              MimeAppsHandlers::OwnEntry{"kestrove.desktop", "/bin/true"});
    // The custom icon and the absent MimeType line differ from the generated entry, so any
    // rewriting would show in the comparison.
    const std::string launcher = "[Desktop Entry]\nName=Kestrove\nExec=/bin/true %u\nIcon=custom\n";
    write(entry, launcher);
    handlers.setDefaultApplication("x-scheme-handler/https", "kestrove.desktop");
    EXPECT_EQ(read(entry), launcher);

    // Same identifier, but Exec starts another program, so the entry is replaced as a whole by the
    // generated one.
    write(entry, "[Desktop Entry]\nName=Kestrove\nExec=/gone/kestrove %u\n");
    handlers.setDefaultApplication("x-scheme-handler/https", "kestrove.desktop");
    EXPECT_EQ(read(entry), MimeAppsHandlers::desktopEntry("/bin/true"));
    EXPECT_NE(read(entry).find("\nIcon=kestrove\n"), std::string::npos);
}

// The default a desktop's lookup picked by itself is written down, so that an entry installed next
// that declares the type does not take it over; one a list already names is left alone.
TEST(MimeAppsHandlers, RecordingAnImplicitDefaultKeepsWhatXdgUtilsChoose) {
    struct Case {
        const char* name;
        std::string list;     // the user's mimeapps.list; empty for none
        std::string expected; // "@" stands for what xdg-utils chose before
    };
    const Case cases[] = {
        {"no list", "", "\n[Default Applications]\nx-scheme-handler/http=@\n"},
        {"a list naming another type",
         "[Default Applications]\napplication/pdf=reader.desktop\n",
         "[Default Applications]\napplication/pdf=reader.desktop\nx-scheme-handler/http=@\n"},
        {"a list naming the browser",
         "[Default Applications]\nx-scheme-handler/http=web.desktop\n",
         "[Default Applications]\nx-scheme-handler/http=web.desktop\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session session;
        // Two entries declare the type, and the test does not presume which one xdg-utils picks;
        // hence the "@" in the expected text.
        session.installEntry("web.desktop", "x-scheme-handler/http;");
        session.installEntry("other.desktop", "x-scheme-handler/http;");
        if (!c.list.empty())
            write(session.root / "config/mimeapps.list", c.list);
        const std::string before = session.xdgDefault("x-scheme-handler/http");
        ASSERT_FALSE(before.empty());

        MimeAppsHandlers handlers(session.directories(),
                                  MimeAppsHandlers::OwnEntry{"kestrove.desktop", "/bin/true"});
        handlers.recordImplicitDefault("x-scheme-handler/http");
        // The launcher of a user's own appears after, declaring the type.
        write(session.root / "data/applications/kestrove.desktop",
              MimeAppsHandlers::desktopEntry("/bin/true"));

        EXPECT_EQ(session.xdgDefault("x-scheme-handler/http"), before);
        std::string expected = c.expected;
        // The last case has no "@", and replace would throw std::out_of_range if given npos.
        if (auto at = expected.find('@'); at != std::string::npos)
            expected.replace(at, 1, before);
        EXPECT_EQ(read(session.root / "config/mimeapps.list"), expected);
    }

    // With no browser at all there is nothing to keep, and nothing is written.
    Session bare;
    // Checked by existence, because read() gives the same empty text for a missing and an empty
    // file.
    MimeAppsHandlers handlers(bare.directories(),
                              MimeAppsHandlers::OwnEntry{"kestrove.desktop", "/bin/true"});
    handlers.recordImplicitDefault("x-scheme-handler/http");
    EXPECT_FALSE(fs::exists(bare.root / "config/mimeapps.list"));
}

TEST(MimeAppsHandlers, ReadsDefaultsInTheOrderXdgUtilsDoes) {
    Session session;
    session.installEntry("chromium.desktop", "x-scheme-handler/https;");
    session.installEntry("firefox-esr.desktop", "x-scheme-handler/https;");
    // One object serves the whole test while the files change beneath it, so each lookup has to
    // reflect their current content.
    MimeAppsHandlers handlers(session.directories());

    // Nothing configured: the installed entry declaring the type.
    EXPECT_EQ(handlers.applicationForURL("https://probe.invalid/"),
              session.xdgDefault("x-scheme-handler/https"));
    // Without this, two empty answers would satisfy the comparison above.
    EXPECT_NE(handlers.applicationForURL("https://probe.invalid/"), "");

    // The system list, then the user's list over it; an entry that is not installed is passed over.
    write(session.root / "system/applications/mimeapps.list",
          "[Default Applications]\nx-scheme-handler/https=chromium.desktop;\n");
    EXPECT_EQ(handlers.applicationForURL("https://probe.invalid/"), "chromium.desktop");
    write(session.root / "config/mimeapps.list",
          "[Default Applications]\nx-scheme-handler/https=gone.desktop\n");
    // The user's list comes first but names an entry that is not installed, so the system list
    // decides.
    EXPECT_EQ(handlers.applicationForURL("https://probe.invalid/"), "chromium.desktop");
    EXPECT_EQ(session.xdgDefault("x-scheme-handler/https"), "chromium.desktop");
    write(session.root / "config/mimeapps.list",
          "[Added Associations]\nx-scheme-handler/https=chromium.desktop\n[Default Applications]\n"
          "x-scheme-handler/https=firefox-esr.desktop\n");
    // Chromium is named under Added Associations and in the system list, yet the user's Default
    // Applications line wins over both.
    EXPECT_EQ(handlers.applicationForURL("https://probe.invalid/"), "firefox-esr.desktop");
    EXPECT_EQ(session.xdgDefault("x-scheme-handler/https"), "firefox-esr.desktop");

    // A default the real tool wrote is read back.
    runProgram({"xdg-mime", "default", "chromium.desktop", "x-scheme-handler/https"},
               session.environment(),
               {"XDG_CURRENT_DESKTOP", "KDE_FULL_SESSION"});
    EXPECT_EQ(handlers.applicationForURL("https://probe.invalid/"), "chromium.desktop");

    // In turn: empty, no colon, an empty scheme, a scheme starting with a digit, and a space
    // inside the scheme.
    for (const auto* notAURL : {"", "probe.invalid", ":x", "1https://a", "ht tp://a"}) {
        EXPECT_EQ(handlers.applicationForURL(notAURL), "") << notAURL;
    }
}

TEST(MimeAppsHandlers, EntryQuotesAProgramPathWithReservedCharacters) {
    const std::string entry = MimeAppsHandlers::desktopEntry("/home/a b/50% \"x\"/kestrove");
    // The percent sign is doubled so that it is not taken for a field code such as %u. Each inner
    // quote gets two backslashes in the file, one from quoting the argument and one from escaping
    // that backslash in the entry's string value. The outer quotes hold the path with its spaces
    // together as one argument.
    EXPECT_NE(entry.find("\nExec=\"/home/a b/50%% \\\\\"x\\\\\"/kestrove\" %u\n"), std::string::npos)
        << entry;
}
