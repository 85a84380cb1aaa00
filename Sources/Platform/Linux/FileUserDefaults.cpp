#include "Platform/Linux/FileUserDefaults.h"

#include "Platform/JsonText.h"
#include "Platform/Log.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace kestrove::platform {

namespace fs = std::filesystem;

FileUserDefaults::FileUserDefaults(fs::path file) : file_(std::move(file)) {}

bool FileUserDefaults::Stamp::operator==(const Stamp& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

std::optional<FileUserDefaults::Stamp> FileUserDefaults::stampOf(const struct stat& info) {
    return Stamp{info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

FileUserDefaults::Loaded& FileUserDefaults::current() const {
    struct stat info {};
    const bool present = ::stat(file_.c_str(), &info) == 0;
    const bool unchanged = present ? stamp_ && *stamp_ == *stampOf(info) : errno == ENOENT && !stamp_;
    if (!loaded_ || !unchanged) {
        Loaded fresh = load(stamp_);
        // Damaged under a running program: what it read well before is still what it knows.
        if (fresh.damaged && loaded_)
            fresh.values = std::move(loaded_->values);
        loaded_ = std::move(fresh);
    }
    return *loaded_;
}

FileUserDefaults::Loaded FileUserDefaults::load(std::optional<Stamp>& stamp) const {
    stamp.reset();
    // Never blocks: a FIFO or a device at the path would hold the start until someone writes to it.
    const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        // Missing is empty settings; present but unreadable is damage like any other.
        struct stat info {};
        if (::stat(file_.c_str(), &info) == 0)
            stamp = stampOf(info);
        std::error_code ec;
        return {nlohmann::json::object(), fs::symlink_status(file_, ec).type() != fs::file_type::not_found};
    }
    struct stat info {};
    std::string text;
    bool tooLarge = false;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return {nlohmann::json::object(), true};
    }
    stamp = stampOf(info);
    tooLarge = static_cast<std::uintmax_t>(info.st_size) > sizeLimit;
    // Read up to one byte past the limit: a file that grew since is no smaller for it.
    char buffer[64 * 1024];
    while (!tooLarge) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return {nlohmann::json::object(), true};
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
        tooLarge = text.size() > sizeLimit;
    }
    ::close(fd);
    if (tooLarge)
        return {nlohmann::json::object(), true};
    if (text.empty()) {
        return {nlohmann::json::object(), false}; // nothing to keep
    }
    // A damaged file reads as empty settings rather than stopping the program; so does one nested
    // too deeply to copy, or one that would take far more memory than settings do. The file's own
    // object holds the values: one level more.
    if (!jsonTextNestingWithin(text, maxSettingsNesting + 1) || jsonTextParsedSize(text) > 16 * sizeLimit) {
        return {nlohmann::json::object(), true};
    }
    nlohmann::json values = nlohmann::json::parse(text, nullptr, false);
    if (!values.is_object()) {
        return {nlohmann::json::object(), true};
    }
    return {std::move(values), false};
}

fs::path FileUserDefaults::keepDamagedFile() const {
    // Whatever the file held may still be recovered by hand; the next write would replace it.
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    for (int attempt = 1;; ++attempt) {
        fs::path kept = file_;
        kept += ".damaged-" + std::string(stamp) + (attempt > 1 ? "-" + std::to_string(attempt) : "");
        if (::renameat2(AT_FDCWD, file_.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE) == 0) {
            log("the settings file could not be read; it was kept as " + kept.string());
            return kept;
        }
        if (errno != EEXIST) {
            throw std::system_error(errno, std::generic_category(), "keep damaged " + file_.string());
        }
    }
}

void FileUserDefaults::store(const nlohmann::json& values) {
    std::error_code ec;
    fs::create_directories(file_.parent_path(), ec);
    fs::permissions(file_.parent_path(), fs::perms::owner_all, fs::perm_options::replace, ec);

    const std::string text = values.dump(2);
    fs::path temp = file_;
    temp += ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "open " + temp.string());
    }
    std::size_t written = 0;
    while (written < text.size()) {
        ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int error = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            throw std::system_error(error, std::generic_category(), "write " + temp.string());
        }
        written += static_cast<std::size_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
    if (::rename(temp.c_str(), file_.c_str()) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        throw std::system_error(error, std::generic_category(), "rename " + file_.string());
    }
    // What was just written is what is kept: no need to read it back.
    struct stat info {};
    if (::stat(file_.c_str(), &info) == 0) {
        stamp_ = stampOf(info);
    } else {
        stamp_.reset();
        loaded_.reset();
    }
}

void FileUserDefaults::replace(Loaded& loaded) {
    if (loaded.damaged) {
        const fs::path kept = keepDamagedFile();
        loaded.damaged = false;
        if (onDamage_)
            onDamage_(kept.string());
    }
    store(loaded.values);
    if (stamp_)
        loaded_ = std::move(loaded);
}

void FileUserDefaults::setDamageHandler(DamageHandler handler) {
    std::lock_guard guard(mutex_);
    onDamage_ = std::move(handler);
}

std::optional<nlohmann::json> FileUserDefaults::value(const std::string& key) const {
    std::lock_guard guard(mutex_);
    const nlohmann::json& values = current().values;
    auto it = values.find(key);
    if (it == values.end()) {
        return std::nullopt;
    }
    return *it;
}

void FileUserDefaults::setValue(const std::string& key, const nlohmann::json& value) {
    if (!nestingWithin(value))
        throw std::invalid_argument("setting " + key + " is nested too deeply");
    std::lock_guard guard(mutex_);
    // A copy, so that a write that fails leaves the kept settings as the file still holds them.
    Loaded next = current();
    next.values[key] = value;
    replace(next);
}

void FileUserDefaults::remove(const std::string& key) {
    std::lock_guard guard(mutex_);
    if (!current().values.contains(key))
        return;
    Loaded next = current();
    next.values.erase(key);
    replace(next);
}

std::optional<std::string> FileUserDefaults::keepUnreadableAside() {
    std::lock_guard guard(mutex_);
    if (!current().damaged)
        return std::nullopt;
    try {
        const fs::path kept = keepDamagedFile();
        loaded_ = Loaded{};
        stamp_.reset();
        return kept.string();
    } catch (const std::system_error& error) {
        // It stays where it is, and is still never overwritten: a write tries to keep it first.
        log(std::string("the unreadable settings file could not be kept aside: ") + error.what());
        return file_.string();
    }
}

} // namespace kestrove::platform
