#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestrove::platform {

// Settings are small and shallow. Copying or writing a JSON value recurses once per level of
// nesting, so a value nested deeper than this is refused: stored settings read as damaged, a new
// value is not kept.
inline constexpr std::size_t maxSettingsNesting = 64;
// Whether the value nests no deeper than the limit, found without recursion.
bool nestingWithin(const nlohmann::json& value, std::size_t limit = maxSettingsNesting);

// Small per-user settings by key. Implementations store JSON values; the typed accessors below
// are the forms the program uses.
class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    virtual std::optional<nlohmann::json> value(const std::string& key) const = 0;
    // Throws std::invalid_argument for a value nested deeper than maxSettingsNesting.
    virtual void setValue(const std::string& key, const nlohmann::json& value) = 0;
    virtual void remove(const std::string& key) = 0;
    // At start: when the stored settings cannot be read, keeps them aside at once and says where,
    // so that nothing is lost and the user can be told; none when they read well.
    virtual std::optional<std::string> keepUnreadableAside() { return std::nullopt; }
    // Called with where the file went when settings damaged while the program runs are kept aside
    // at a write, on the writing thread; the write itself keeps the values still in memory.
    using DamageHandler = std::function<void(const std::string& kept)>;
    virtual void setDamageHandler(DamageHandler handler) { (void)handler; }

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
