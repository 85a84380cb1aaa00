#pragma once

#include "Kestrove/Desktop/CompositorParts.h"
#include "Platform/DesktopSession.h"

#include <QDBusConnection>

namespace kestrove {

// A Wayland compositor with no piece of ours (wlroots' sway, Hyprland, labwc; weston; KDE or GNOME
// without a session bus): the window in front, idle time and the clipboard as far as its protocols
// tell them, the hot keys through the desktop portal where offered, and windows where the compositor
// puts them.
class WaylandDesktop : public DesktopFamily {
    Q_OBJECT

public:
    // `session`: the one whose ways of binding keys the hot-key notice tells. `bus`: where the portal is
    // asked for, once the hot keys are.
    WaylandDesktop(platform::DesktopSession session,
                   CompositorParts parts,
                   std::function<QDBusConnection()> bus = &QDBusConnection::sessionBus);

    std::shared_ptr<platform::Workspace> workspace() const override { return parts_.workspace; }
    std::shared_ptr<platform::InputIdle> inputIdle() const override { return parts_.inputIdle; }
    QString focusNotice() const override { return compositorNotice(parts_); }
    QString focusShortNotice() const override { return compositorShortNotice(parts_); }
    std::shared_ptr<HotKeySystem> hotKeySystem(HotKeyBinding& binding) override;
    void clipboardText(int limitMs, bool focused, std::function<void(ClipboardAnswer)> done) override;

private:
    platform::DesktopSession session_;
    CompositorParts parts_;
    std::function<QDBusConnection()> bus_;
};

} // namespace kestrove
