#pragma once

#include "Platform/Workspace.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace kestrove {

// The window in front under KWin (KDE Plasma on Wayland). A KWin script of ours, loaded over KWin's
// scripting interface, calls this object on the session bus at every activation with the window's
// resource class, resource name and process id; the latest call is the frontmost application.
// Calls from anyone but KWin itself are ignored. The script also asks where the program's own new
// windows go and puts them there.
class KWinActivation : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.plumhallow.Kestrove.KWinFocus")

public:
    static constexpr const char* path = "/com/plumhallow/Kestrove/KWinFocus";
    static constexpr const char* interfaceName = "com.plumhallow.Kestrove.KWinFocus";
    static constexpr const char* scriptName = "kestrove-focus";

    // Where a window of this program that KWin has just shown goes, by its title as KWin sees it, the
    // pointer and the work area under it; none leaves it where KWin put it.
    using Placement =
        std::function<std::optional<QPoint>(const QString& title, QPoint pointer, const QRect& area)>;

    // Without `place` every window stays where KWin put it.
    explicit KWinActivation(QDBusConnection connection, Placement place = {}, QObject* parent = nullptr);
    ~KWinActivation() override;

    // Exports this object and has KWin load and run the script (replacing one an earlier run left
    // loaded). False when KWin did not take it; the frontmost application then stays unknown.
    bool start();

    // The last activated window's application; none before the first report and while no window is
    // active. May be called from any thread.
    std::optional<platform::RunningApplication> frontmost() const;
    // The same answer, from a function that stays usable after this object is gone (then it answers
    // the last report).
    std::function<std::optional<platform::RunningApplication>()> frontmostSource() const;

    // The script's text for the bus name it reports to.
    static QString scriptText(const QString& service);

public slots:
    Q_SCRIPTABLE void
    Activated(const QString& resourceClass, const QString& resourceName, const QString& pid);
    Q_SCRIPTABLE void Deactivated();
    // Where a window of this program that KWin has just shown goes ("x,y"), as the placement says;
    // empty to leave it. Numbers come as text, as the script sends them.
    Q_SCRIPTABLE QString Place(const QString& caption,
                               const QString& pointerX,
                               const QString& pointerY,
                               const QString& areaX,
                               const QString& areaY,
                               const QString& areaWidth,
                               const QString& areaHeight);

private:
    bool fromKWin() const;
    void unloadScript();

    QDBusConnection connection_;
    Placement place_;
    QTemporaryDir folder_;
    bool started_ = false;
    struct Front {
        std::mutex mutex;
        std::optional<platform::RunningApplication> application;
    };
    std::shared_ptr<Front> front_ = std::make_shared<Front>();
};

} // namespace kestrove
