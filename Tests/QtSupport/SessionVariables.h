/*
 * Sets four display and desktop variables of the process environment from a map and restores them
 * on destruction. A variable the map leaves out is unset for that time, so the real session's
 * value does not show through.
 */
#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <map>

namespace kestrove::testing {

// The session's variables for the scope of a test, put back afterwards.
class SessionVariables {
public:
    explicit SessionVariables(const std::map<QByteArray, QByteArray>& values) {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP"}) {
            if (qEnvironmentVariableIsSet(name))
                saved_[name] = qgetenv(name);
            auto it = values.find(name);
            if (it != values.end()) {
                qputenv(name, it->second);
            } else {
                qunsetenv(name);
            }
        }
    }
    ~SessionVariables() {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP"}) {
            auto it = saved_.find(name);
            if (it != saved_.end()) {
                qputenv(name, it->second);
            } else {
                qunsetenv(name);
            }
        }
    }

private:
    // A name absent here was unset before; one set to an empty string is kept as set.
    std::map<QByteArray, QByteArray> saved_;
};

} // namespace kestrove::testing
