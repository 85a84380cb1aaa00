#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace kestrove {

// The general pasteboard's plain text; the shell supplies the system clipboard.
class Pasteboard {
public:
    // The text, none when the pasteboard holds no text or cannot be read; `unreadable` says why it
    // could not be read, in the words of the routing status line, and is empty when it could
    // (whether or not it held text).
    using Reply = std::function<void(std::optional<QString> text, QString unreadable)>;

    virtual ~Pasteboard() = default;

    // Hands the text to `reply` once, on the main thread: at once where it can be read at once, later
    // where the clipboard's owner is asked through the desktop. Main thread.
    virtual void readPlainText(Reply reply) = 0;
};

} // namespace kestrove
