#include "KestroveCore/BrowserAccess.h"

#include "KestroveCore/BrowserDiscovery.h"
#include "KestroveCore/DesktopWording.h"
#include "Platform/Bookmarks.h"
#include "Platform/FileSystem.h"
#include "Platform/Scripting.h"
#include "Platform/UserDefaults.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace kestrove {

namespace fs = std::filesystem;

namespace {

// Whether the folder still holds a history of its browser; with no file system to look, none.
bool holdsHistory(const platform::FileSystem* files, const BrowserRoot& root) {
    return files && !BrowserDiscovery::discover(*files, root).empty();
}

const char* const reconnectText = "Reconnect this browser folder.";
const char* const folderChangedText = "Folder moved, changed, or is no longer readable.";
const char* const unresolvedFailure = "bookmark could not be resolved; reconnect it";
const char* const revokedFailure = "folder access was revoked; reconnect it";
const char* const noHistoryFailure = "selected folder no longer contains supported history";
const char* const processDescriptorsFailure =
    "folder could not be read: Kestrove is out of file descriptors (EMFILE); it is read again at the "
    "next sync";
const char* const systemDescriptorsFailure =
    "folder could not be read: the system is out of file descriptors (ENFILE); it is read again at the "
    "next sync";

// Why a folder reads as empty when descriptors have run out: every folder looks empty then, though
// none changed. None when a folder can still be opened.
const char* descriptorShortage(const fs::path& url) {
    const int fd = ::open(url.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return nullptr;
    }
    return errno == EMFILE ? processDescriptorsFailure : errno == ENFILE ? systemDescriptorsFailure : nullptr;
}

// With the security scope first, then plainly.
std::optional<platform::ResolvedBookmark> resolve(platform::Bookmarks* service,
                                                  const std::vector<std::uint8_t>& bookmark) {
    if (service == nullptr) {
        return std::nullopt;
    }
    for (unsigned options : {platform::bookmark_options::resolutionWithSecurityScope, 0u}) {
        try {
            if (auto resolved = service->resolve(bookmark, options)) {
                return resolved;
            }
        } catch (const std::exception&) {
        }
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> makeBookmark(platform::Bookmarks* service, const fs::path& url) {
    if (service == nullptr) {
        return std::nullopt;
    }
    try {
        return service->create(url,
                               platform::bookmark_options::creationWithSecurityScope |
                                   platform::bookmark_options::creationSecurityScopeAllowOnlyReadAccess);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool startAccessing(platform::Bookmarks* service, const fs::path& url) {
    try {
        return service != nullptr && service->startAccessing(url);
    } catch (const std::exception&) {
        return false;
    }
}

void stopAccessing(platform::Bookmarks* service, const fs::path& url) noexcept {
    if (service != nullptr) {
        try {
            service->stopAccessing(url);
        } catch (...) {
        }
    }
}

// Stops an access this scope started, on every way out.
class AccessScope {
public:
    AccessScope(platform::Bookmarks* service, fs::path url)
        : service_(service), url_(std::move(url)), started_(startAccessing(service_, url_)) {}
    ~AccessScope() {
        if (started_) {
            stopAccessing(service_, url_);
        }
    }
    AccessScope(const AccessScope&) = delete;
    AccessScope& operator=(const AccessScope&) = delete;
    bool started() const { return started_; }

private:
    platform::Bookmarks* service_;
    fs::path url_;
    bool started_;
};

} // namespace

void from_json(const nlohmann::json& json, BrowserGrant& grant) {
    auto kind = browser_kind::fromRaw(json.at("kind").get<std::string>());
    if (!kind) {
        throw std::invalid_argument("unknown browser kind");
    }
    auto bytes = platform::base64Decode(json.at("bookmark").get<std::string>());
    if (!bytes) {
        throw std::invalid_argument("bookmark is not Base64");
    }
    grant.kind = *kind;
    grant.bookmark = std::move(*bytes);
}

BrowserGrantError::BrowserGrantError(Kind kind, std::string hint) : kind_(kind), hint_(std::move(hint)) {
    switch (kind_) {
    case Kind::unsupportedFolder:
        description_ = "No supported history database was found. " + hint_;
        break;
    case Kind::bookmarkFailed:
        description_ = desktop_wording::apply("macOS could not preserve read-only access to this folder.");
        break;
    case Kind::storeFailed:
        description_ = "Couldn’t save the browser folder settings. " + hint_;
        break;
    }
}

BrowserGrantError BrowserGrantError::unsupportedFolder(std::string hint) {
    return BrowserGrantError(Kind::unsupportedFolder, std::move(hint));
}

BrowserGrantError BrowserGrantError::bookmarkFailed() {
    return BrowserGrantError(Kind::bookmarkFailed, {});
}

BrowserGrantError BrowserGrantError::storeFailed(std::string reason) {
    return BrowserGrantError(Kind::storeFailed, std::move(reason));
}

BrowserGrantStore::BrowserGrantStore(const platform::Services& services)
    : defaults(services.userDefaults), bookmarks_(services.bookmarks), fileSystem_(services.fileSystem),
      scripting_(services.scripting) {}

bool BrowserGrantStore::isReadable(const fs::path& url) const {
    return fileSystem_ && fileSystem_->isReadable(url);
}

std::vector<BrowserGrant> BrowserGrantStore::grantsUnlocked() {
    if (!defaults) {
        return {};
    }
    auto bytes = defaults->data(key);
    if (!bytes) {
        return {};
    }
    try {
        auto json = nlohmann::json::parse(bytes->begin(), bytes->end());
        if (!json.is_array()) {
            return {};
        }
        return json.get<std::vector<BrowserGrant>>();
    } catch (const std::exception&) {
        return {};
    }
}

void BrowserGrantStore::persistUnlocked(const std::vector<BrowserGrant>& grants) {
    if (!defaults) {
        return;
    }
    std::string text;
    if (!grants.empty()) {
        try {
            nlohmann::ordered_json json = grants;
            text = json.dump();
        } catch (const std::exception&) {
            return; // nothing is written when the list cannot be encoded
        }
    }
    // The settings are replaced whole, so a failed write leaves the earlier grants in place; the
    // caller must hear of it rather than believe the change was kept.
    try {
        if (grants.empty()) {
            defaults->remove(key);
        } else {
            defaults->setData(key, std::vector<std::uint8_t>(text.begin(), text.end()));
        }
    } catch (const std::exception& error) {
        throw BrowserGrantError::storeFailed(error.what());
    }
}

std::vector<BrowserGrant> BrowserGrantStore::grants() {
    std::lock_guard guard(lock);
    return grantsUnlocked();
}

void BrowserGrantStore::replace(const BrowserGrant& grant) {
    std::lock_guard guard(lock);
    auto list = grantsUnlocked();
    std::erase_if(list, [&](const BrowserGrant& g) { return g.kind == grant.kind; });
    list.push_back(grant);
    persistUnlocked(list);
}

void BrowserGrantStore::refresh(const BrowserGrant& grant, const fs::path& url) {
    if (auto bookmark = makeBookmark(bookmarks_.get(), url)) {
        try {
            replace(BrowserGrant{grant.kind, std::move(*bookmark)});
        } catch (const BrowserGrantError&) {
            // A renewal that cannot be stored is tried again on the next use.
        }
    }
}

void BrowserGrantStore::save(BrowserKind kind, const fs::path& selectedURL) {
    AccessScope access(bookmarks_.get(), selectedURL);
    if (!holdsHistory(fileSystem_.get(), BrowserRoot{kind, selectedURL})) {
        throw BrowserGrantError::unsupportedFolder(browser_kind::selectionHint(kind));
    }
    auto bookmark = makeBookmark(bookmarks_.get(), selectedURL);
    if (!bookmark) {
        throw BrowserGrantError::bookmarkFailed();
    }
    replace(BrowserGrant{kind, std::move(*bookmark)});
    if (scripting_)
        scripting_->browserConnected(browser_kind::bundleIdentifier(kind));
}

void BrowserGrantStore::remove(BrowserKind kind) {
    std::lock_guard guard(lock);
    auto list = grantsUnlocked();
    std::erase_if(list, [&](const BrowserGrant& g) { return g.kind == kind; });
    persistUnlocked(list);
}

std::vector<BrowserAccessStatus> BrowserGrantStore::statuses(const std::vector<BrowserKind>& kinds) {
    const auto stored = grants();
    std::vector<BrowserAccessStatus> rows;
    rows.reserve(kinds.size());
    for (BrowserKind kind : kinds) {
        const BrowserGrant* grant = nullptr;
        for (const auto& g : stored) {
            if (g.kind == kind) {
                grant = &g;
                break;
            }
        }
        if (grant == nullptr) {
            rows.push_back({kind, BrowserAccessState::notConnected()});
            continue;
        }
        auto resolved = resolve(bookmarks_.get(), grant->bookmark);
        if (!resolved) {
            rows.push_back({kind, BrowserAccessState::needsAccess(reconnectText)});
            continue;
        }
        AccessScope access(bookmarks_.get(), resolved->url);
        if (!access.started() && !isReadable(resolved->url)) {
            rows.push_back({kind, BrowserAccessState::needsAccess(reconnectText)});
            continue;
        }
        if (!holdsHistory(fileSystem_.get(), BrowserRoot{kind, resolved->url})) {
            rows.push_back({kind, BrowserAccessState::needsAccess(folderChangedText)});
            continue;
        }
        if (resolved->isStale) {
            refresh(*grant, resolved->url);
        }
        rows.push_back({kind, BrowserAccessState::connected(resolved->url.string())});
    }
    return rows;
}

BrowserGrantStore::Access BrowserGrantStore::openAccess() {
    Access access;
    try {
        for (const BrowserGrant& grant : grants()) {
            auto resolved = resolve(bookmarks_.get(), grant.bookmark);
            if (!resolved) {
                access.failures.push_back({grant.kind, unresolvedFailure});
                continue;
            }
            if (startAccessing(bookmarks_.get(), resolved->url)) {
                access.started.push_back(resolved->url);
            } else if (!isReadable(resolved->url)) {
                access.failures.push_back({grant.kind, revokedFailure});
                continue;
            }
            if (!holdsHistory(fileSystem_.get(), BrowserRoot{grant.kind, resolved->url})) {
                const char* shortage = descriptorShortage(resolved->url);
                access.failures.push_back({grant.kind, shortage ? shortage : noHistoryFailure});
                continue;
            }
            if (resolved->isStale) {
                refresh(grant, resolved->url);
            }
            access.roots.push_back(BrowserRoot{grant.kind, resolved->url});
        }
    } catch (...) {
        closeAccess(access.started);
        throw;
    }
    return access;
}

void BrowserGrantStore::closeAccess(const std::vector<fs::path>& started) noexcept {
    for (const auto& url : started) {
        stopAccessing(bookmarks_.get(), url);
    }
}

} // namespace kestrove
