#pragma once

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The wire between a Chromium-family browser, our native host and the application: each message is a
// 32-bit length in native byte order followed by that many bytes of UTF-8 JSON. The same framing runs
// on the host's stdin/stdout and on the application's socket.
namespace kestrove::platform::bridge {

// The name the browser knows the host by, and the only extension allowed to start it.
inline constexpr const char* hostName = "kestrove.browser_bridge";
inline constexpr const char* extensionID = "pfokmcojohiaecmkcmekclnhlmcmbjjd";
inline constexpr const char* extensionOrigin = "chrome-extension://pfokmcojohiaecmkcmekclnhlmcmbjjd/";

// The browser refuses larger messages to an extension.
inline constexpr std::size_t toBrowserLimit = 1024 * 1024;
// The protocol allows 4 GB from the browser; the largest reply we ask for, a list of a few thousand
// tabs, stays well under this.
inline constexpr std::size_t fromBrowserLimit = 4 * 1024 * 1024;
// How deep objects and arrays may nest in a message: the tab list is the deepest at five.
inline constexpr std::size_t nestingLimit = 8;
// At most this much memory for a message once parsed: a tab list takes under a kilobyte a tab, so a
// list the frame limit allows fits, while a frame of small objects, thirty times its size, does not.
inline constexpr std::size_t parseLimit = 32 * 1024 * 1024;

enum class ReadStatus {
    message,   // payload holds one whole message
    end,       // the stream ended between messages
    truncated, // the stream ended inside a message
    tooLong,   // the announced length is over the limit; nothing of it was read
    failed,    // a read error
};

struct Frame {
    ReadStatus status = ReadStatus::end;
    std::string payload;
    std::uint32_t announced = 0;
};

// Blocks until one frame is read or the stream ends; allocates only after the length passed the limit.
// With a deadline, a frame not whole by then reads as failed.
Frame readFrame(int fd,
                std::size_t limit,
                std::optional<std::chrono::steady_clock::time_point> deadline = {});
// Writes the whole frame; false on any error (a closed peer included) or a payload over the limit.
bool writeFrame(int fd, std::string_view payload, std::size_t limit);

// A message worth passing on: valid UTF-8 holding one JSON object nested no deeper than the limit.
// Checked without building the object.
bool isMessage(std::string_view payload);
// The message as an object; a discarded value when it is not one worth passing on or would take
// more than the parse limit in memory.
nlohmann::json parseMessage(std::string_view payload);
// After a large frame, hands the memory it took back to the system instead of keeping it in the heap.
void releaseMemory(std::size_t frameSize);

// $XDG_RUNTIME_DIR/kestrove-browser-bridge; empty when the session has no runtime folder.
std::filesystem::path socketPath();

} // namespace kestrove::platform::bridge
