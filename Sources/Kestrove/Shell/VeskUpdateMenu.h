#pragma once

#include <QObject>
#include <QString>

class QAction;
class QMenu;

namespace kestrove {

class VeskAppUpdates;

// The update items of a menu: "Check for Updates…", the "Automatically Check for Updates" switch and,
// when they apply, a line on a relaunch waiting for idle and one on updates being unavailable. The
// items belong to this object, so one set can sit in several menus and survives a menu's clear().
class VeskUpdateMenu : public QObject {
    Q_OBJECT

public:
    static inline const QString checkTitle = QStringLiteral("Check for Updates…");
    static inline const QString automaticTitle = QStringLiteral("Automatically Check for Updates");
    static inline const QString waitingText =
        QStringLiteral("Update will restart when current work finishes.");
    static inline const QString unavailableText =
        QStringLiteral("Updates require a configured signed release.");

    explicit VeskUpdateMenu(VeskAppUpdates& updates, QObject* parent = nullptr);

    // Adds the items, in their order, at the end of the menu.
    void appendTo(QMenu& menu) const;

    QAction* checkAction() const { return check_; }
    QAction* automaticAction() const { return automatic_; }
    QAction* waitingLine() const { return waiting_; }
    QAction* unavailableLine() const { return unavailable_; }

private:
    void refresh();

    VeskAppUpdates& updates_;
    QAction* check_;
    QAction* automatic_;
    QAction* waiting_;
    QAction* unavailable_;
};

} // namespace kestrove
