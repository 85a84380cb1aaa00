#include "HeadlessSway.h"
#include "KestroveCore/ArchiveStore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <ostream>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using kestrove::testing::HeadlessSway;
namespace fs = std::filesystem;

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 60s) {
    return kestrove::testing::waitFor(done, limit);
}

std::string contents(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A process's peak resident memory so far, in KiB; -1 when it cannot be read.
long peakMemoryKiB(pid_t process) {
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

struct Drawing {
    const char* platform; // Qt's platform plugin
    const char* window;   // how the compositor knows the program's window: app id, or X11 class
};

void PrintTo(const Drawing& drawing, std::ostream* out) {
    *out << drawing.platform;
}

class KestroveUnderSway : public ::testing::TestWithParam<Drawing> {};

// The whole program as a user runs it in a sway session, drawn natively on Wayland or through
// Xwayland, with no tray: it opens its main window, and its focus rows follow the compositor's focus
// from window to window, its own window included. Then a link copied in one program, with a third in
// front, is what the clipboard command offers in the picker, centred on the output.
TEST_P(KestroveUnderSway, RecordsEachApplicationInFrontAndOffersTheCopiedLink) {
    const Drawing drawing = GetParam();
    HeadlessSway sway(std::string(drawing.platform) == "xcb");
    if (!sway.installed())
        GTEST_SKIP() << sway.reason();
    ASSERT_TRUE(sway.ok()) << sway.reason();
    for (const char* tool : {"foot", "wtype", "sqlite3", "wl-copy"}) {
        if (sway.run({"which", tool}).output.empty())
            GTEST_SKIP() << tool << " is not installed";
    }

    // A user who has finished setting up: an archive already marked so.
    const fs::path home = sway.folder() / "home", data = sway.folder() / "data",
                   config = sway.folder() / "config.d";
    for (const auto& folder : {home, data / "Kestrove", config})
        fs::create_directories(folder);
    const fs::path archive = data / "Kestrove" / "kestrove.db";
    {
        kestrove::ArchiveStore store(archive);
        store.metaSet("onboarded", "1");
    }
    sway.giveToUser(sway.folder());

    const fs::path log = sway.folder() / "kestrove.log";
    const std::vector<std::string> user{"HOME=" + home.string(),
                                        "XDG_DATA_HOME=" + data.string(),
                                        "XDG_CONFIG_HOME=" + config.string(),
                                        "QT_QPA_PLATFORM=" + std::string(drawing.platform),
                                        "TZ=UTC"};
    const pid_t program = sway.start({KESTROVE_PROGRAM}, user, log);
    ASSERT_TRUE(program);
    // No tray host here: the main window is the way in; it comes up by itself and takes the focus.
    ASSERT_TRUE(waitUntil([&] { return sway.focused(drawing.window).value_or(false); }))
        << "no focused main window\n"
        << contents(log);

    for (const char* appId : {"foot", "firefox-esr"}) {
        ASSERT_TRUE(sway.start({"foot", "--app-id=" + std::string(appId), "sleep", "600"}));
        ASSERT_TRUE(waitUntil([&] { return sway.focused(appId).has_value(); })) << appId << " never showed";
    }

    // The latest focus row: application and active seconds.
    auto latest = [&]() -> std::pair<std::string, double> {
        const auto row = sway.run({"sqlite3",
                                   "-readonly",
                                   "-separator",
                                   "|",
                                   archive.string(),
                                   "SELECT app, active_s FROM focus ORDER BY id DESC LIMIT 1"});
        const auto bar = row.output.find('|');
        if (row.status != 0 || bar == std::string::npos)
            return {};
        return {row.output.substr(0, bar), std::atof(row.output.c_str() + bar + 1)};
    };
    const struct {
        std::string window;
        std::string app;
    } turns[] = {
        {"foot", "foot"}, {"firefox-esr", "Firefox"}, {drawing.window, drawing.window}, {"foot", "foot"}};
    for (const auto& turn : turns) {
        ASSERT_TRUE(sway.focus(turn.window));
        // A key now and then keeps the user from going idle.
        ASSERT_TRUE(waitUntil([&] {
            sway.run({"wtype", "-k", "Shift_L"});
            const auto [app, active] = latest();
            return app == turn.app && active > 0;
        })) << turn.app
            << " never recorded with active time; latest row: " << latest().first << "\n"
            << contents(log);
    }

    // Active time went to these three only: never to a nameless or unknown application.
    const auto others =
        sway.run({"sqlite3",
                  "-readonly",
                  archive.string(),
                  "SELECT app FROM focus WHERE active_s > 0 AND app NOT IN ('foot', 'Firefox', '" +
                      std::string(drawing.window) + "')"});
    EXPECT_EQ(others.status, 0);
    EXPECT_EQ(others.output, "");

    const std::string link = "https://example.org/copied?from=wl-copy";
    ASSERT_TRUE(sway.start({"wl-copy", "--foreground", link}));
    ASSERT_TRUE(waitUntil([&] { return sway.run({"wl-paste", "--no-newline"}).output == link; }));
    ASSERT_TRUE(sway.focus("foot"));
    ASSERT_TRUE(waitUntil([&] { return sway.focused("foot").value_or(false); }));
    ASSERT_EQ(sway.run({KESTROVE_PROGRAM, "--open-clipboard-link"}, user).status, 0);
    std::optional<HeadlessSway::Window> picker;
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& window : sway.windows()) {
            if (window.title == link + " \u2014 Kestrove")
                picker = window;
        }
        return picker.has_value();
    })) << "no picker for the copied link\n"
        << contents(log);
    const auto output = sway.outputSize();
    ASSERT_TRUE(output);
    EXPECT_NEAR(picker->x + picker->width / 2, output->first / 2, 2);
    EXPECT_NEAR(picker->y + picker->height / 2, output->second / 2, 2);

    // 50 MB copied, beginning as a link, while the program's own window has the focus: no link, and
    // the program goes on at once, offering the next copied link, its memory where it was.
    ASSERT_TRUE(sway.focus(drawing.window));
    ASSERT_TRUE(waitUntil([&] { return sway.focused(drawing.window).value_or(false); }));
    const long before = peakMemoryKiB(program);
    ASSERT_GT(before, 0) << "the program's memory cannot be read";
    ASSERT_TRUE(sway.start({"sh",
                            "-c",
                            "{ printf https://example.org/huge; head -c 52428800 /dev/zero | tr '\\0' a; } | "
                            "wl-copy --foreground"}));
    ASSERT_TRUE(waitUntil([&] {
        return sway.run({"sh", "-c", "wl-paste --no-newline | head -c 27"}).output ==
               "https://example.org/hugeaaa";
    }));
    ASSERT_EQ(sway.run({KESTROVE_PROGRAM, "--open-clipboard-link"}, user).status, 0);
    const std::string next = "https://example.org/copied?after=huge";
    ASSERT_TRUE(sway.start({"wl-copy", "--foreground", next}));
    ASSERT_TRUE(waitUntil([&] { return sway.run({"wl-paste", "--no-newline"}).output == next; }));
    auto offered = [&] {
        for (const auto& window : sway.windows()) {
            if (window.title == next + " \u2014 Kestrove")
                return true;
        }
        return false;
    };
    // A press while the huge text is still being read is answered by that read, as a second press of
    // the key would be: pressed again until the picker comes.
    EXPECT_TRUE(waitUntil([&] {
        return sway.run({KESTROVE_PROGRAM, "--open-clipboard-link"}, user).status == 0 &&
               waitUntil(offered, 5s);
    })) << "no picker for the link copied after the huge text\n"
        << contents(log);
    const long grown = peakMemoryKiB(program) - before;
    EXPECT_LT(grown, 32 * 1024) << "the program grew by " << grown << " KiB";
    std::cout << "the program's peak memory grew by " << grown << " KiB after a 50 MB copy\n";
}

INSTANTIATE_TEST_SUITE_P(Drawn,
                         KestroveUnderSway,
                         ::testing::Values(Drawing{"wayland", "kestrove"}, Drawing{"xcb", "Kestrove"}),
                         [](const auto& info) { return std::string(info.param.platform); });

} // namespace
