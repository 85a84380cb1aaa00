#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kestrove::platform {

// Safari's messaging to the application's own Safari extension, and the folder the application shares
// with it. The calls that ask Safari block until Safari answers.
class SafariExtensions {
public:
    virtual ~SafariExtensions() = default;

    // Whether Safari reports the extension as enabled; none when Safari gives no state.
    virtual std::optional<bool> extensionEnabled(const std::string& extensionIdentifier) = 0;
    // Hands a named message with its dictionary to the extension: none when it was accepted,
    // otherwise the reason it was not.
    virtual std::optional<std::string> dispatchMessage(const std::string& name,
                                                       const std::string& extensionIdentifier,
                                                       const nlohmann::json& userInfo) = 0;
    // Shows Safari's settings for the extension; returns at once.
    virtual void showPreferencesForExtension(const std::string& extensionIdentifier) = 0;
    // The folder shared by the application group; none when there is none.
    virtual std::optional<std::filesystem::path> containerURL(std::string_view groupIdentifier) = 0;
};

} // namespace kestrove::platform
