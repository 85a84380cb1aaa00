#pragma once

#include "Platform/Bookmarks.h"
#include "Platform/FileSystem.h"

#include <memory>

namespace kestrove::platform {

// A bookmark here is our own record of the folder's path with its device and inode numbers. It is
// stale when another file now sits at that path (the folder was replaced or recreated), and it no
// longer resolves when nothing is there. Linux has no per-folder access scope: access opens for any
// folder this user can read.
class LinuxBookmarks : public Bookmarks {
public:
    explicit LinuxBookmarks(std::shared_ptr<FileSystem> fileSystem);

    std::optional<std::vector<std::uint8_t>> create(const std::filesystem::path& folder,
                                                    unsigned options) override;
    std::optional<ResolvedBookmark> resolve(const std::vector<std::uint8_t>& bookmark,
                                            unsigned options) override;
    bool startAccessing(const std::filesystem::path& url) override;
    void stopAccessing(const std::filesystem::path& url) override;

    // What a bookmark records; `create` and `resolve` read and write it only through these two.
    struct Record {
        std::filesystem::path path;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        unsigned options = 0;
        bool isDirectory = false;
    };
    static std::vector<std::uint8_t> encode(const Record& record);
    static std::optional<Record> decode(const std::vector<std::uint8_t>& bytes);

private:
    std::shared_ptr<FileSystem> fileSystem_;
};

} // namespace kestrove::platform
