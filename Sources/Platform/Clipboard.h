#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace kestrove::platform {

// The session's clipboard as a program without the keyboard focus reads it.
class Clipboard {
public:
    virtual ~Clipboard() = default;

    // Whether this session lets a program in the background read the clipboard at all.
    virtual bool readable() = 0;
    // The clipboard's text (UTF-8); none when it holds no text, cannot be read, or its owner gave no
    // answer within the limit.
    virtual std::optional<std::string> text(std::chrono::milliseconds limit) = 0;
};

} // namespace kestrove::platform
