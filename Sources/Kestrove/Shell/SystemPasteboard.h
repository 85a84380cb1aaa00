#pragma once

#include "Kestrove/Services/Pasteboard.h"

#include <functional>

namespace kestrove {

class DesktopFamily;

// The desktop's clipboard (not the primary selection), no longer than platform::Clipboard::maximumText.
// Where the desktop reads it for a program in the background, whichever window has the focus, it is
// read that way, while this thread goes on; Qt reads it where the desktop leaves it to any client, and a
// text this program itself holds. Main thread.
class SystemPasteboard : public Pasteboard {
public:
    // `desktop`: the session's desktop; none reads through Qt alone. `focused`: whether one of our
    // windows has the keyboard focus; the application's state says by default.
    explicit SystemPasteboard(DesktopFamily* desktop = nullptr, std::function<bool()> focused = {});

    void readPlainText(Reply reply) override;

    // How long the clipboard's owner may take to hand its text over. On GNOME the answer passes through
    // the Shell, which a loaded machine keeps busy for over a second.
    static constexpr int limitMs = 3000;

private:
    DesktopFamily* desktop_;
    std::function<bool()> focused_;
};

} // namespace kestrove
