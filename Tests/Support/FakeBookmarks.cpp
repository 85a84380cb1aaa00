/*
 * Stands in for the system's bookmarks by encoding a folder's path as prefixed bytes and decoding
 * it again. The sets and flags a test fills decide which calls fail, and the lists keep what was
 * asked. Folders are looked up by the path in the bookmark, not by the one they moved to.
 */
#include "FakeBookmarks.h"

#include <string>

namespace kestrove::testing {

namespace fs = std::filesystem;

namespace {
const std::string prefix = "fake-bookmark:";
}

std::vector<std::uint8_t> FakeBookmarks::bookmarkFor(const fs::path& folder) {
    std::string text = prefix + folder.string();
    return {text.begin(), text.end()};
}

std::optional<std::vector<std::uint8_t>> FakeBookmarks::create(const fs::path& folder, unsigned options) {
    std::lock_guard guard(mutex);
    // Noted before the failure check, so refused attempts show here but not in `created`.
    creationOptions.push_back(options);
    if (failCreation) {
        return std::nullopt;
    }
    created.push_back(folder);
    return bookmarkFor(folder);
}

std::optional<platform::ResolvedBookmark> FakeBookmarks::resolve(const std::vector<std::uint8_t>& bookmark,
                                                                 unsigned options) {
    std::lock_guard guard(mutex);
    std::string text(bookmark.begin(), bookmark.end());
    // Matches only at position 0, so bytes that do not begin with the prefix do not resolve and
    // are not recorded.
    if (text.rfind(prefix, 0) != 0) {
        return std::nullopt;
    }
    fs::path folder = text.substr(prefix.size());
    resolutions.emplace_back(folder, options);
    // A folder in unresolvableInScope still resolves when the scope bit is absent from the
    // options, which lets a test exercise a second try without it.
    if (unresolvable.count(folder) || (unresolvableInScope.count(folder) &&
                                       (options & platform::bookmark_options::resolutionWithSecurityScope))) {
        return std::nullopt;
    }
    auto moved = movedTo.find(folder);
    return platform::ResolvedBookmark{moved == movedTo.end() ? folder : moved->second,
                                      stale.count(folder) > 0};
}

bool FakeBookmarks::startAccessing(const fs::path& url) {
    std::lock_guard guard(mutex);
    // A denied access is not added to `started`, so it needs no matching stop to bring
    // openAccesses() back to 0.
    if (accessDenied.count(url)) {
        return false;
    }
    started.push_back(url);
    return true;
}

void FakeBookmarks::stopAccessing(const fs::path& url) {
    std::lock_guard guard(mutex);
    stopped.push_back(url);
}

int FakeBookmarks::openAccesses() const {
    return static_cast<int>(started.size()) - static_cast<int>(stopped.size());
}

} // namespace kestrove::testing
