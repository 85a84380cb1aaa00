// scripts/install over this build, into a prefix and a home of the test's own.
#include "ChildProcess.h"
#include "Platform/Linux/BrowserBridgeInstall.h"
#include "TestPlatform.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

namespace kestrove {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The extension is installed beside the program, where the installed program looks for it; the host
// is beside the program too.
TEST(InstallScript, PutsTheBrowserExtensionWhereTheInstalledProgramFindsIt) {
    testing::TempDir root;
    const fs::path prefix = root / "prefix";
    const fs::path home = root / "home";
    const fs::path log = root / "install.log";
    const fs::path source = fs::path(KESTROVE_SOURCE_DIR) / "Extensions/BrowserBridge";

    posix_spawn_file_actions_t output;
    posix_spawn_file_actions_init(&output);
    posix_spawn_file_actions_addopen(&output, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&output, STDOUT_FILENO, STDERR_FILENO);
    const pid_t child = testing::spawnChild(
        {"bash", std::string(KESTROVE_SOURCE_DIR) + "/scripts/install", KESTROVE_BUILD_DIR, prefix.string()},
        {"HOME=" + home.string(),
         "XDG_DATA_HOME=" + (home / ".local/share").string(),
         "XDG_CONFIG_HOME=" + (home / ".config").string()},
        &output);
    posix_spawn_file_actions_destroy(&output);
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << contents(log);

    const fs::path installed = prefix / platform::bridge::installedExtension;
    EXPECT_EQ(platform::bridge::extensionFolderFor(prefix / "bin/kestrove-app", KESTROVE_BUILD_DIR, source),
              std::optional<fs::path>(installed));
    for (const auto& entry : fs::recursive_directory_iterator(source)) {
        if (!entry.is_regular_file())
            continue;
        const fs::path copy = installed / entry.path().lexically_relative(source);
        EXPECT_EQ(contents(copy), contents(entry.path())) << copy;
        EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                      fs::perms::others_read)
            << copy;
    }
    EXPECT_EQ(::access((prefix / "bin/kestrove-browser-host").c_str(), X_OK), 0);
}

} // namespace
} // namespace kestrove
