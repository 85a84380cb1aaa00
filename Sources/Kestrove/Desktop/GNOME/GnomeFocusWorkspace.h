#pragma once

#include "Platform/Workspace.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QPoint>
#include <QRect>
#include <atomic>
#include <functional>
#include <optional>

namespace kestrove {

// The window in front under GNOME Shell, from our Shell extension (Extensions/GnomeFocus): it
// exports an object on the Shell's own bus connection whose `Focus` method answers the focused
// window's application id and process id, never its title; `ClipboardText` answers the clipboard,
// which GNOME shows no program in the background, to Kestrove's program alone. Asking the Shell's well-known
// name means only the Shell can answer.
class GnomeFocus {
public:
    static constexpr const char* service = "org.gnome.Shell";
    static constexpr const char* path = "/com/plumhallow/Kestrove/GnomeFocus";
    static constexpr const char* interfaceName = "com.plumhallow.Kestrove.GnomeFocus";
    // The extension's error when the clipboard's owner handed nothing over in the time it was given.
    static constexpr const char* ownerSilentError = "com.plumhallow.Kestrove.GnomeFocus.Error.OwnerSilent";

    explicit GnomeFocus(QDBusConnection connection) : connection_(std::move(connection)) {}

    // None while no window has focus, and when the extension does not answer. May be called from any
    // thread.
    std::optional<platform::RunningApplication> frontmost();
    // Whether the extension answers now.
    bool extensionAnswers();
    // Has the Shell place this program's window whose title begins so at the pointer plus `offset`,
    // kept inside the work area of the pointer's monitor, as the window shows: the Shell reads the
    // pointer then, so a late answer leaves nothing unplaced. Not waited for.
    void placeWindow(const QString& titleStart, QPoint offset);
    // Whether it answered the last question; none before the first. Any thread.
    std::optional<bool> answeredLast() const;
    // Called, on the thread that asked, whenever the extension starts or stops answering.
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }
    // What the extension made of a question for the clipboard.
    struct ClipboardAnswer {
        enum class Outcome {
            text,        // `text` holds it: empty when the clipboard holds no text, or more than the limit
            ownerSilent, // the clipboard's owner handed nothing over in the time the extension gave it
            late,        // the Shell gave no answer within the limit
            absent,      // the extension is not installed or not enabled
            outdated,    // an older extension, which asks no limit of its own
            refused,     // the extension serves another program file than this one
        };
        Outcome outcome = Outcome::absent;
        QString text;
    };
    // Hands `done` the clipboard's text as the Shell reads it for Kestrove's program, which it reads
    // no further than platform::Clipboard::maximumText; the owner is given less than the limit, so that
    // a silent one is told apart from a busy Shell. Not waited for: `done` runs later, on this thread's event
    // loop.
    void clipboardText(int limitMs, std::function<void(ClipboardAnswer)> done);

private:
    std::optional<std::optional<platform::RunningApplication>> ask();
    void askLater(const QString& member,
                  int limitMs,
                  std::function<void(const QDBusMessage&)> done,
                  const QVariantList& arguments = {});

    QDBusConnection connection_;
    std::atomic<int> answered_{-1}; // -1 unknown, else 0 or 1
    std::function<void()> onChange_;
};

} // namespace kestrove
