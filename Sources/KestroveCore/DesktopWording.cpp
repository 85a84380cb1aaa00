#include "KestroveCore/DesktopWording.h"

#include "Platform/Paths.h"
#include "Platform/Services.h"

#include <cctype>
#include <optional>

namespace kestrove::desktop_wording {

namespace {

// Where the archive really lies, the home folder written as "~".
std::string archiveFolder() {
    const auto& services = platform::services();
    const std::string folder = (services.paths->applicationSupport() / "Kestrove").string();
    const std::string home = services.paths->home().string();
    if (!home.empty() && home != "/" && folder.rfind(home + "/", 0) == 0) {
        return "~" + folder.substr(home.size());
    }
    return folder;
}

// The mappings; an empty counterpart stands for the archive's folder, read from the paths only when
// a text names it.
const std::vector<Counterpart>& table() {
    static const std::vector<Counterpart> mappings = {
        {"System Settings → Desktop & Dock → Default web browser",
         "your desktop's default-applications settings"},
        {"System Settings → General → Login Items", "your desktop's startup-applications settings"},
        {"notifications in System Settings", "notifications in your desktop's notification settings"},
        // Automation consent here is the browser bridge's extension, loaded in the browser itself.
        {"approve it in System Settings", "load the Kestrove extension at chrome://extensions"},
        {"enable in Settings", "load its Kestrove extension"},
        {"in the Automation prompt", "by loading the Kestrove extension in it"},
        // Starting a program is refused only by its file's permissions.
        {"Privacy & Security in System Settings", "the browser program's file permissions"},
        {"Application Support folder", ""},
        {"Full Disk Access", "access to your whole home folder"},
        {"macOS could not", "The system could not"},
        {"System Settings", "your desktop's settings"},
        {"this Mac", "this computer"},
        {"the Mac", "this computer"},
        {"⌃", "Ctrl+"},
        {"⌥", "Alt+"},
        {"⇧", "Shift+"},
        {"⌘", "Ctrl+"},
    };
    return mappings;
}

std::string counterpartOf(const Counterpart& mapping) {
    return mapping.here.empty() ? archiveFolder() + " folder" : mapping.here;
}

} // namespace

std::vector<Counterpart> counterparts() {
    std::vector<Counterpart> resolved;
    for (const Counterpart& mapping : table()) {
        resolved.push_back({mapping.mac, counterpartOf(mapping)});
    }
    return resolved;
}

std::string apply(std::string_view text) {
    std::string out(text);
    for (const Counterpart& mapping : table()) {
        std::optional<std::string> here;
        for (std::size_t at = out.find(mapping.mac); at != std::string::npos;
             at = out.find(mapping.mac, at)) {
            // A word is replaced whole, never the start of a longer one ("Macintosh").
            const std::size_t end = at + mapping.mac.size();
            if (end < out.size() && std::isalnum(static_cast<unsigned char>(out[end])) &&
                std::isalnum(static_cast<unsigned char>(mapping.mac.back()))) {
                at = end;
                continue;
            }
            if (!here) {
                here = counterpartOf(mapping);
            }
            out.replace(at, mapping.mac.size(), *here);
            at += here->size();
        }
    }
    return out;
}

} // namespace kestrove::desktop_wording
