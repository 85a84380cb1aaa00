#pragma once

#include "Platform/Paths.h"
#include "Platform/SafariExtensions.h"

#include <memory>

namespace kestrove::platform {

// There is no Safari here: the extension never has a state and takes no message. The shared folder
// is a private folder of the user's, so a later channel finds it where it expects it.
class LinuxSafariExtensions : public SafariExtensions {
public:
    explicit LinuxSafariExtensions(std::shared_ptr<Paths> paths);

    std::optional<bool> extensionEnabled(const std::string& extensionIdentifier) override;
    std::optional<std::string> dispatchMessage(const std::string& name,
                                               const std::string& extensionIdentifier,
                                               const nlohmann::json& userInfo) override;
    void showPreferencesForExtension(const std::string& extensionIdentifier) override;
    // Created 0700 when missing; none when it cannot be made or is not a folder of this user's.
    std::optional<std::filesystem::path> containerURL(std::string_view groupIdentifier) override;

private:
    std::shared_ptr<Paths> paths_;
};

} // namespace kestrove::platform
