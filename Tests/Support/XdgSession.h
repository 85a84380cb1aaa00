#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrove::testing {

// The freedesktop folders of a session inside a test folder, as the xdg-utils tools see them with
// no desktop environment to defer to: config home, config dirs, data home and data dirs.
struct XdgSession {
    std::filesystem::path configHome, configDir, dataHome, dataDir, home;

    // "NAME=value" entries for a program run in this session.
    std::vector<std::string> environment() const;
    // What `xdg-mime query default TYPE` answers in this session, trimmed; "" for none.
    std::string xdgDefault(const std::string& type) const;
    // A browser installed system-wide: an entry in the data dir declaring the types and starting
    // `program`.
    void installBrowser(const std::string& identifier,
                        const std::string& mimeTypes,
                        const std::string& program = "/bin/true") const;
};

// Sets the variables in this process for the object's lifetime, restoring them afterwards.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const std::vector<std::string>& entries);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> earlier_;
};

} // namespace kestrove::testing
