#include "Platform/Linux/FileUserDefaults.h"

#include "Platform/JsonText.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <sstream>
#include <system_error>
#include <unistd.h>

namespace kestrove::platform {

namespace fs = std::filesystem;

FileUserDefaults::FileUserDefaults(fs::path file) : file_(std::move(file)) {}

nlohmann::json FileUserDefaults::load() const {
    std::ifstream in(file_, std::ios::binary);
    if (!in) {
        return nlohmann::json::object();
    }
    std::ostringstream text;
    text << in.rdbuf();
    // A damaged file reads as empty settings rather than stopping the program; so does one nested
    // too deeply to copy. The file's own object holds the values: one level more.
    if (!jsonTextNestingWithin(text.str(), maxSettingsNesting + 1)) {
        return nlohmann::json::object();
    }
    nlohmann::json values = nlohmann::json::parse(text.str(), nullptr, false);
    if (!values.is_object()) {
        return nlohmann::json::object();
    }
    return values;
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

std::optional<nlohmann::json> FileUserDefaults::value(const std::string& key) const {
    std::lock_guard guard(mutex_);
    nlohmann::json values = load();
    auto it = values.find(key);
    if (it == values.end()) {
        return std::nullopt;
    }
    return *it;
}

void FileUserDefaults::setValue(const std::string& key, const nlohmann::json& value) {
    if (!nestingWithin(value)) throw std::invalid_argument("setting " + key + " is nested too deeply");
    std::lock_guard guard(mutex_);
    nlohmann::json values = load();
    values[key] = value;
    store(values);
}

void FileUserDefaults::remove(const std::string& key) {
    std::lock_guard guard(mutex_);
    nlohmann::json values = load();
    if (values.erase(key) > 0) {
        store(values);
    }
}

} // namespace kestrove::platform
