#pragma once

#include "Platform/Bookmarks.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace kestrove::testing {

// Bookmarks that simply name their folder, with failures a test can force. Counts open accesses so
// a test can check that every opened access was closed again.
class FakeBookmarks : public platform::Bookmarks {
public:
    std::optional<std::vector<std::uint8_t>> create(const std::filesystem::path& folder,
                                                    unsigned options) override;
    std::optional<platform::ResolvedBookmark> resolve(const std::vector<std::uint8_t>& bookmark,
                                                      unsigned options) override;
    bool startAccessing(const std::filesystem::path& url) override;
    void stopAccessing(const std::filesystem::path& url) override;

    // The bytes create() makes for a folder.
    static std::vector<std::uint8_t> bookmarkFor(const std::filesystem::path& folder);
    // Accesses started and not yet stopped.
    int openAccesses() const;

    std::mutex mutex;
    bool failCreation = false;
    std::set<std::filesystem::path> unresolvable;        // resolution fails with any options
    std::set<std::filesystem::path> unresolvableInScope; // fails only with the security-scope option
    std::set<std::filesystem::path> stale;               // resolves, reported stale
    std::map<std::filesystem::path, std::filesystem::path> movedTo; // resolves to another folder
    std::set<std::filesystem::path> accessDenied;                   // startAccessing answers false

    std::vector<unsigned> creationOptions;
    std::vector<std::pair<std::filesystem::path, unsigned>> resolutions;
    std::vector<std::filesystem::path> created;
    std::vector<std::filesystem::path> started;
    std::vector<std::filesystem::path> stopped;
};

} // namespace kestrove::testing
