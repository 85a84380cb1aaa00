#pragma once

#include "Platform/UserDefaults.h"

#include <filesystem>

namespace kestrove::platform {

// Settings in one JSON file, rewritten whole and replaced atomically on every change so a crash
// never leaves half a file. A file that cannot be read is never overwritten: before the first write
// it is kept beside, as "<name>.damaged-<UTC time>".
class FileUserDefaults : public UserDefaults {
public:
    explicit FileUserDefaults(std::filesystem::path file);

    std::optional<nlohmann::json> value(const std::string& key) const override;
    void setValue(const std::string& key, const nlohmann::json& value) override;
    void remove(const std::string& key) override;

    const std::filesystem::path& file() const { return file_; }

private:
    struct Loaded {
        nlohmann::json values;
        bool damaged = false; // the file exists but could not be read as settings
    };
    Loaded load() const;
    void keepDamagedFile() const;
    void replace(const Loaded& loaded) const;
    void store(const nlohmann::json& values) const;

    std::filesystem::path file_;
    mutable std::mutex mutex_;
};

} // namespace kestrove::platform
