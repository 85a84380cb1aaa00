#pragma once

// Strict readers of JSON objects, shared by the stored settings and the wire records. Header-only and
// free of the rest of the core, so the Safari-side program can compile it too.

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrove::json_fields {

[[noreturn]] inline void invalid(const std::string& what) {
    throw nlohmann::json::type_error::create(302, what, nullptr);
}

inline const nlohmann::json& required(const nlohmann::json& object, const char* key) {
    if (!object.is_object())
        invalid("object expected");
    auto it = object.find(key);
    if (it == object.end())
        invalid(std::string("missing key ") + key);
    return *it;
}

inline std::string requiredString(const nlohmann::json& object, const char* key) {
    const nlohmann::json& value = required(object, key);
    if (!value.is_string())
        invalid(std::string("string expected for ") + key);
    return value.get<std::string>();
}

// A whole number inside the signed 64-bit range; an integral real such as 2.0 counts.
inline std::int64_t requiredInteger(const nlohmann::json& object, const char* key) {
    const nlohmann::json& value = required(object, key);
    if (value.is_number_integer()) {
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
            invalid(std::string("integer out of range for ") + key);
        }
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (std::isfinite(d) && d == std::trunc(d) && d >= -9.2e18 && d <= 9.2e18) {
            return static_cast<std::int64_t>(d);
        }
    }
    invalid(std::string("integer expected for ") + key);
}

// A UUID in its hyphenated form, either letter case.
inline bool isUUIDText(std::string_view text) {
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (dash ? c != '-' : !hex)
            return false;
    }
    return true;
}

} // namespace kestrove::json_fields
