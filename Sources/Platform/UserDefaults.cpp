#include "Platform/UserDefaults.h"

#include "Platform/Base64.h"

#include <stdexcept>
#include <utility>

namespace kestrove::platform {

bool nestingWithin(const nlohmann::json& value, std::size_t limit) {
    std::vector<std::pair<const nlohmann::json*, std::size_t>> pending{{&value, 1}};
    while (!pending.empty()) {
        auto [node, depth] = pending.back();
        pending.pop_back();
        if (!node->is_structured())
            continue;
        if (depth > limit)
            return false;
        for (const auto& child : *node)
            pending.emplace_back(&child, depth + 1);
    }
    return true;
}

std::optional<std::vector<std::uint8_t>> UserDefaults::data(const std::string& key) const {
    auto stored = value(key);
    if (!stored || !stored->is_object() || !stored->contains("data") || !(*stored)["data"].is_string()) {
        return std::nullopt;
    }
    return base64Decode((*stored)["data"].get<std::string>());
}

void UserDefaults::setData(const std::string& key, const std::vector<std::uint8_t>& bytes) {
    setValue(key, nlohmann::json{{"data", base64Encode(bytes)}});
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
    auto stored = value(key);
    if (!stored || !stored->is_string()) {
        return std::nullopt;
    }
    return stored->get<std::string>();
}

void UserDefaults::setString(const std::string& key, const std::string& text) {
    setValue(key, text);
}

std::optional<bool> UserDefaults::boolean(const std::string& key) const {
    auto stored = value(key);
    if (!stored || !stored->is_boolean()) {
        return std::nullopt;
    }
    return stored->get<bool>();
}

void UserDefaults::setBool(const std::string& key, bool flag) {
    setValue(key, flag);
}

std::optional<nlohmann::json> MemoryUserDefaults::value(const std::string& key) const {
    std::lock_guard guard(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) {
        return std::nullopt;
    }
    return *it;
}

void MemoryUserDefaults::setValue(const std::string& key, const nlohmann::json& value) {
    if (!nestingWithin(value))
        throw std::invalid_argument("setting " + key + " is nested too deeply");
    std::lock_guard guard(mutex_);
    values_[key] = value;
}

void MemoryUserDefaults::remove(const std::string& key) {
    std::lock_guard guard(mutex_);
    values_.erase(key);
}

} // namespace kestrove::platform
