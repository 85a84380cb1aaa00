#include "Platform/Linux/WaylandClipboard.h"

#include "Platform/Linux/WaylandSession.h"

namespace kestrove::platform {

bool WaylandClipboard::readable() {
    return session_ && session_->readsClipboard();
}

std::optional<std::string> WaylandClipboard::text(std::chrono::milliseconds limit) {
    return session_ ? session_->clipboardText(limit) : std::nullopt;
}

} // namespace kestrove::platform
