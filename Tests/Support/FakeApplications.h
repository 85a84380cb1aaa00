#pragma once

#include "Platform/Applications.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kestrove::testing {

// Installed applications a test sets; every open-tool argument list and activation is recorded.
class FakeApplications : public platform::Applications {
public:
    std::optional<std::filesystem::path> applicationURL(const std::string& bundleIdentifier) override;
    platform::OpenToolResult runOpenTool(const std::vector<std::string>& arguments) override;
    bool activate(const std::string& bundleIdentifier) override;

    std::mutex mutex;
    std::map<std::string, std::filesystem::path> installed; // bundle identifier → location
    platform::OpenToolResult nextResult;                    // what the open tool reports
    std::vector<std::vector<std::string>> openToolRuns;
    std::vector<std::string> activations;
};

} // namespace kestrove::testing
