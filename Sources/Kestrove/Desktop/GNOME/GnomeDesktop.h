#pragma once

#include "Kestrove/Desktop/CompositorParts.h"

#include <QDBusConnection>
#include <memory>

namespace kestrove {

class GnomeFocus;

// GNOME Shell: our Shell extension tells the window in front, reads the clipboard where the compositor
// has no data-control protocol, and puts the program's windows at the pointer; Mutter tells idle
// time; the desktop portal binds the hot keys where it can.
class GnomeDesktop : public DesktopFamily {
    Q_OBJECT

public:
    GnomeDesktop(QDBusConnection bus, CompositorParts parts);

    std::shared_ptr<platform::Workspace> workspace() const override { return workspace_; }
    std::shared_ptr<platform::InputIdle> inputIdle() const override { return inputIdle_; }
    // Follow the extension being enabled or disabled as the focus watcher's polls find it.
    QString focusNotice() const override;
    QString focusShortNotice() const override;
    std::shared_ptr<HotKeySystem> hotKeySystem(HotKeyBinding& binding) override;
    void clipboardText(int limitMs, bool focused, std::function<void(ClipboardAnswer)> done) override;
    // Asks the extension once the caller has shown the window; it reads the pointer as it moves it.
    void placeWindow(WindowPlace place) override;

private:
    bool extensionMissing() const;

    QDBusConnection bus_;
    CompositorParts parts_;
    std::shared_ptr<GnomeFocus> focus_;
    std::shared_ptr<platform::Workspace> workspace_;
    std::shared_ptr<platform::InputIdle> inputIdle_;
};

} // namespace kestrove
