// The whole bridge with the real browser: headless Chromium with the extension loaded and the host
// registered in a temporary profile, driven through the Linux scripting layer with the scripts the
// core sends. Skipped when Chromium is not installed.
#include "KestroveCore/BrowserOpener.h"
#include "KestroveCore/FocusWatcher.h"
#include "KestroveCore/TabInventory.h"
#include "PageServer.h"
#include "Platform/Linux/BrowserBridge.h"
#include "Platform/Linux/BrowserBridgeInstall.h"
#include "Platform/Linux/LinuxScripting.h"
#include "Platform/Services.h"
#include "TestPlatform.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kestrove {
namespace {

using testing::chromiumBinary;
using testing::eventually;
using testing::PageServer;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// One HTTP request to the browser's DevTools endpoint; the reply's status line.
std::string devTools(int port, const std::string& method, const std::string& target) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return {};
    }
    const std::string request =
        method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    [[maybe_unused]] auto written = ::write(fd, request.data(), request.size());
    std::string reply;
    char buffer[4096];
    pollfd p{fd, POLLIN, 0};
    // Only the status line is wanted; the endpoint may keep the connection open after it.
    while (reply.find("\r\n") == std::string::npos && ::poll(&p, 1, 5000) == 1) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return reply.substr(0, reply.find("\r\n"));
}

class Chromium {
public:
    Chromium(const testing::TempDir& folder, const std::string& firstPage) {
        const std::string profile = (folder / "profile").string();
        const std::string log = (folder / "chromium.log").string();
        const std::string runtime = folder.path().string();
        pid_ = ::fork();
        if (pid_ == 0) {
            int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
            ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            ::setenv("HOME", runtime.c_str(), 1);
            const std::string userData = "--user-data-dir=" + profile;
            const std::string load = std::string("--load-extension=") + KESTROVE_EXTENSION_DIR;
            const std::string only = std::string("--disable-extensions-except=") + KESTROVE_EXTENSION_DIR;
            const std::string binary = chromiumBinary();
            const char* argv[] = {binary.c_str(),
                                  "--headless=new",
                                  "--no-sandbox",
                                  "--disable-gpu",
                                  "--no-first-run",
                                  "--remote-debugging-port=0",
                                  userData.c_str(),
                                  load.c_str(),
                                  only.c_str(),
                                  firstPage.c_str(),
                                  nullptr};
            ::execv(argv[0], const_cast<char**>(argv));
            ::_exit(127);
        }
    }
    ~Chromium() {
        ::kill(pid_, SIGTERM);
        const auto deadline = Clock::now() + 10s;
        while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// The last listing's reply or error, for a failure's message.
std::string lastListing;

std::vector<BrowserTab> listTabs(platform::LinuxScripting& scripting) {
    auto reply = scripting.ask(platform::BrowserRequest::tabList(
        "org.chromium.Chromium", *TabInventory::listScript(BrowserKind::chromium)));
    lastListing = reply.ok ? std::to_string(reply.tabs.size()) + " tabs"
                           : std::to_string(reply.errorNumber) + " " + reply.errorMessage;
    for (const auto& tab : reply.tabs)
        lastListing += "\n" + tab.url + " " + tab.title;
    return reply.ok ? TabInventory::tabs(reply.tabs, BrowserKind::chromium) : std::vector<BrowserTab>{};
}

// The active tab's URL and title, joined by a unit separator.
std::string activeTab(platform::LinuxScripting& scripting) {
    auto reply = scripting.ask(platform::BrowserRequest::frontTab(
        "org.chromium.Chromium", *FocusWatcher::tabScript("org.chromium.Chromium")));
    return reply.url + "\x1f" + reply.title;
}

TEST(ChromiumEndToEnd, TheScriptsReadAndActOnTheRealBrowsersTabs) {
    if (::access(chromiumBinary().c_str(), X_OK) != 0)
        GTEST_SKIP() << "Chromium is not installed at " << chromiumBinary();
    const auto started = Clock::now();

    testing::TempDir folder;
    ASSERT_TRUE(platform::bridge::installHostManifest(folder / "profile", KESTROVE_BROWSER_HOST));
    auto bridge = std::make_shared<platform::BrowserBridge>(folder / "kestrove-browser-bridge");
    ASSERT_TRUE(bridge->listen());
    // Bounds are generous: the machine may be running many tests at once, and a condition that holds
    // ends the wait at once.
    platform::LinuxScripting scripting(bridge, 30s);
    platform::Services services;
    services.scripting = std::shared_ptr<platform::LinuxScripting>(&scripting, [](auto*) {});

    PageServer pages;
    Chromium chromium(folder, pages.url("/one"));
    const std::string log = (folder / "chromium.log").string();
    auto logText = [&] {
        std::ifstream in(log);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    ASSERT_TRUE(bridge->connected("org.chromium.Chromium", 120s)) << logText();
    EXPECT_EQ(scripting.automationPermission(chromium.pid(), false), 0);
    EXPECT_TRUE(eventually([&] { return activeTab(scripting) == pages.url("/one") + "\x1fPage One"; }, 90s))
        << activeTab(scripting) << logText();

    // The second tab comes through the DevTools endpoint: headless takes one page on its command line.
    std::string port;
    ASSERT_TRUE(eventually(
        [&] {
            std::ifstream in(folder / "profile/DevToolsActivePort");
            return static_cast<bool>(std::getline(in, port)) && !port.empty();
        },
        90s));
    ASSERT_EQ(devTools(std::stoi(port), "PUT", "/json/new?" + pages.url("/two")), "HTTP/1.1 200 OK");

    std::vector<BrowserTab> tabs;
    ASSERT_TRUE(eventually(
        [&] {
            tabs = listTabs(scripting);
            return tabs.size() == 2 && tabs[1].title == "Page Two";
        },
        90s))
        << lastListing;
    EXPECT_EQ(tabs[0], (BrowserTab{BrowserKind::chromium, 1, 1, pages.url("/one"), "Page One"}));
    EXPECT_EQ(tabs[1], (BrowserTab{BrowserKind::chromium, 1, 2, pages.url("/two"), "Page Two"}));

    // Focus makes each tab the active one in turn, as the watcher and the link picker then see.
    EXPECT_EQ(TabInventory::focus(services, tabs[0]), TabSourceState::withTabs({}));
    EXPECT_TRUE(eventually([&] { return activeTab(scripting) == pages.url("/one") + "\x1fPage One"; }, 90s));
    EXPECT_EQ(TabInventory::focus(services, tabs[1]), TabSourceState::withTabs({}));
    EXPECT_TRUE(eventually([&] { return activeTab(scripting) == pages.url("/two") + "\x1fPage Two"; }, 90s));
    EXPECT_EQ(scripting
                  .ask(platform::BrowserRequest::frontURL("org.chromium.Chromium",
                                                          *FrontmostTab::tabScript(BrowserKind::chromium)))
                  .url,
              pages.url("/two"));

    EXPECT_EQ(TabInventory::close(services, tabs[1]), TabSourceState::withTabs({}));
    EXPECT_TRUE(eventually([&] { return listTabs(scripting).size() == 1; }, 90s));
    EXPECT_EQ(listTabs(scripting).at(0).url, pages.url("/one"));
    EXPECT_EQ(TabInventory::close(services, {BrowserKind::chromium, 1, 5, "", ""}),
              TabSourceState::failed("Invalid index."));

    std::cout << "[ browser ] Chromium end to end took "
              << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count()
              << " ms\n";
}

} // namespace
} // namespace kestrove
