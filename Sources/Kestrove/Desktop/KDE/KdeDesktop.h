#pragma once

#include "Kestrove/Desktop/CompositorParts.h"

#include <QDBusConnection>
#include <memory>

namespace kestrove {

class KWinActivation;

// KDE Plasma on Wayland: KWin tells the window in front to a script of ours, which also puts the
// program's new windows where it is told; the screen saver tells idle time (the compositor's protocol
// where it refuses); KDE's shortcut service binds the hot keys, else the portal; the compositor's
// data-control protocol reads the clipboard.
class KdeDesktop : public DesktopFamily {
    Q_OBJECT

public:
    // Loads the script into KWin over `bus`; without KWin the window in front stays unknown.
    KdeDesktop(QDBusConnection bus, CompositorParts parts);
    ~KdeDesktop() override;

    std::shared_ptr<platform::Workspace> workspace() const override { return workspace_; }
    std::shared_ptr<platform::InputIdle> inputIdle() const override { return inputIdle_; }
    std::shared_ptr<HotKeySystem> hotKeySystem(HotKeyBinding& binding) override;
    void clipboardText(int limitMs, bool focused, std::function<void(ClipboardAnswer)> done) override;
    // Kept until the next window is placed: KWin's script asks as the window appears.
    void placeWindow(WindowPlace place) override;

    // Where the script puts a window of this program that KWin has just shown, by the title KWin sees,
    // the pointer and the work area under it; none leaves it.
    std::optional<QPoint> placement(const QString& title, QPoint pointer, const QRect& area) const;

private:
    QDBusConnection bus_;
    CompositorParts parts_;
    std::unique_ptr<KWinActivation> activation_;
    std::shared_ptr<platform::Workspace> workspace_;
    std::shared_ptr<platform::InputIdle> inputIdle_;
    WindowPlace place_;
};

} // namespace kestrove
