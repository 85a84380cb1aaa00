#include "Platform/Linux/FileUserDefaults.h"

#include "Platform/JsonText.h"
#include "Platform/Log.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <sstream>
#include <system_error>
#include <unistd.h>

namespace kestrove::platform {

namespace fs = std::filesystem;

FileUserDefaults::FileUserDefaults(fs::path file) : file_(std::move(file)) {}

FileUserDefaults::Loaded FileUserDefaults::load() const {
    std::ifstream in(file_, std::ios::binary);
    if (!in) {
        // Missing is empty settings; present but unreadable is damage like any other.
        std::error_code ec;
        return {nlohmann::json::object(), fs::symlink_status(file_, ec).type() != fs::file_type::not_found};
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (text.str().empty()) {
        return {nlohmann::json::object(), false}; // nothing to keep
    }
    // A damaged file reads as empty settings rather than stopping the program; so does one nested
    // too deeply to copy. The file's own object holds the values: one level more.
    if (!jsonTextNestingWithin(text.str(), maxSettingsNesting + 1)) {
        return {nlohmann::json::object(), true};
    }
    nlohmann::json values = nlohmann::json::parse(text.str(), nullptr, false);
    if (!values.is_object()) {
        return {nlohmann::json::object(), true};
    }
    return {std::move(values), false};
}

void FileUserDefaults::keepDamagedFile() const {
    // Whatever the file held may still be recovered by hand; the next write would replace it.
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm utc {};
    gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    for (int attempt = 1;; ++attempt) {
        fs::path kept = file_;
        kept += ".damaged-" + std::string(stamp) + (attempt > 1 ? "-" + std::to_string(attempt) : "");
        if (::renameat2(AT_FDCWD, file_.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE) == 0) {
            log("the settings file could not be read; it was kept as " + kept.string() +
                " and settings start afresh");
            return;
        }
        if (errno != EEXIST) {
            throw std::system_error(errno, std::generic_category(), "keep damaged " + file_.string());
        }
    }
}

void FileUserDefaults::store(const nlohmann::json& values) const {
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
            if (errno == EINTR) continue;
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
}

void FileUserDefaults::replace(const Loaded& loaded) const {
    if (loaded.damaged) {
        keepDamagedFile();
    }
    store(loaded.values);
}

std::optional<nlohmann::json> FileUserDefaults::value(const std::string& key) const {
    std::lock_guard guard(mutex_);
    nlohmann::json values = load().values;
    auto it = values.find(key);
    if (it == values.end()) {
        return std::nullopt;
    }
    return *it;
}

void FileUserDefaults::setValue(const std::string& key, const nlohmann::json& value) {
    if (!nestingWithin(value)) throw std::invalid_argument("setting " + key + " is nested too deeply");
    std::lock_guard guard(mutex_);
    Loaded loaded = load();
    loaded.values[key] = value;
    replace(loaded);
}

void FileUserDefaults::remove(const std::string& key) {
    std::lock_guard guard(mutex_);
    Loaded loaded = load();
    if (loaded.values.erase(key) > 0) {
        replace(loaded);
    }
}

} // namespace kestrove::platform
