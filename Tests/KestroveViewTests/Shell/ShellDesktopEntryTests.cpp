/*
 * Checks the desktop entry that makes the program known to the desktop: its text, when installing
 * writes it, and what installing must leave alone. The installing tests point the environment at a
 * platform of their own through session() and put real files in place with makeProgram, because
 * the outcome depends on whether the program named by the present entry still exists. The written
 * entry is read back and parsed with programOf, so writing and parsing are held against each
 * other.
 */
#include "Kestrove/Shell/DesktopEntry.h"
#include "TestPlatform.h"
#include "XdgSession.h"

#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace kestrove;

namespace {

// A file that can't be opened reads as empty text, so a missing entry fails the caller's
// comparison.
QString read(const std::filesystem::path& path) {
    QFile file(QString::fromStdString(path.string()));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The session's folders: the platform's homes, and system folders of the test's own.
kestrove::testing::XdgSession session(const kestrove::testing::TestPlatform& platform) {
    // The values are matched by position, so their order must follow XdgSession's own.
    return {platform.paths->configHome(),
            platform.root / "etc",
            platform.paths->applicationSupport(),
            platform.root / "system",
            platform.paths->home()};
}

// The folders come first because an ofstream doesn't create them. The unnamed stream closes at the
// end of its statement, so the content is written before the owner gets read, write and execute
// rights.
std::filesystem::path makeProgram(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

TEST(DesktopEntry, ExecNamesTheProgramWhateverItsPathHolds) {
    // A plain path, then one with spaces and double quotes, then one with the characters an Exec
    // line treats specially: a percent sign starts a field code, and a dollar sign or backslash
    // needs escaping inside quotes.
    const QString paths[] = {
        "/usr/local/bin/kestrove",
        "/home/a b/My \"Apps\"/kestrove",
        "/opt/100%/$HOME/back\\slash/kestrove",
    };
    for (const QString& program : paths) {
        SCOPED_TRACE(program.toStdString());
        const QString text = DesktopEntry::text(program);
        // A round trip: programOf must undo whatever quoting text() applied, so the escaped form
        // itself isn't pinned here.
        EXPECT_EQ(DesktopEntry::programOf(text), program);
        // The desktop replaces %u with one URL. The newline in the pattern holds it to the end of
        // its line, after the program.
        EXPECT_TRUE(text.contains(QStringLiteral(" %u\n")));
        EXPECT_TRUE(
            text.contains(QStringLiteral("MimeType=x-scheme-handler/http;x-scheme-handler/https;\n")));
        EXPECT_TRUE(text.contains(QStringLiteral("\nIcon=kestrove\n")));
    }
}

TEST(DesktopEntry, WrittenWhenAbsentOrStaleAndKeptWhenItStartsAnotherProgram) {
    kestrove::testing::TestPlatform platform;
    // Declared after the platform, so it is destroyed first, while the platform still exists.
    kestrove::testing::ScopedEnvironment environment(session(platform).environment());
    const auto program = makeProgram(platform.root / "build one" / "kestrove");
    const QString programText = QString::fromStdString(program.string());

    EXPECT_EQ(DesktopEntry::installIfNeeded(programText, *platform.paths), DesktopEntry::Outcome::installed);
    EXPECT_EQ(DesktopEntry::entryPath(*platform.paths),
              platform.root / "home/.local/share/applications/kestrove.desktop");
    EXPECT_EQ(DesktopEntry::programOf(read(DesktopEntry::entryPath(*platform.paths))), programText);
    // QFileInfo gives size 0 for a missing file, so this one check catches an absent icon as well
    // as a nearly empty one.
    EXPECT_GT(QFileInfo(QString::fromStdString(DesktopEntry::iconPath(*platform.paths).string())).size(),
              1000);

    // Another existing build keeps its entry: two builds never take turns.
    const auto other = makeProgram(platform.root / "build two" / "kestrove");
    // The first program still exists, so its entry isn't stale. The entry is read again afterwards
    // because the outcome alone wouldn't show that the file was left as it was.
    EXPECT_EQ(DesktopEntry::installIfNeeded(QString::fromStdString(other.string()), *platform.paths),
              DesktopEntry::Outcome::kept);
    EXPECT_EQ(DesktopEntry::programOf(read(DesktopEntry::entryPath(*platform.paths))), programText);

    // An entry whose program is gone is replaced, and a deleted icon comes back.
    std::filesystem::remove(program);
    // Entry and icon are both out of date before the one call below, which has to mend both.
    std::filesystem::remove(DesktopEntry::iconPath(*platform.paths));
    EXPECT_EQ(DesktopEntry::installIfNeeded(QString::fromStdString(other.string()), *platform.paths),
              DesktopEntry::Outcome::installed);
    EXPECT_EQ(DesktopEntry::programOf(read(DesktopEntry::entryPath(*platform.paths))),
              QString::fromStdString(other.string()));
    EXPECT_TRUE(std::filesystem::exists(DesktopEntry::iconPath(*platform.paths)));

    // The user's choice of browser is not touched.
    EXPECT_FALSE(std::filesystem::exists(platform.root / "home/.config/mimeapps.list"));
    // A relative path would mean a different program in each working directory, so it ends in
    // failure rather than in an entry.
    EXPECT_EQ(DesktopEntry::installIfNeeded(QStringLiteral("relative/kestrove"), *platform.paths),
              DesktopEntry::Outcome::failed);
}

// Starting Kestrove never changes which browser opens links: only the user does, through "Make
// Kestrove default" or the desktop's settings, where the launcher still offers it.
TEST(DesktopEntry, AFirstStartLeavesTheBrowserXdgOpenUsesAsItWas) {
    const std::string listed = "[Default Applications]\nx-scheme-handler/http=web.desktop\n"
                               "x-scheme-handler/https=web.desktop\n";
    // Without a list the default has to come from the installed entries, where a new entry for the
    // same schemes could take over; with one, the list names it.
    for (const bool withList : {false, true}) {
        SCOPED_TRACE(withList ? "mimeapps.list names the browser" : "no mimeapps.list");
        kestrove::testing::TestPlatform platform;
        const auto xdg = session(platform);
        kestrove::testing::ScopedEnvironment environment(xdg.environment());
        const auto browser = makeProgram(platform.root / "browser/web");
        xdg.installBrowser(
            "web.desktop", "x-scheme-handler/http;x-scheme-handler/https;text/html;", browser.string());
        const auto list = platform.paths->configHome() / "mimeapps.list";
        if (withList) {
            std::filesystem::create_directories(list.parent_path());
            std::ofstream(list) << listed;
        }
        // A precondition: unless the browser is the default beforehand, finding it there after the
        // install would prove nothing.
        for (const char* type : {"x-scheme-handler/http", "x-scheme-handler/https"})
            ASSERT_EQ(xdg.xdgDefault(type), "web.desktop") << type;

        const auto program = makeProgram(platform.root / "bin/kestrove");
        ASSERT_EQ(DesktopEntry::installIfNeeded(QString::fromStdString(program.string()), *platform.paths),
                  DesktopEntry::Outcome::installed);

        for (const char* type : {"x-scheme-handler/http", "x-scheme-handler/https"})
            EXPECT_EQ(xdg.xdgDefault(type), "web.desktop") << type;
        EXPECT_TRUE(
            read(DesktopEntry::entryPath(*platform.paths))
                .contains(QStringLiteral("\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n")))
            << "still offered as a browser";
        if (withList) {
            // The whole text is compared, so even an added line or a changed order in the user's
            // list would fail.
            EXPECT_EQ(read(list).toStdString(), listed);
        }
    }
}

} // namespace
