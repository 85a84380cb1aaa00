#pragma once

#include "KestroveCore/TabInventory.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kestrove {

// The application's side of the Safari tab channel: a named message to the Safari extension, then
// polling the shared container for the answer file that carries this request's id. Nothing is kept
// between calls. inventory() and operate() block the calling thread while they wait (about three
// seconds at most), so they are called from background work, never from the main thread.
namespace SafariTabsBridge {

inline constexpr int answerReads = 40;
inline constexpr std::chrono::milliseconds answerWait{75};
inline constexpr std::chrono::seconds snapshotFreshness{10};
inline constexpr std::chrono::seconds staleActionResultAge{60};
// An answer file larger than this is no answer: it is not read.
inline constexpr std::size_t snapshotByteLimit = std::size_t(16) << 20;
inline constexpr std::size_t actionResultByteLimit = std::size_t(64) << 10;

// Safari's regular tabs.
TabSourceState inventory();
// Closes ("close") or brings to the front ("focus") one Safari tab: tabs with an empty list on
// success.
TabSourceState operate(std::string_view action, const BrowserTab& tab);
// Shows Safari's settings for the extension.
void openExtensionPreferences();
// The bundle identifier (the program's own when there is none) followed by ".safaritabs".
std::string extensionID(std::string_view bundleIdentifier = {});

// The wait after a read that found no answer, on the monotonic clock. Tests put their own in place
// for the lifetime of the object.
using Pause = std::function<void(std::chrono::milliseconds)>;
class ScopedPause {
public:
    explicit ScopedPause(Pause pause);
    ~ScopedPause();
    ScopedPause(const ScopedPause&) = delete;
    ScopedPause& operator=(const ScopedPause&) = delete;

private:
    Pause previous_;
};

} // namespace SafariTabsBridge

} // namespace kestrove
