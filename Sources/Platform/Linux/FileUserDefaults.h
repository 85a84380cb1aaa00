#pragma once

#include "Platform/UserDefaults.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <sys/stat.h>

namespace kestrove::platform {

// Settings in one JSON file, rewritten whole and replaced atomically on every change so a crash
// never leaves half a file. The parsed settings are kept and read again only when the file changed
// on disk. A file that cannot be read is never overwritten: before the first write, or at once when
// asked at start, it is kept beside, as "<name>.damaged-<UTC time>". Damage met after the settings
// were read well loses nothing still in memory: those values go on being read, and are what the
// next write starts from. Anything at the path but a regular file counts as damaged.
class FileUserDefaults : public UserDefaults {
public:
    // Settings hold kilobytes; a file far larger is not read at all and counts as damaged.
    static constexpr std::uintmax_t sizeLimit = 4 * 1024 * 1024;

    explicit FileUserDefaults(std::filesystem::path file);

    std::optional<nlohmann::json> value(const std::string& key) const override;
    void setValue(const std::string& key, const nlohmann::json& value) override;
    void remove(const std::string& key) override;
    std::optional<std::string> keepUnreadableAside() override;
    void setDamageHandler(DamageHandler handler) override;

    const std::filesystem::path& file() const { return file_; }

private:
    struct Loaded {
        nlohmann::json values = nlohmann::json::object();
        bool damaged = false; // the file exists but could not be read as settings
    };
    // Which version of the file the kept settings came from; none when there was no file.
    struct Stamp {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        bool operator==(const Stamp& other) const;
    };
    static std::optional<Stamp> stampOf(const struct stat& info);
    // The settings as the file holds them now, read again only when it changed.
    Loaded& current() const;
    Loaded load(std::optional<Stamp>& stamp) const;
    std::filesystem::path keepDamagedFile() const;
    void replace(Loaded& loaded);
    void store(const nlohmann::json& values);

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    mutable std::optional<Loaded> loaded_;
    mutable std::optional<Stamp> stamp_;
    DamageHandler onDamage_;
};

} // namespace kestrove::platform
