#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// libcrypto, loaded the first time a signature is checked rather than when the program starts: only
// the update feed's signature needs it, and its relocations are a sizeable share of a start.
namespace kestrove::platform::libcrypto {

inline constexpr const char* soname = "libcrypto.so.3";

// Whether libcrypto is there to use, loading it if need be.
bool loaded();
// What to say when it is not.
inline constexpr const char* missing = "libcrypto (libcrypto.so.3) could not be loaded";

// Whether `signature` is the Ed25519 signature of `message` under the 32-byte `publicKey`; false
// as well when libcrypto cannot be loaded.
bool verifyEd25519(std::string_view message,
                   const std::vector<std::uint8_t>& signature,
                   const std::vector<std::uint8_t>& publicKey);

} // namespace kestrove::platform::libcrypto
