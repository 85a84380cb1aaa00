#pragma once

namespace kestrove::testing {

// Whether this build runs under a sanitizer: its allocator keeps freed memory in quarantine and pads
// each allocation, so a peak measured here is larger than the program's own.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool sanitized = true;
#else
inline constexpr bool sanitized = false;
#endif

} // namespace kestrove::testing
