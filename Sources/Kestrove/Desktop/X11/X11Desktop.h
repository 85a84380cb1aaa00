#pragma once

#include "Kestrove/Desktop/DesktopFamily.h"

#include <string>

namespace kestrove {

// An X11 session, and a session with no display the program can tell: the window manager names the
// active window (EWMH), the X server tells idle time and grabs the hot keys, any client reads the
// clipboard, and the program puts its windows at the pointer itself.
class X11Desktop : public DesktopFamily {
    Q_OBJECT

public:
    // The display named by $DISPLAY when the name is empty.
    explicit X11Desktop(std::string displayName = {});

    std::shared_ptr<platform::Workspace> workspace() const override { return workspace_; }
    std::shared_ptr<platform::InputIdle> inputIdle() const override { return inputIdle_; }
    std::shared_ptr<HotKeySystem> hotKeySystem(HotKeyBinding& binding) override;
    void clipboardText(int limitMs, bool focused, std::function<void(ClipboardAnswer)> done) override;
    bool placesOwnWindows() const override { return true; }

private:
    std::string displayName_;
    std::shared_ptr<platform::Workspace> workspace_;
    std::shared_ptr<platform::InputIdle> inputIdle_;
};

} // namespace kestrove
