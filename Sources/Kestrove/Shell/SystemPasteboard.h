#pragma once

#include "Services/Pasteboard.h"

namespace kestrove {

// The desktop's clipboard (not the primary selection). Main thread.
class SystemPasteboard : public Pasteboard {
public:
    std::optional<QString> plainText() override;
};

} // namespace kestrove
