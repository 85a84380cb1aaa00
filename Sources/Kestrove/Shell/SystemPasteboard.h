#pragma once

#include "Services/Pasteboard.h"

namespace kestrove {

// The desktop's clipboard (not the primary selection). A Wayland client sees it only while it has the
// keyboard focus; otherwise it is read where the desktop lets a program in the background: the
// compositor's data-control protocol (wlroots, KWin), else our GNOME Shell extension, both while this
// thread goes on: the clipboard's owner writes its text when it likes. Main thread.
class DesktopFocusStatus;

class SystemPasteboard : public Pasteboard {
public:
    // `desktop`: where the GNOME Shell extension reads the clipboard for us; none elsewhere.
    explicit SystemPasteboard(const DesktopFocusStatus* desktop = nullptr) : desktop_(desktop) {}

    void readPlainText(Reply reply) override;

    // How long the clipboard's owner may take to hand its text over. On GNOME the answer passes through
    // the Shell, which a loaded machine keeps busy for over a second.
    static constexpr int limitMs = 3000;

private:
    const DesktopFocusStatus* desktop_;
};

} // namespace kestrove
