#pragma once

#include "Platform/Clipboard.h"

#include <memory>

namespace kestrove::platform {

class WaylandSession;

// The clipboard through the compositor's data-control protocol (wlroots compositors, KWin); not
// readable where the compositor offers none (GNOME's Mutter, weston).
class WaylandClipboard : public Clipboard {
public:
    explicit WaylandClipboard(std::shared_ptr<WaylandSession> session) : session_(std::move(session)) {}

    bool readable() override;
    std::optional<std::string> text(std::chrono::milliseconds limit) override;

private:
    std::shared_ptr<WaylandSession> session_;
};

} // namespace kestrove::platform
