/*
 * Looks for a newer release in a signed JSON feed and presents the result or opens the download
 * page. A timer or a direct call leads to perform, which asks the delegate and starts a worker
 * thread; the worker downloads, verifies and compares, then posts its outcome back to finish. The
 * worker only uses copies, while the checking state is changed outside it, in perform and finish.
 * Callbacks hold a weak pointer to the updater's life, so one that runs after its destruction does
 * nothing.
 */
#include "Platform/Linux/SignedFeedUpdater.h"

#include "Platform/Base64.h"
#include "Platform/UserDefaults.h"
#include "Platform/Workspace.h"

#include "Platform/Linux/CryptoLibrary.h"
#include "Platform/Linux/CurlLibrary.h"
#include "Platform/Linux/CurlTransfer.h"

#include <nlohmann/json.hpp>

namespace kestrove::platform {

namespace {

constexpr const char* errorDomain = "Kestrove.Updater";

// The numbers travel inside UpdaterError, so inserting a name in the middle of a group shifts the
// codes after it.
enum Failure {
    notHttps = 10,
    unreachable,
    tooLarge,
    redirectedToHttp,
    badStatus,
    malformed = 20,
    unsigned_,
    badSignature,
    badRelease,
    missingLibrary = 30,
};

[[noreturn]] void fail(Failure code, const std::string& message) {
    throw UpdaterError(errorDomain, code, message);
}

struct UrlParts {
    std::string scheme;
    std::string host;
};

std::optional<UrlParts> parseURL(const std::string& text) {
    std::unique_ptr<CURLU, decltype(&libcurl::url_cleanup)> url(libcurl::url(), libcurl::url_cleanup);
    if (!url || libcurl::url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    UrlParts parts;
    // A part that the address lacks leaves its field empty; the caller decides whether that
    // matters. Each value is allocated by libcurl and has to go back through its own free.
    for (auto [part, into] :
         {std::pair{CURLUPART_SCHEME, &parts.scheme}, std::pair{CURLUPART_HOST, &parts.host}}) {
        char* value = nullptr;
        if (libcurl::url_get(url.get(), part, &value, 0) == CURLUE_OK && value) {
            *into = value;
        }
        libcurl::free(value);
    }
    return parts;
}

bool isHttpsWithHost(const std::string& text) {
    // The scheme is compared as written: curl would lower-case it.
    if (text.rfind("https://", 0) != 0)
        return false;
    // The prefix alone would accept an address without a host, so the parsed parts are checked as
    // well.
    const auto parts = parseURL(text);
    return parts && parts->scheme == "https" && !parts->host.empty();
}

// Digits separated by single dots: "1.2.10" passes, while "1..2", ".1" and "1.2b" do not.
// compareVersions depends on this, as it ranks components by length and then as text.
bool isVersion(const std::string& text) {
    if (text.empty() || text.front() == '.' || text.back() == '.')
        return false;
    char previous = 0;
    for (char c : text) {
        if (c == '.' ? previous == '.' : (c < '0' || c > '9'))
            return false;
        previous = c;
    }
    return true;
}

using curl_transfer::Transfer;

// A missing key and a value that is no string both give an empty string.
std::string text(const InformationDictionary& information, const char* key) {
    const auto found = information.find(key);
    if (found == information.end())
        return {};
    const auto* value = std::get_if<std::string>(&found->second);
    return value ? *value : std::string();
}

} // namespace

SignedFeedUpdater::SignedFeedUpdater(const InformationDictionary& information,
                                     UpdaterDelegate& delegate,
                                     UpdaterHost host,
                                     Options options)
    : delegate_(delegate), host_(std::move(host)), options_(std::move(options)),
      feedURL_(text(information, UpdaterKeys::feedURL)), version_(text(information, UpdaterKeys::version)) {
    // A key that cannot be decoded leaves an empty key instead of making construction fail.
    publicKey_ =
        base64Decode(text(information, UpdaterKeys::publicKey)).value_or(std::vector<std::uint8_t>());
    // With "0" as its own version, a release such as 0.1 already counts as newer.
    if (version_.empty())
        version_ = "0";
}

// Cancelling comes first so that the join need not wait for a whole download. The join is
// required: destroying a joinable std::thread ends the program.
SignedFeedUpdater::~SignedFeedUpdater() {
    if (cancellation_)
        cancellation_->cancel();
    if (worker_.joinable())
        worker_.join();
}

// A second call returns early, which keeps a single chain of timers. The flag is set before the
// announcement, so the observer hears that checks are possible.
void SignedFeedUpdater::start() {
    if (started_)
        return;
    started_ = true;
    announceCanCheck();
    scheduleNext(options_.firstCheckDelay);
}

bool SignedFeedUpdater::canCheckForUpdates() const {
    return started_ && !checking_;
}

// A new observer hears the current state at once; an empty function removes the old one.
void SignedFeedUpdater::observeCanCheckForUpdates(std::function<void(bool)> observer) {
    observer_ = std::move(observer);
    if (observer_)
        observer_(canCheckForUpdates());
}

// A stored setting wins over the value in memory, which serves when there is no store or nothing
// was stored.
bool SignedFeedUpdater::automaticallyChecksForUpdates() const {
    const auto& defaults = options_.defaults;
    return defaults ? defaults->boolean(automaticChecksKey).value_or(automaticDefault_) : automaticDefault_;
}

void SignedFeedUpdater::setAutomaticallyChecksForUpdates(bool enabled) {
    automaticDefault_ = enabled;
    if (options_.defaults)
        options_.defaults->setBool(automaticChecksKey, enabled);
}

void SignedFeedUpdater::checkForUpdates() {
    perform(UpdateCheck::userInitiated);
}

void SignedFeedUpdater::checkForUpdatesInBackground() {
    perform(UpdateCheck::scheduledInBackground);
}

void SignedFeedUpdater::scheduleNext(std::chrono::milliseconds delay) {
    if (!host_.after)
        return;
    std::weak_ptr<bool> alive = alive_;
    host_.after(delay, [this, alive] {
        // The lock is not held beyond this test, so the host must run the callback on the thread
        // that destroys the updater.
        if (!alive.lock())
            return;
        // The setting is read at each tick and the timer is renewed even when checks are off, so
        // turning them on takes effect at the next tick.
        if (automaticallyChecksForUpdates())
            perform(UpdateCheck::scheduledInBackground);
        scheduleNext(options_.checkInterval);
    });
}

void SignedFeedUpdater::announceCanCheck() {
    if (observer_)
        observer_(canCheckForUpdates());
}

void SignedFeedUpdater::perform(UpdateCheck check) {
    if (!started_ || checking_)
        return;
    try {
        // The delegate refuses by throwing. That happens before any state changes, so a refusal
        // leaves the updater ready for another check.
        delegate_.mayPerform(*this, check);
    } catch (const std::exception& error) {
        UpdateOutcome refused;
        refused.kind = UpdateOutcome::Kind::refused;
        refused.check = check;
        refused.message = error.what();
        finish(std::move(refused));
        return;
    }
    checking_ = true;
    announceCanCheck();
    // Assigning to a std::thread that is still joinable ends the program, so an earlier worker is
    // joined first.
    if (worker_.joinable())
        worker_.join();
    // A fresh object for each check; the thread shares its ownership, so it outlasts the member if
    // need be.
    cancellation_ = std::make_shared<Cancellation>();
    std::weak_ptr<bool> alive = alive_;
    worker_ = std::thread([this,
                           alive,
                           check,
                           post = host_.post,
                           cancellation = cancellation_,
                           url = feedURL_,
                           key = publicKey_,
                           version = version_,
                           limit = options_.maximumFeedBytes,
                           timeout = options_.timeout,
                           loopback = options_.allowPlainHttpForLoopback] {
        UpdateOutcome outcome;
        outcome.check = check;
        try {
            UpdateItem item = verifyFeed(fetchFeed(url, limit, timeout, loopback, cancellation.get()), key);
            // Strictly greater: a feed offering the same or an older version counts as up to date.
            if (compareVersions(item.version, version) > 0) {
                outcome.kind = UpdateOutcome::Kind::updateAvailable;
                outcome.message = "Version " + item.version + " is available.";
                outcome.item = std::move(item);
            } else {
                outcome.kind = UpdateOutcome::Kind::upToDate;
                outcome.message = "Version " + version + " is the newest version.";
            }
        } catch (const CancelledError&) {
            // The destructor cancels and then waits for this thread, so no outcome is posted.
            return;
        } catch (const std::exception& error) {
            // An exception leaving a thread function would end the program, so every standard one
            // becomes a failed outcome here.
            outcome.kind = UpdateOutcome::Kind::failed;
            outcome.message = error.what();
        }
        if (post) {
            post([this, alive, outcome = std::move(outcome)]() mutable {
                if (alive.lock())
                    finish(std::move(outcome));
            });
        }
    });
}

void SignedFeedUpdater::finish(UpdateOutcome outcome) {
    // A refused check set no flag and started no worker, so there is nothing to undo.
    if (outcome.kind != UpdateOutcome::Kind::refused) {
        // Posting is the worker's last step, so this join is short.
        if (worker_.joinable())
            worker_.join();
        // Cleared before the outcome is presented, so the presenter can start another check right
        // away.
        checking_ = false;
        announceCanCheck();
    }
    // A presenter receives every outcome. Without one, only an available update has an effect, and
    // failures pass silently.
    if (options_.present) {
        options_.present(outcome);
    } else if (outcome.kind == UpdateOutcome::Kind::updateAvailable && outcome.item) {
        if (options_.workspace)
            options_.workspace->openURL(outcome.item->downloadPage);
    }
}

// The "release" value is itself JSON held in a string, and the signature covers exactly those
// characters. The text is therefore verified as received and parsed only afterwards; fields of the
// outer document other than these two are ignored.
UpdateItem SignedFeedUpdater::verifyFeed(const std::string& feed,
                                         const std::vector<std::uint8_t>& publicKey) {
    // The last argument turns off exceptions: text that is no JSON comes back as a discarded
    // value.
    const nlohmann::json document = nlohmann::json::parse(feed, nullptr, false);
    if (document.is_discarded() || !document.is_object() || !document.contains("release") ||
        !document["release"].is_string()) {
        fail(malformed, "The update feed is not a signed release description.");
    }
    const auto signature = document.find("signature");
    if (signature == document.end() || !signature->is_string() ||
        signature->get_ref<const std::string&>().empty()) {
        fail(unsigned_, "The update feed is not signed.");
    }
    const std::string& release = document["release"].get_ref<const std::string&>();
    const auto signatureBytes = base64Decode(signature->get_ref<const std::string&>());
    // Tested separately so that a missing library is not reported as a wrong signature.
    if (!libcrypto::loaded()) {
        fail(missingLibrary,
             std::string("The update feed’s signature could not be checked: ") + libcrypto::missing + ".");
    }
    if (!signatureBytes || !libcrypto::verifyEd25519(release, *signatureBytes, publicKey)) {
        fail(badSignature, "The update feed’s signature does not match this build’s release key.");
    }
    const nlohmann::json described = nlohmann::json::parse(release, nullptr, false);
    UpdateItem item;
    if (described.is_object() && described.contains("version") && described["version"].is_string() &&
        described.contains("downloadPage") && described["downloadPage"].is_string()) {
        item.version = described["version"].get<std::string>();
        item.downloadPage = described["downloadPage"].get<std::string>();
    }
    // Missing or mistyped fields left the item empty, and empty strings fail these tests, so one
    // error covers them all.
    if (!isVersion(item.version) || !isHttpsWithHost(item.downloadPage)) {
        fail(badRelease, "The signed release names no version or no https download page.");
    }
    return item;
}

// Components are compared without converting them to numbers, so their length cannot overflow.
// Leading zeros go, the longer text wins, and equal lengths compare as text: "1.10" beats "1.9"
// because "10" is longer than "9". A missing component equals zero, so "1.0" and "1" are equal.
int SignedFeedUpdater::compareVersions(const std::string& a, const std::string& b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() || j < b.size()) {
        auto component = [](const std::string& text, std::size_t& at) {
            const std::size_t end = std::min(text.find('.', at), text.size());
            std::string digits = at < text.size() ? text.substr(at, end - at) : std::string();
            // May step past the end of the text; the next round then yields an empty component.
            at = end + 1;
            const std::size_t first = digits.find_first_not_of('0');
            return first == std::string::npos ? std::string() : digits.substr(first);
        };
        const std::string x = component(a, i);
        const std::string y = component(b, j);
        if (x.size() != y.size())
            return x.size() < y.size() ? -1 : 1;
        if (const int order = x.compare(y))
            return order < 0 ? -1 : 1;
    }
    return 0;
}

std::string SignedFeedUpdater::fetchFeed(const std::string& url,
                                         std::size_t maximumBytes,
                                         std::chrono::milliseconds timeout,
                                         bool allowPlainHttpForLoopback,
                                         const Cancellation* cancellation) {
    // Its addresses are read with libcurl too: without it every address would look wrong.
    if (!libcurl::loaded())
        fail(missingLibrary, std::string("The update feed could not be checked: ") + libcurl::missing + ".");
    const auto parts = parseURL(url);
    const bool loopback =
        parts && (parts->host == "127.0.0.1" || parts->host == "localhost" || parts->host == "[::1]");
    // Plain http needs all three: the option, a loopback host and the literal prefix.
    const bool plainAllowed = allowPlainHttpForLoopback && loopback && url.rfind("http://", 0) == 0;
    if (!isHttpsWithHost(url) && !plainAllowed)
        fail(notHttps, "The update feed address is not https.");
    if (cancellation && cancellation->isCancelled())
        throw CancelledError();

    std::unique_ptr<CURL, decltype(&libcurl::easy_cleanup)> curl(libcurl::easy_init(), libcurl::easy_cleanup);
    if (!curl)
        fail(unreachable, "Could not start the update check.");
    Transfer transfer;
    transfer.cancellation = cancellation;
    transfer.limit = maximumBytes;

    CURL* handle = curl.get();
    libcurl::easy_setopt(handle, CURLOPT_URL, url.c_str());
    libcurl::easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    // This governs the first request only. Redirects have their own list below, which holds https
    // alone even after a plain loopback start.
    libcurl::easy_setopt(handle, CURLOPT_PROTOCOLS_STR, plainAllowed ? "http,https" : "https");
    libcurl::easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    libcurl::easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
    libcurl::easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    libcurl::easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    libcurl::easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals for timeouts, which does not suit a transfer running on a
    // worker thread.
    libcurl::easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    libcurl::easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    libcurl::easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maximumBytes));
    curl_transfer::attach(handle, transfer);

    const CURLcode code = libcurl::easy_perform(handle);
    if (code == CURLE_ABORTED_BY_CALLBACK)
        throw CancelledError();
    // Either limit may trip first, libcurl's or the transfer's own. Both are tested before the
    // general error, so the size gets its own message. The figure is rounded down: 1536 bytes read
    // as 1 KB.
    if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        fail(tooLarge, "The update feed is larger than " + std::to_string(maximumBytes / 1024) + " KB.");
    }
    // Only a redirect can bring a scheme other than the one checked above.
    if (code == CURLE_UNSUPPORTED_PROTOCOL) {
        fail(redirectedToHttp, "The update feed redirected to an address that is not https.");
    }
    if (code != CURLE_OK)
        fail(unreachable,
             std::string("Could not reach the update feed: ") + libcurl::easy_strerror(code) + ".");
    long status = 0;
    libcurl::easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    // libcurl reports success for an answer such as 404 too, so the status has to be tested
    // separately.
    if (status != 200)
        fail(badStatus, "The update feed answered with HTTP status " + std::to_string(status) + ".");
    // A member of a local object is not moved by itself on return; without the move the body would
    // be copied.
    return std::move(transfer.body);
}

// The options are captured by value, so the factory can outlive the caller's object, and each
// updater gets a copy.
UpdaterFactory SignedFeedUpdater::factory(Options options) {
    return [options](const InformationDictionary& information, UpdaterDelegate& delegate, UpdaterHost host) {
        return std::make_unique<SignedFeedUpdater>(information, delegate, std::move(host), options);
    };
}

} // namespace kestrove::platform
