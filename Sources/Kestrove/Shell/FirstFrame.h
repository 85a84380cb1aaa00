#pragma once

#include <functional>

class QObject;

namespace kestrove::FirstFrame {

// Runs `next` on the main thread once the windows the user already sees have drawn their first frame,
// or at the next turn of the event loop when none is shown. Work that holds the main thread for a
// moment (opening the archive) then leaves a window that has content, not a blank one. A window the
// display never draws holds `next` back no longer than `patienceMs`. Nothing runs once `context` is
// gone.
void after(QObject* context, std::function<void()> next, int patienceMs = 1000);

} // namespace kestrove::FirstFrame
