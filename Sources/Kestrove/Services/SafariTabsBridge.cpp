/*
 * Asks the Safari extension for its tabs, or to close or focus one, and waits for the answer as a
 * file in a shared container. Each request gets a fresh id, which is sent with the message and
 * must come back in the answer; anything else found there is treated as no answer yet. Inventory
 * answers share one file name, while each action has a file named after its id. The reader removes
 * an answer it accepts, and results of abandoned actions are swept before a later action is sent.
 * Failures come back as tab source states.
 */
#include "Kestrove/Services/SafariTabsBridge.h"

#include "KestroveCore/BrowserKind.h"
#include "KestroveCore/SafariTabWire.h"
#include "KestroveCore/URLParts.h"
#include "Platform/Clock.h"
#include "Platform/SafariExtensions.h"
#include "Platform/Workspace.h"

#include <QUuid>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrove {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::system_clock;

void monotonicSleep(std::chrono::milliseconds duration) {
    // timespec wants whole seconds and the rest in nanoseconds: 75 ms becomes 0 s and 75,000,000
    // ns.
    timespec remaining{static_cast<time_t>(duration.count() / 1000),
                       static_cast<long>(duration.count() % 1000) * 1'000'000};
    // An interrupted wait simply goes on for what is left.
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &remaining, &remaining) == EINTR) {
    }
}

std::string newRequestID() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

// The whole file when it is a regular file (not a link) of at most `limit` bytes that stopped
// growing; none otherwise. What is read may still be half-written: decoding decides.
std::optional<std::string> readAnswer(const fs::path& path, std::size_t limit) {
    // O_NOFOLLOW makes the open fail on a symbolic link, and O_NONBLOCK keeps a named pipe without
    // a writer from blocking it. The type is then checked on the open descriptor, so a swap of the
    // path in between does not matter.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> result;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0 &&
        static_cast<std::uint64_t>(info.st_size) <= limit) {
        const auto size = static_cast<std::size_t>(info.st_size);
        // The extra byte detects growth: for a file of 100 bytes up to 101 are read, and getting
        // all 101 means it grew after fstat, so the result is dropped. The caller's next poll
        // tries again.
        std::string bytes(size + 1, '\0');
        std::size_t total = 0;
        bool failed = false;
        while (total < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + total, bytes.size() - total);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                failed = true;
            if (n <= 0)
                break;
            total += static_cast<std::size_t>(n);
        }
        if (!failed && total <= size) {
            // Fewer bytes than fstat reported are accepted, and the string is cut to what was
            // read.
            bytes.resize(total);
            result = std::move(bytes);
        }
    }
    ::close(fd);
    return result;
}

// Errors are ignored, since a file that is already gone or cannot be removed must not change the
// outcome of the request.
void removeAnswer(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

bool isWebScheme(const std::string& url) {
    auto parts = parseURL(url);
    if (!parts || parts->scheme.empty())
        return false;
    std::string scheme = parts->scheme;
    // Only ASCII letters are lowered, independent of the locale, so "HTTPS" matches.
    for (char& c : scheme) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return scheme == "http" || scheme == "https";
}

// Window and index count from 1; entries below that or with a scheme other than http or https are
// dropped. If none is left, the answer is "no windows", even when the snapshot did list tabs.
TabSourceState tabsOf(const SafariTabSnapshot& snapshot) {
    std::vector<BrowserTab> tabs;
    for (const auto& entry : snapshot.tabs) {
        if (entry.window < 1 || entry.index < 1 || !isWebScheme(entry.url))
            continue;
        tabs.push_back(BrowserTab{BrowserKind::safari, entry.window, entry.index, entry.url, entry.title});
    }
    if (tabs.empty())
        return TabSourceState::noWindows();
    return TabSourceState::withTabs(std::move(tabs));
}

} // namespace

SafariTabsBridge::SafariTabsBridge(Parts parts) : parts_(std::move(parts)) {}

void SafariTabsBridge::pause() const {
    if (parts_.pause) {
        parts_.pause(answerWait);
    } else {
        monotonicSleep(answerWait);
    }
}

std::chrono::system_clock::time_point SafariTabsBridge::now() const {
    return parts_.clock ? parts_.clock->now() : Clock::now();
}

std::optional<fs::path> SafariTabsBridge::container() const {
    if (!parts_.extensions)
        return std::nullopt;
    try {
        // An exception from the platform is turned into "no container", so callers have one
        // failure to handle.
        return parts_.extensions->containerURL(SafariTabWire::groupID);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Whether Safari accepted the message.
bool SafariTabsBridge::dispatch(const std::string& name, const nlohmann::json& userInfo) const {
    if (!parts_.extensions)
        return false;
    try {
        // dispatchMessage returns a value only on failure, so an empty result means accepted.
        return !parts_.extensions->dispatchMessage(name, extensionID(), userInfo).has_value();
    } catch (const std::exception&) {
        return false;
    }
}

// The distance counts in both directions, because the capture time may lie slightly ahead of this
// clock. 4 s ahead or behind is fresh; exactly 10 s is not.
bool SafariTabsBridge::isFresh(Clock::time_point capturedAt) const {
    const auto current = now();
    const auto age = capturedAt > current ? capturedAt - current : current - capturedAt;
    return age < snapshotFreshness;
}

// Removes action results nobody will read any more: those of requests that gave up long ago.
void SafariTabsBridge::sweepStaleActionResults(const fs::path& folder) const {
    // The error-code forms keep a missing or unreadable folder from throwing: the sweep just ends,
    // and the action goes on.
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
        return;
    const auto cutoff = now() - staleActionResultAge;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return;
        const fs::path path = it->path();
        // The prefix keeps the sweep away from the inventory snapshot and other files in the
        // container.
        if (!path.filename().string().starts_with("safari-tab-action-"))
            continue;
        // If lstat fails, this earliest time stays and the entry counts as stale.
        Clock::time_point modified = Clock::time_point::min();
        struct stat info {};
        // lstat dates a link itself rather than its target, and the link is also what removal
        // deletes.
        if (::lstat(path.c_str(), &info) == 0) {
            modified = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
                std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
        }
        if (modified < cutoff)
            removeAnswer(path);
    }
}

std::string SafariTabsBridge::extensionID(std::string_view bundleIdentifier) {
    return SafariTabWire::extensionID(bundleIdentifier.empty() ? SafariTabWire::defaultHostBundleID
                                                               : bundleIdentifier);
}

// Checks run from cheapest reason to fail to the actual request: Safari running, extension
// enabled, container present. Only then is a message sent and the file polled.
TabSourceState SafariTabsBridge::inventory() const {
    if (!parts_.workspace ||
        parts_.workspace->runningApplications(browser_kind::bundleIdentifier(BrowserKind::safari)).empty()) {
        return TabSourceState::notRunning();
    }
    std::optional<bool> enabled;
    if (parts_.extensions) {
        try {
            enabled = parts_.extensions->extensionEnabled(extensionID());
        } catch (const std::exception&) {
            enabled.reset();
        }
    }
    // An unknown state, from a missing service or an exception, counts the same as disabled: only
    // a definite true goes on.
    if (enabled != true)
        return TabSourceState::needsConsent();

    auto folder = container();
    if (!folder)
        return TabSourceState::failed("Safari tab sharing is unavailable");
    const fs::path file = *folder / std::string(SafariTabWire::fileName);

    const std::string id = newRequestID();
    if (!dispatch("inventory", {{"requestID", id}})) {
        return TabSourceState::failed("Safari extension did not accept the request");
    }
    // 40 reads with a 75 ms pause after each miss give about 3 s. A half-written file fails to
    // decode and is simply read again on the next round.
    for (int read = 0; read < answerReads; ++read) {
        if (auto text = readAnswer(file, snapshotByteLimit)) {
            auto snapshot = SafariTabWire::decodeSnapshot(*text);
            // Another request's snapshot stays for its owner.
            if (snapshot && snapshot->requestID == id && isFresh(snapshot->capturedAt)) {
                removeAnswer(file);
                return tabsOf(*snapshot);
            }
        }
        pause();
    }
    return TabSourceState::failed("Safari did not return tabs \u2014 check its extension access");
}

// Success is an empty tab list, not the remaining tabs; a caller wanting those has to ask
// inventory() again.
TabSourceState SafariTabsBridge::operate(std::string_view action, const BrowserTab& tab) const {
    if (tab.browser != BrowserKind::safari || (action != "close" && action != "focus")) {
        return TabSourceState::unsupported();
    }
    const std::string id = newRequestID();
    auto folder = container();
    auto fileName = SafariTabWire::actionFileName(id);
    if (!folder || !fileName)
        return TabSourceState::failed("Safari tab sharing is unavailable");
    const fs::path file = *folder / *fileName;

    // Runs before the dispatch, so this request's own answer is not yet there to be swept.
    sweepStaleActionResults(*folder);

    // The URL travels with the position, so the extension can tell whether that place still holds
    // the expected tab.
    const nlohmann::json userInfo = {
        {"window", tab.window}, {"index", tab.index}, {"url", tab.url}, {"requestID", id}};
    if (!dispatch(std::string(action), userInfo)) {
        return TabSourceState::failed("Safari extension did not accept the action");
    }
    for (int read = 0; read < answerReads; ++read) {
        if (auto text = readAnswer(file, actionResultByteLimit)) {
            auto result = SafariTabWire::decodeActionResult(*text);
            // A matching id settles the request either way: a refusal is final and is not polled
            // further.
            if (result && result->requestID == id) {
                removeAnswer(file);
                if (result->applied)
                    return TabSourceState::withTabs({});
                return TabSourceState::failed("Safari tab changed or is private; no action taken");
            }
        }
        pause();
    }
    // A late answer stays until a later sweep removes it.
    return TabSourceState::failed("Safari did not confirm the tab action");
}

void SafariTabsBridge::openExtensionPreferences() const {
    if (parts_.extensions)
        parts_.extensions->showPreferencesForExtension(extensionID());
}

} // namespace kestrove
