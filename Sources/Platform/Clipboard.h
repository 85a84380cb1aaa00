#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace kestrove::platform {

// The session's clipboard as a program without the keyboard focus reads it.
class Clipboard {
public:
    virtual ~Clipboard() = default;

    // The longest clipboard text any reader takes, in UTF-8 bytes: no link comes near it, and a longer
    // text is no link. Every reader stops there, so that a huge copy costs neither time nor memory.
    static constexpr std::size_t maximumText = 64 * 1024;

    // Whether this session lets a program in the background read the clipboard at all.
    virtual bool readable() = 0;
    // The clipboard's text (UTF-8); none when it holds no text or more than maximumText, cannot be
    // read, or its owner gave no answer within the limit.
    virtual std::optional<std::string> text(std::chrono::milliseconds limit) = 0;
};

} // namespace kestrove::platform
