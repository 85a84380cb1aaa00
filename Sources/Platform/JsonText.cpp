#include "Platform/JsonText.h"

#include <algorithm>

namespace kestrove::platform {

namespace {

// Hands each character outside a string to `structural` (an opening quote among them), and counts
// those inside one, its closing quote included: the one walk both questions about the text share.
template <typename Structural> std::size_t walkJsonText(std::string_view text, Structural structural) {
    std::size_t inside = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (!inString) {
            inString = c == '"';
            if (!structural(c))
                break;
            continue;
        }
        ++inside;
        if (escaped) {
            escaped = false;
        } else if (c == '\\') {
            escaped = true;
        } else if (c == '"') {
            inString = false;
        }
    }
    return inside;
}

// The length of the longest token: a string's characters as written, or a number's or a literal's.
std::size_t longestToken(std::string_view text) {
    std::size_t longest = 0;
    std::size_t current = 0;
    bool inString = false;
    bool escaped = false;
    const auto ended = [&] {
        longest = std::max(longest, current);
        current = 0;
    };
    for (char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
                ended();
                continue;
            }
            ++current;
        } else if (c == '"') {
            ended();
            inString = true;
        } else if (std::string_view("{}[],: \t\r\n").find(c) != std::string_view::npos) {
            ended();
        } else {
            ++current;
        }
    }
    ended();
    return longest;
}

} // namespace

bool jsonTextNestingWithin(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool within = true;
    walkJsonText(text, [&](char c) {
        if (c == '[' || c == '{') {
            within = ++depth <= limit;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
        return within;
    });
    return within;
}

std::size_t jsonTextParsedSize(std::string_view text) {
    // What a parsed value costs in the heap, allocator overhead and a growing array's spare room
    // included: an object's tree, each member's node, a string kept apart from its value, an array
    // and each slot in it.
    constexpr std::size_t object = 64, member = 96, string = 72, array = 48, slot = 48;
    // The parser reads each token into two buffers of its own (its value and its text as written),
    // each growing by doubling, and while one grows its old and new room are both held: up to five
    // times the longest token.
    std::size_t size = std::max(text.size(), 5 * (longestToken(text) + 1)) + slot;
    size += walkJsonText(text, [&](char c) {
        switch (c) {
        case '"':
            size += string;
            break;
        case '{':
            size += object;
            break;
        case ':':
            size += member;
            break;
        case '[':
            size += array + slot;
            break;
        case ',':
            size += slot;
            break;
        default:
            break;
        }
        return true;
    });
    return size;
}

} // namespace kestrove::platform
