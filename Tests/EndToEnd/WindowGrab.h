#pragma once

#include <QImage>
#include <string>

// What the X server shows of a window now; a null image when it cannot be read.
QImage grabWindow(const std::string& displayName, unsigned long window);

// Asks the window's client to close it, as a window manager's close button does.
bool closeWindow(const std::string& displayName, unsigned long window);
