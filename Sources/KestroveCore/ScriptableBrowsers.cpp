#include "KestroveCore/ScriptableBrowsers.h"

namespace kestrove::ScriptableBrowsers {

std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

std::string tellApplication(std::string_view bundleID) {
    return "tell application id " + quoted(bundleID);
}

} // namespace kestrove::ScriptableBrowsers
