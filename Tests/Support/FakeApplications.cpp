/*
 * Answers application lookups from a map the test fills and records open-tool runs and
 * activations, all under one mutex so calls may come from several threads.
 */
#include "FakeApplications.h"

namespace kestrove::testing {

std::optional<std::filesystem::path> FakeApplications::applicationURL(const std::string& bundleIdentifier) {
    std::lock_guard guard(mutex);
    auto it = installed.find(bundleIdentifier);
    if (it == installed.end())
        return std::nullopt;
    return it->second;
}

platform::OpenToolResult FakeApplications::runOpenTool(const std::vector<std::string>& arguments) {
    std::lock_guard guard(mutex);
    openToolRuns.push_back(arguments);
    return nextResult;
}

bool FakeApplications::activate(const std::string& bundleIdentifier) {
    std::lock_guard guard(mutex);
    // Recorded even when the application is not installed and the answer is false.
    activations.push_back(bundleIdentifier);
    return installed.count(bundleIdentifier) > 0;
}

} // namespace kestrove::testing
