#pragma once

#include "Kestrove/Services/LinkPicker.h"
#include "Platform/Workspace.h"

#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;

namespace kestrove {

class DesktopFamily;

// What the picker shows: the link, its rows and which is highlighted. One per controller, reused
// for every showing.
class LinkPickerState : public QObject {
    Q_OBJECT

public:
    QString url;
    QList<LinkTarget> targets;
    QMap<QString, QString> profileNames; // by LinkTarget id
    int selection = 0;
    std::optional<RouteRule> matchedRule;

    // "Google Chrome · Work (Profile 1)", or the directory alone when no other name is known.
    QString label(const LinkTarget& target) const;
    void setSelection(int index);
    // Tells the view to draw again.
    void notify() { emit changed(); }

signals:
    void changed();
};

// The panel's content: heading, link and numbered rows, drawn as plain text.
class LinkPickerView : public QWidget {
    Q_OBJECT

public:
    static constexpr int width = 400;
    static constexpr int rowPitch = 36;
    static constexpr int chrome = 80;

    LinkPickerView(LinkPickerState& state, std::function<void()> onConfirm, QWidget* parent = nullptr);

    QString heading() const;
    // The row's rectangle in the view's coordinates.
    QRect rowRect(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    LinkPickerState& state_;
    std::function<void()> onConfirm_;
};

// The floating picker: a frameless, always-on-top panel under the pointer, driven by Return,
// Escape, the arrow keys and the digits 1 to 9, or a click on a row. It closes when the
// application stops being active. Main thread only.
class LinkPickerPanelController : public QObject, public LinkPicker {
    Q_OBJECT

public:
    // `workspace`: which application to give the focus back to; none gives it to none. `desktop`: the
    // session's desktop, which may place the panel at the pointer where the program cannot; none places it
    // there itself.
    explicit LinkPickerPanelController(std::shared_ptr<platform::Workspace> workspace = nullptr,
                                       DesktopFamily* desktop = nullptr,
                                       QObject* parent = nullptr);
    ~LinkPickerPanelController() override;

    void show(const QUrl& url,
              const QList<LinkTarget>& targets,
              const QMap<QString, QString>& profileNames,
              const std::optional<LinkTarget>& preselect,
              const std::optional<RouteRule>& matchedRule,
              std::function<void(const LinkTarget&)> onPick) override;
    // With true, the application that was in front when the picker opened comes back to the front.
    void dismiss(bool restoreFocus);
    // Closes the picker, then runs the pick action with the highlighted row; nothing happens while
    // the selection is out of range.
    void confirmSelection();

    LinkPickerState& state() { return state_; }
    // The panel on screen; none while closed.
    QWidget* panel() const { return panel_.data(); }
    // Where a panel of the height opens for the pointer, within the screen's available area: its
    // top-left at the pointer plus this offset, unless that leaves the area.
    static constexpr QPoint pointerOffset{-LinkPickerView::width / 2, 12};
    static QPoint placement(QPoint pointer, const QRect& available, int height);
    // What the desktop's pieces of ours match of the panel's title to find it: its beginning, since Qt
    // cuts a long title (a link of a thousand characters) before the desktop sees it.
    static QString titleStart(const QString& title);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool handleKey(QKeyEvent* event);

    std::shared_ptr<platform::Workspace> workspace_;
    DesktopFamily* desktop_;
    QPointer<QWidget> panel_;
    QMetaObject::Connection resignObserver_;
    bool hadFocus_ = false; // the panel on screen has had the focus
    std::function<void(const LinkTarget&)> onPick_;
    std::optional<int> previousApp_; // process id
    LinkPickerState state_;
};

} // namespace kestrove
