#include "Platform/JsonText.h"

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
    // The parser keeps the longest token in a buffer of its own.
    std::size_t size = text.size() + slot;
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
