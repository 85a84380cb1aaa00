/*
 * Holds the process-wide notification centre behind one mutex, creating the freedesktop one on the
 * first request unless another was installed before.
 */
#include "Desktop/Notifications.h"

#include "Desktop/Freedesktop/FreedesktopNotifications.h"

#include <mutex>

namespace kestrove {

namespace {
std::mutex centerMutex;
std::shared_ptr<Notifications> installedCenter;
// Separate from a null test, so that a null centre given to setCurrent stays null.
bool centerInstalled = false;
} // namespace

std::shared_ptr<Notifications> Notifications::current() {
    std::lock_guard guard(centerMutex);
    if (!centerInstalled) {
        installedCenter = std::make_shared<FreedesktopNotifications>();
        centerInstalled = true;
    }
    return installedCenter;
}

void Notifications::setCurrent(std::shared_ptr<Notifications> center) {
    std::lock_guard guard(centerMutex);
    installedCenter = std::move(center);
    centerInstalled = true;
}

} // namespace kestrove
