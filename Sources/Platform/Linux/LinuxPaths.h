/*
 * Declares the Linux answers to the Paths interface; it keeps no state, so each call reads the
 * environment again and a changed HOME or XDG variable shows at once.
 */
#pragma once

#include "Platform/Paths.h"

namespace kestrove::platform {

// XDG locations of the current user.
class LinuxPaths : public Paths {
public:
    std::filesystem::path applicationSupport() const override;
    std::filesystem::path home() const override;
    std::filesystem::path configHome() const override;
    std::filesystem::path makePrivateTemporaryFolder(std::string_view prefix) const override;
    std::filesystem::path sharedContainer(std::string_view groupIdentifier) const override;
    std::optional<std::filesystem::path> browserDataFolder(std::string_view kind) const override;
};

} // namespace kestrove::platform
