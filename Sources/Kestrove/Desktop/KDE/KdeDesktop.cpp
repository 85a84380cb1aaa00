#include "Kestrove/Desktop/KDE/KdeDesktop.h"

#include "Kestrove/Desktop/DesktopFocusWorkspace.h"
#include "Kestrove/Desktop/GlobalHotKey.h"
#include "Kestrove/Desktop/HotKeyBinding.h"
#include "Kestrove/Desktop/KDE/KGlobalAccelHotKeySystem.h"
#include "Kestrove/Desktop/KDE/KWinActivation.h"
#include "Kestrove/Desktop/SessionBusIdle.h"

#include <QCoreApplication>

namespace kestrove {

KdeDesktop::KdeDesktop(QDBusConnection bus, CompositorParts parts)
    : bus_(std::move(bus)), parts_(std::move(parts)),
      activation_(std::make_unique<KWinActivation>(
          bus_, [this](const QString& title, QPoint pointer, const QRect& area) {
              return placement(title, pointer, area);
          })) {
    activation_->start();
    workspace_ = std::make_shared<DesktopFocusWorkspace>(parts_.workspace, activation_->frontmostSource());
    // Plasma's screen saver refuses the question on Wayland; the compositor's idle protocol answers then.
    auto idle = SessionBusIdle::screenSaver(bus_);
    idle->setFallback(parts_.inputIdle);
    inputIdle_ = std::move(idle);
}

KdeDesktop::~KdeDesktop() = default;

std::shared_ptr<HotKeySystem> KdeDesktop::hotKeySystem(HotKeyBinding& binding) {
    binding.setSession(platform::DesktopSession::Kde);
    if (QCoreApplication::instance() && KGlobalAccelHotKeySystem::offered(bus_)) {
        return keptForTheProcess(new KGlobalAccelHotKeySystem(bus_, &binding));
    }
    return portalOrUnboundHotKeys(bus_, binding);
}

void KdeDesktop::clipboardText(int limitMs, bool focused, std::function<void(ClipboardAnswer)> done) {
    compositorClipboardText(parts_, limitMs, focused, std::move(done));
}

void KdeDesktop::placeWindow(WindowPlace place) {
    place_ = std::move(place);
}

std::optional<QPoint> KdeDesktop::placement(const QString& title, QPoint pointer, const QRect& area) const {
    if (!place_.at || place_.titleStart.isEmpty() || !title.startsWith(place_.titleStart)) {
        return std::nullopt;
    }
    return place_.at(pointer, area);
}

} // namespace kestrove
