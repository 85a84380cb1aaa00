#pragma once

#include "Platform/InputIdle.h"

#include <memory>

namespace kestrove::platform {

class WaylandSession;

// Idle time as the compositor reports it (ext-idle-notify, or the KDE idle protocol that wlroots and
// KWin also offer); unknown where it offers neither.
class WaylandInputIdle : public InputIdle {
public:
    explicit WaylandInputIdle(std::shared_ptr<WaylandSession> session) : session_(std::move(session)) {}

    std::optional<double> secondsSinceLastInput() override;

private:
    std::shared_ptr<WaylandSession> session_;
};

} // namespace kestrove::platform
