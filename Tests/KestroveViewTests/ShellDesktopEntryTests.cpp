/*
 * Tests how DesktopEntry writes the file that lets a desktop start the program. One test turns
 * program paths into entry text and back again; the other installs into TestPlatform's folder,
 * where two fake builds compete for a single entry. Its steps build on each other, since each
 * outcome depends on the files the previous steps left on disk.
 */
#include "Shell/DesktopEntry.h"
#include "TestPlatform.h"

#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace kestrove;

namespace {

// A file that cannot be opened reads as a null QString, which compares equal to the text of an
// empty file.
QString read(const std::filesystem::path& path) {
    QFile file(QString::fromStdString(path.string()));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

std::filesystem::path makeProgram(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // permissions are set.
    std::ofstream(path) << "#!/bin/sh\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

TEST(DesktopEntry, ExecNamesTheProgramWhateverItsPathHolds) {
    // Spaces, quotes, dollar signs and backslashes need quoting in an Exec line, and a percent
    // sign would start a field code. Each path must survive the round trip unchanged.
    const QString paths[] = {
        "/usr/local/bin/kestrove",
        "/home/a b/My \"Apps\"/kestrove",
        "/opt/100%/$HOME/back\\slash/kestrove",
    };
    for (const QString& program : paths) {
        SCOPED_TRACE(program.toStdString());
        const QString text = DesktopEntry::text(program);
        EXPECT_EQ(DesktopEntry::programOf(text), program);
        // The newline in the pattern pins the URL placeholder to the end of its line.
        EXPECT_TRUE(text.contains(QStringLiteral(" %u\n")));
        EXPECT_TRUE(text.contains(QStringLiteral("MimeType=x-scheme-handler/http;x-scheme-handler/https;\n")));
        EXPECT_TRUE(text.contains(QStringLiteral("\nIcon=kestrove\n")));
    }
}

TEST(DesktopEntry, WrittenWhenAbsentOrStaleAndKeptWhenItStartsAnotherProgram) {
    kestrove::testing::TestPlatform platform;
    // The space in the folder name carries the quoting through to a file on disk.
    const auto program = makeProgram(platform.root / "build one" / "kestrove");
    const QString programText = QString::fromStdString(program.string());

    EXPECT_EQ(DesktopEntry::installIfNeeded(programText), DesktopEntry::Outcome::installed);
    EXPECT_EQ(DesktopEntry::entryPath(), platform.root / "home/.local/share/applications/kestrove.desktop");
    EXPECT_EQ(DesktopEntry::programOf(read(DesktopEntry::entryPath())), programText);
    EXPECT_GT(QFileInfo(QString::fromStdString(DesktopEntry::iconPath().string())).size(), 1000);

    // Another existing build keeps its entry: two builds never take turns.
    const auto other = makeProgram(platform.root / "build two" / "kestrove");
    // The first program still exists at this point, and that is what keeps its entry in place.
    EXPECT_EQ(DesktopEntry::installIfNeeded(QString::fromStdString(other.string())),
              DesktopEntry::Outcome::kept);
    EXPECT_EQ(DesktopEntry::programOf(read(DesktopEntry::entryPath())), programText);

    // An entry whose program is gone is replaced, and a deleted icon comes back.
    std::filesystem::remove(program);
    // Program and icon go together, so a single install has to renew both the entry and the icon.
    std::filesystem::remove(DesktopEntry::iconPath());
    EXPECT_EQ(DesktopEntry::installIfNeeded(QString::fromStdString(other.string())),
              DesktopEntry::Outcome::installed);
    EXPECT_EQ(DesktopEntry::programOf(read(DesktopEntry::entryPath())), QString::fromStdString(other.string()));
    EXPECT_TRUE(std::filesystem::exists(DesktopEntry::iconPath()));

    // The user's choice of browser is not touched.
    EXPECT_FALSE(std::filesystem::exists(platform.root / "home/.config/mimeapps.list"));
    EXPECT_EQ(DesktopEntry::installIfNeeded(QStringLiteral("relative/kestrove")), DesktopEntry::Outcome::failed);
}

} // namespace
