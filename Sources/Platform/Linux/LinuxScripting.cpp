#include "Platform/Linux/LinuxScripting.h"

namespace kestrove::platform {

ScriptOutcome LinuxScripting::run(const std::string&) {
    return ScriptOutcome::failure(unavailable, unavailableMessage);
}

int LinuxScripting::automationPermission(int, bool) {
    return unavailable;
}

} // namespace kestrove::platform
