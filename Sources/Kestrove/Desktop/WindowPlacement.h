#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <functional>
#include <optional>

namespace kestrove::WindowPlacement {

// Where a window of this program that the desktop has just shown belongs, for desktops that let no
// client place its own windows but whose own piece of ours can (the KWin script): asked with the
// window's title, the pointer and the available area of the screen under it. None leaves the window
// where the desktop put it. Main thread.
using Rule =
    std::function<std::optional<QPoint>(const QString& title, QPoint pointer, const QRect& available)>;

void setRule(Rule rule);
std::optional<QPoint> place(const QString& title, QPoint pointer, const QRect& available);

} // namespace kestrove::WindowPlacement
