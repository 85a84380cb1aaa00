// The stored record of a connected browser folder.

#include "FuzzSupport.h"
#include "Platform/Linux/LinuxBookmarks.h"

using namespace kestrove;
using platform::LinuxBookmarks;

// Round-trips a record that decodes through encode and decode, then hands the same raw bytes to
// resolve.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    if (auto record = LinuxBookmarks::decode(bytes)) {
        auto again = LinuxBookmarks::decode(LinuxBookmarks::encode(*record));
        fuzz::check(again && again->path == record->path && again->device == record->device &&
                    again->inode == record->inode && again->options == record->options &&
                    again->isDirectory == record->isDirectory);
    }
    LinuxBookmarks bookmarks(nullptr);
    // Runs even when decode refused the bytes, so resolve meets malformed records as well as
    // well-formed ones.
    bookmarks.resolve(bytes, 0);
    return 0;
}
