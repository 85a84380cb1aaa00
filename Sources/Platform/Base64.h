#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrove::platform {

// Standard alphabet with padding, as JSON data values are written.
std::string base64Encode(const std::vector<std::uint8_t>& bytes);
// Empty when the text is not padded standard Base64.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

} // namespace kestrove::platform
