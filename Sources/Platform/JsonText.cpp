#include "Platform/JsonText.h"

namespace kestrove::platform {

bool jsonTextNestingWithin(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

std::size_t jsonTextParsedSize(std::string_view text) {
    // What a parsed value costs in the heap, allocator overhead and a growing array's spare room
    // included: an object's tree, each member's node, a string kept apart from its value, an array
    // and each slot in it.
    constexpr std::size_t object = 64, member = 96, string = 72, array = 48, slot = 48;
    // The parser keeps the longest token in a buffer of its own.
    std::size_t size = text.size() + slot;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            ++size; // the characters themselves
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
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
    }
    return size;
}

} // namespace kestrove::platform
