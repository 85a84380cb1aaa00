#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace kestrove::platform {

// Option bits of bookmark creation and resolution, with the values the stored grants were made with.
namespace bookmark_options {
inline constexpr unsigned creationWithSecurityScope = 1u << 11;
inline constexpr unsigned creationSecurityScopeAllowOnlyReadAccess = 1u << 12;
inline constexpr unsigned resolutionWithSecurityScope = 1u << 10;
} // namespace bookmark_options

// What a bookmark leads to now.
struct ResolvedBookmark {
    std::filesystem::path url;
    // The bookmark still leads somewhere but should be made again from `url`.
    bool isStale = false;
};

// Lasting references to folders the user chose, and the access scope opened over them while in use.
class Bookmarks {
public:
    virtual ~Bookmarks() = default;

    // Bytes that find the folder again later; empty when the folder cannot be recorded.
    virtual std::optional<std::vector<std::uint8_t>> create(const std::filesystem::path& folder,
                                                            unsigned options) = 0;
    // Empty when the bytes no longer lead anywhere.
    virtual std::optional<ResolvedBookmark> resolve(const std::vector<std::uint8_t>& bookmark,
                                                    unsigned options) = 0;
    // Opens the access scope of a resolved URL; false when it did not open. Every true is
    // balanced by one stopAccessing.
    virtual bool startAccessing(const std::filesystem::path& url) = 0;
    virtual void stopAccessing(const std::filesystem::path& url) = 0;
};

} // namespace kestrove::platform
