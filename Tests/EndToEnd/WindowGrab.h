#pragma once

#include <QImage>
#include <string>

// What the X server shows of a window now; a null image when it cannot be read.
QImage grabWindow(const std::string& displayName, unsigned long window);
