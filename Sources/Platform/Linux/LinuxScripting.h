#pragma once

#include "Platform/Scripting.h"

namespace kestrove::platform {

// Linux has no channel for scripting other applications: every script fails with an error number that
// carries no consent meaning, and consent is never known.
class LinuxScripting : public Scripting {
public:
    // A general scripting failure: neither missing consent nor a vanished process.
    static constexpr int unavailable = -1750;
    static constexpr const char* unavailableMessage = "Scripting other applications is not available on this system.";

    ScriptOutcome run(const std::string& source) override;
    int automationPermission(int processIdentifier, bool askUserIfNeeded) override;
};

} // namespace kestrove::platform
