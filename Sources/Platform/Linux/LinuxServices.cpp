#include "Platform/Services.h"

#include "Platform/Linux/FileUserDefaults.h"
#include "Platform/Linux/LinuxBookmarks.h"
#include "Platform/Linux/LinuxFileSystem.h"
#include "Platform/Linux/LinuxPaths.h"

namespace kestrove::platform {

Services makeLinuxServices() {
    Services s;
    auto paths = std::make_shared<LinuxPaths>();
    s.paths = paths;
    s.fileSystem = std::make_shared<LinuxFileSystem>();
    s.userDefaults = std::make_shared<FileUserDefaults>(paths->configHome() / "Kestrove" / "defaults.json");
    s.bookmarks = std::make_shared<LinuxBookmarks>(s.fileSystem);
    return s;
}

} // namespace kestrove::platform
