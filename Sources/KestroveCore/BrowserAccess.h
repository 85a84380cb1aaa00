#pragma once

#include "KestroveCore/BrowserKind.h"
#include "Platform/Base64.h"
#include "Platform/Services.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

namespace kestrove {

// One stored grant: the folder the user chose for a browser, kept as a read-only bookmark.
struct BrowserGrant {
    BrowserKind kind;
    std::vector<std::uint8_t> bookmark;

    bool operator==(const BrowserGrant&) const = default;
};

// {"kind": raw value, "bookmark": Base64 text}, keys in that order where the JSON type keeps order.
// Decoding throws on a missing key, an unknown kind or text that is not Base64.
template <typename Json> void to_json(Json& json, const BrowserGrant& grant) {
    json = Json::object();
    json["kind"] = browser_kind::rawValue(grant.kind);
    json["bookmark"] = platform::base64Encode(grant.bookmark);
}
void from_json(const nlohmann::json& json, BrowserGrant& grant);

// A browser whose grant was not usable in a sync.
struct BrowserGrantFailure {
    BrowserKind kind;
    std::string message;

    bool operator==(const BrowserGrantFailure&) const = default;
};

// What the user sees of one browser's folder.
struct BrowserAccessState {
    enum class Kind { connected, needsAccess, notConnected };

    Kind kind = Kind::notConnected;
    std::string path;    // connected: the resolved folder
    std::string message; // needsAccess: what the user should do

    static BrowserAccessState connected(std::string path) { return {Kind::connected, std::move(path), {}}; }
    static BrowserAccessState needsAccess(std::string message) {
        return {Kind::needsAccess, {}, std::move(message)};
    }
    static BrowserAccessState notConnected() { return {}; }

    bool operator==(const BrowserAccessState&) const = default;
};

struct BrowserAccessStatus {
    BrowserKind kind;
    BrowserAccessState state;

    BrowserKind id() const { return kind; }
    bool operator==(const BrowserAccessStatus&) const = default;
};

// Why a chosen folder could not be saved, or a grant not removed.
class BrowserGrantError : public std::exception {
public:
    enum class Kind { unsupportedFolder, bookmarkFailed, storeFailed };

    static BrowserGrantError unsupportedFolder(std::string hint);
    static BrowserGrantError bookmarkFailed();
    // The settings file could not be written; `reason` is the system's account of why.
    static BrowserGrantError storeFailed(std::string reason);

    Kind kind() const { return kind_; }
    const std::string& hint() const { return hint_; }
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }
    bool operator==(const BrowserGrantError& other) const {
        return kind_ == other.kind_ && hint_ == other.hint_;
    }

private:
    BrowserGrantError(Kind kind, std::string hint);

    Kind kind_;
    std::string hint_;
    std::string description_;
};

// The user's folder choices, kept as bookmarks in user defaults, and the access they give.
class BrowserGrantStore {
public:
    // Keeps the set's user defaults, bookmarks, file system and scripting; a missing user defaults
    // stores nothing, missing bookmarks resolve nothing.
    explicit BrowserGrantStore(const platform::Services& services);
    BrowserGrantStore(const BrowserGrantStore&) = delete;
    BrowserGrantStore& operator=(const BrowserGrantStore&) = delete;

    // In stored order, which is the order syncs visit the folders.
    std::vector<BrowserGrant> grants();
    // Keeps the folder for the kind in place of any earlier one. Throws BrowserGrantError; nothing
    // is stored then.
    void save(BrowserKind kind, const std::filesystem::path& selectedURL);
    // Throws BrowserGrantError (storeFailed) when the settings cannot be written; the stored grants
    // are then unchanged.
    void remove(BrowserKind kind);
    // One row per given kind, in the given order.
    std::vector<BrowserAccessStatus> statuses(const std::vector<BrowserKind>& kinds);

    // Runs the body with the usable folders and the grants that failed, both in stored order, while
    // the folders' access is open; closes it again whether the body returns or throws.
    template <typename Body>
    auto withAccessibleRoots(Body&& body) -> std::
        invoke_result_t<Body, const std::vector<BrowserRoot>&, const std::vector<BrowserGrantFailure>&> {
        Access access = openAccess();
        struct Closer {
            BrowserGrantStore& store;
            std::vector<std::filesystem::path>& started;
            ~Closer() { store.closeAccess(started); }
        } closer{*this, access.started};
        return body(static_cast<const std::vector<BrowserRoot>&>(access.roots),
                    static_cast<const std::vector<BrowserGrantFailure>&>(access.failures));
    }

    const std::shared_ptr<platform::UserDefaults> defaults;
    const std::string key = "kestrove.browser-folder-grants.v1";

private:
    struct Access {
        std::vector<BrowserRoot> roots;
        std::vector<BrowserGrantFailure> failures;
        std::vector<std::filesystem::path> started;
    };
    Access openAccess();
    void closeAccess(const std::vector<std::filesystem::path>& started) noexcept;

    std::vector<BrowserGrant> grantsUnlocked();
    void persistUnlocked(const std::vector<BrowserGrant>& grants);
    void replace(const BrowserGrant& grant);
    void refresh(const BrowserGrant& grant, const std::filesystem::path& url);
    bool isReadable(const std::filesystem::path& url) const;

    const std::shared_ptr<platform::Bookmarks> bookmarks_;
    const std::shared_ptr<platform::FileSystem> fileSystem_;
    const std::shared_ptr<platform::Scripting> scripting_;
    std::mutex lock;
};

} // namespace kestrove
