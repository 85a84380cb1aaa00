#include "Platform/Linux/WaylandInputIdle.h"

#include "Platform/Linux/WaylandSession.h"

namespace kestrove::platform {

std::optional<double> WaylandInputIdle::secondsSinceLastInput() {
    return session_ ? session_->secondsSinceLastInput() : std::nullopt;
}

} // namespace kestrove::platform
