#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrove::platform {

// Where the program keeps and finds things.
class Paths {
public:
    virtual ~Paths() = default;

    // The per-user application data folder (Application Support's place on this system).
    virtual std::filesystem::path applicationSupport() const = 0;
    virtual std::filesystem::path home() const = 0;
    // The folder small per-user settings are kept in.
    virtual std::filesystem::path configHome() const = 0;
    // A new, empty folder only this user can enter (0700). Throws std::system_error.
    virtual std::filesystem::path makePrivateTemporaryFolder(std::string_view prefix) const = 0;
    // The folder shared with a companion program of the same application group.
    virtual std::filesystem::path sharedContainer(std::string_view groupIdentifier) const = 0;
    // Where the build of a browser for this system keeps its data, keyed by the browser kind's raw
    // value; empty when this system has no build of that browser.
    virtual std::optional<std::filesystem::path> browserDataFolder(std::string_view kind) const = 0;
};

} // namespace kestrove::platform
