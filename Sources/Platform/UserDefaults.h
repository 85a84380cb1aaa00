#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestrove::platform {

// Small per-user settings by key. Implementations store JSON values; the typed accessors below
// are the forms the program uses.
class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    virtual std::optional<nlohmann::json> value(const std::string& key) const = 0;
    virtual void setValue(const std::string& key, const nlohmann::json& value) = 0;
    virtual void remove(const std::string& key) = 0;

    // Data values are kept as {"data": Base64}; any other stored form reads as absent.
    std::optional<std::vector<std::uint8_t>> data(const std::string& key) const;
    void setData(const std::string& key, const std::vector<std::uint8_t>& bytes);
    std::optional<std::string> string(const std::string& key) const;
    void setString(const std::string& key, const std::string& text);
    std::optional<bool> boolean(const std::string& key) const;
    void setBool(const std::string& key, bool flag);
};

// Settings held in memory only: previews and tests.
class MemoryUserDefaults : public UserDefaults {
public:
    std::optional<nlohmann::json> value(const std::string& key) const override;
    void setValue(const std::string& key, const nlohmann::json& value) override;
    void remove(const std::string& key) override;

private:
    mutable std::mutex mutex_;
    nlohmann::json values_ = nlohmann::json::object();
};

} // namespace kestrove::platform
