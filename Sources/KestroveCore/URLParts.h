#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrove {

// The parts of an absolute or relative URL reference, read with the generic URL syntax. Links come
// from other programs and pages, so parsing never trusts the text: anything that cannot be a URL
// (blank, spaces or control characters, a broken "%" escape, a bad scheme or port) gives no value.
struct URLParts {
    std::string scheme;        // as written; empty for a relative reference
    bool hasAuthority = false; // "//" followed
    std::string user;          // percent-decoded
    std::string password;      // percent-decoded
    std::string host;          // percent-decoded, brackets of an IPv6 literal removed; case kept
    std::optional<int> port;
    std::string path;     // percent-decoded, without query and fragment
    std::string query;    // as written, without "?"
    std::string fragment; // as written, without "#"

    // A host that is present and not empty.
    bool hasHost() const { return !host.empty(); }
};

std::optional<URLParts> parseURL(std::string_view text);

// Replaces every "%xx" escape by its byte; the text itself when an escape is broken or the result
// is not well-formed UTF-8.
std::string percentDecoded(std::string_view text);

} // namespace kestrove
