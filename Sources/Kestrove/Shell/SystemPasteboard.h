#pragma once

#include "Kestrove/Services/Pasteboard.h"

#include <functional>

namespace kestrove {

// The desktop's clipboard (not the primary selection), no longer than platform::Clipboard::maximumText.
// On Wayland it is read where the desktop lets a program read it from the background, whichever window
// has the focus: the compositor's data-control protocol (wlroots, KWin), else our GNOME Shell extension,
// both while this thread goes on, since the clipboard's owner writes its text when it likes. Qt reads
// it where neither is there, and a text this program itself holds. Main thread.
class DesktopFocusStatus;

class SystemPasteboard : public Pasteboard {
public:
    // `desktop`: where the GNOME Shell extension reads the clipboard for us; none elsewhere. `focused`:
    // whether one of our windows has the keyboard focus; the application's state says by default.
    explicit SystemPasteboard(const DesktopFocusStatus* desktop = nullptr,
                              std::function<bool()> focused = {});

    void readPlainText(Reply reply) override;

    // How long the clipboard's owner may take to hand its text over. On GNOME the answer passes through
    // the Shell, which a loaded machine keeps busy for over a second.
    static constexpr int limitMs = 3000;

private:
    const DesktopFocusStatus* desktop_;
    std::function<bool()> focused_;
};

} // namespace kestrove
