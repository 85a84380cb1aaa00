#pragma once

#include <QString>
#include <optional>

class QWidget;

namespace kestrove {

// Asks, before the application quits, whether to interrupt work that is still running.
namespace VeskQuitReview {
// True when the application may quit now. Without running work it answers at once; otherwise a
// modal warning asks, and only "Quit Anyway" answers true. Main thread.
bool shouldQuit(const QString& appName, const std::optional<QString>& activeWork, QWidget* parent = nullptr);
} // namespace VeskQuitReview

} // namespace kestrove
