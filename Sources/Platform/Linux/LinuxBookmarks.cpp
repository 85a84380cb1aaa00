/*
 * Stores a folder's path and file identity as a byte record and later checks whether the same file
 * is still at that path. create normalizes the path, stats it and encodes the result; resolve
 * decodes the record, stats the path again and compares device and inode. Both sides share one
 * fixed layout, so encode, decode and headerSize must change together.
 */
#include "Platform/Linux/LinuxBookmarks.h"

#include <cstring>
#include <sys/stat.h>

namespace kestrove::platform {

namespace fs = std::filesystem;

namespace {

// Layout: magic, options (u32), flags (u32), device (u64), inode (u64), path length (u32), path
// bytes; integers little-endian. The path is kept as raw bytes: Linux names need not be UTF-8.
constexpr char magic[8] = {'K', 'S', 'T', 'V', 'B', 'M', 'K', '1'};
constexpr std::uint32_t isDirectoryFlag = 1;
// 8 + 4 + 4 + 8 + 8 + 4 = 36 bytes before the path.
constexpr std::size_t headerSize = sizeof magic + 4 + 4 + 8 + 8 + 4;

// Lowest byte first: 0x1234 in 4 bytes becomes 34 12 00 00. Bits above the given width are
// dropped.
void put(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// Does no bounds check; decode tests the header size before its first call.
std::uint64_t get(const std::vector<std::uint8_t>& in, std::size_t at, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        // Widened before the shift, since a byte promotes only to int and shifts here reach 56.
        value |= static_cast<std::uint64_t>(in[at + i]) << (8 * i);
    }
    return value;
}

} // namespace

LinuxBookmarks::LinuxBookmarks(std::shared_ptr<FileSystem> fileSystem) : fileSystem_(std::move(fileSystem)) {}

std::vector<std::uint8_t> LinuxBookmarks::encode(const Record& record) {
    const std::string path = record.path.string();
    std::vector<std::uint8_t> out(magic, magic + sizeof magic);
    put(out, record.options, 4);
    put(out, record.isDirectory ? isDirectoryFlag : 0, 4);
    put(out, record.device, 8);
    put(out, record.inode, 8);
    put(out, path.size(), 4);
    out.insert(out.end(), path.begin(), path.end());
    return out;
}

std::optional<LinuxBookmarks::Record> LinuxBookmarks::decode(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < headerSize || std::memcmp(bytes.data(), magic, sizeof magic) != 0) {
        return std::nullopt;
    }
    std::size_t at = sizeof magic;
    Record record;
    record.options = static_cast<unsigned>(get(bytes, at, 4));
    record.isDirectory = (get(bytes, at + 4, 4) & isDirectoryFlag) != 0;
    record.device = get(bytes, at + 8, 8);
    record.inode = get(bytes, at + 16, 8);
    const std::uint64_t length = get(bytes, at + 24, 4);
    // The length must match exactly: a 5-byte path needs 41 bytes in all. The size check above
    // keeps the subtraction from wrapping.
    if (length == 0 || bytes.size() - headerSize != length) {
        return std::nullopt;
    }
    record.path = std::string(bytes.begin() + headerSize, bytes.end());
    // A relative path would depend on the current directory at resolve time.
    if (!record.path.is_absolute()) {
        return std::nullopt;
    }
    return record;
}

std::optional<std::vector<std::uint8_t>> LinuxBookmarks::create(const fs::path& folder, unsigned options) {
    std::error_code ec;
    fs::path absolute = fs::absolute(folder, ec);
    if (ec || absolute.empty()) {
        return std::nullopt;
    }
    // This works on the text alone, so symbolic links stay in the path; stat then records the
    // identity of their target.
    absolute = absolute.lexically_normal();
    struct stat info {};
    if (::stat(absolute.c_str(), &info) != 0) {
        return std::nullopt;
    }
    Record record;
    record.path = absolute;
    record.device = static_cast<std::uint64_t>(info.st_dev);
    record.inode = static_cast<std::uint64_t>(info.st_ino);
    record.options = options;
    record.isDirectory = S_ISDIR(info.st_mode);
    return encode(record);
}

std::optional<ResolvedBookmark> LinuxBookmarks::resolve(const std::vector<std::uint8_t>& bookmark, unsigned) {
    auto record = decode(bookmark);
    if (!record) {
        return std::nullopt;
    }
    struct stat info {};
    if (::stat(record->path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    // Inode numbers are unique only within one device, so both must match. A mismatch still
    // returns the path, marked stale.
    const bool same = static_cast<std::uint64_t>(info.st_dev) == record->device &&
                      static_cast<std::uint64_t>(info.st_ino) == record->inode;
    return ResolvedBookmark{record->path, !same};
}

bool LinuxBookmarks::startAccessing(const fs::path& url) {
    return fileSystem_ && fileSystem_->isReadable(url);
}

// startAccessing only tests readability and holds nothing, so there is nothing to release.
void LinuxBookmarks::stopAccessing(const fs::path&) {}

} // namespace kestrove::platform
