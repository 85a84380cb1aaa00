#pragma once

#include <QString>
#include <optional>

namespace kestrove {

// The general pasteboard's plain text; the shell supplies the system clipboard.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    // None when the pasteboard holds no text or cannot be read.
    virtual std::optional<QString> plainText() = 0;
    // Why the last plainText() could not read the pasteboard, in the words of the routing status
    // line; empty when it could (whether or not it held text).
    virtual QString unreadableReason() const { return {}; }
};

} // namespace kestrove
