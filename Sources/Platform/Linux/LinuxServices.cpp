#include "Platform/Services.h"

#include "Platform/Linux/CurlHttpClient.h"
#include "Platform/Linux/FileUserDefaults.h"
#include "Platform/Linux/LinuxApplications.h"
#include "Platform/Linux/LinuxFileSystem.h"
#include "Platform/Linux/LinuxPaths.h"

namespace kestrove::platform {

Services makeLinuxServices() {
    Services s;
    auto paths = std::make_shared<LinuxPaths>();
    s.paths = paths;
    s.fileSystem = std::make_shared<LinuxFileSystem>();
    s.userDefaults = std::make_shared<FileUserDefaults>(paths->configHome() / "Kestrove" / "defaults.json");
    s.applications = std::make_shared<LinuxApplications>();
    s.http = std::make_shared<CurlHttpClient>();
    return s;
}

} // namespace kestrove::platform
