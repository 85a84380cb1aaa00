#include "KestroveCore/DesktopWording.h"

#include "Platform/Paths.h"
#include "Platform/Scripting.h"

#include <cctype>
#include <optional>

namespace kestrove::desktop_wording {

namespace {

// Where the archive lies.
std::string archiveFolder(const Places& places) {
    return (places.archiveFolder.empty() ? std::string("Kestrove data") : places.archiveFolder) + " folder";
}

// How a browser is given the browser bridge's extension, naming the folder the program finds it in.
std::string extensionSteps(const Places& places) {
    const auto& folder = places.extensionFolder;
    return "Load the Kestrove extension in each browser: at chrome://extensions turn on Developer mode, "
           "then choose “Load unpacked” and select " +
           (folder ? folder->string() : std::string("the Kestrove extension’s folder")) + ".";
}

struct Mapping {
    std::string mac;
    std::string here;
    // A counterpart naming one of the places, made only when a text names it, in place of `here`.
    std::string (*place)(const Places&) = nullptr;
};

// The mappings, in the order they are applied.
const std::vector<Mapping>& table() {
    static const std::vector<Mapping> mappings = {
        {"System Settings → Desktop & Dock → Default web browser",
         "your desktop's default-applications settings"},
        {"System Settings → General → Login Items", "your desktop's startup-applications settings"},
        {"notifications in System Settings", "notifications in your desktop's notification settings"},
        // Automation consent here is the browser bridge's extension, loaded in the browser itself.
        {"needs Automation consent — approve it in System Settings",
         "needs the Kestrove extension — load it at chrome://extensions"},
        {"approve it in System Settings", "load the Kestrove extension at chrome://extensions"},
        {"needs Automation permission", "needs the Kestrove extension loaded at chrome://extensions"},
        {"enable in Settings", "load its Kestrove extension"},
        {"in the Automation prompt", "by loading the Kestrove extension in it"},
        {"after Automation consent", "once the Kestrove extension is loaded"},
        {"Automation couldn’t connect to this browser",
         "Kestrove’s browser bridge couldn’t connect to this browser"},
        // No settings page opens: the way out is told.
        {"Open Automation Settings", "", extensionSteps},
        // A "normal" window is any that is not private; popups are read as well.
        {"normal Chrome windows", "Chrome windows that are not private"},
        {"verified normal Chrome tabs", "verified non-private Chrome tabs"},
        {"verified as normal", "verified as not private"},
        {"verifies a normal window", "verifies that a window is not private"},
        // Starting a program is refused only by its file's permissions.
        {"Privacy & Security in System Settings", "the browser program's file permissions"},
        {"Application Support folder", "", archiveFolder},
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

std::string counterpartOf(const Mapping& mapping, const Places& places) {
    return mapping.place ? mapping.place(places) : mapping.here;
}

} // namespace

Places places(const platform::Services& services) {
    Places known;
    if (services.paths) {
        const std::string folder = (services.paths->applicationSupport() / "Kestrove").string();
        const std::string home = services.paths->home().string();
        known.archiveFolder = !home.empty() && home != "/" && folder.rfind(home + "/", 0) == 0
                                  ? "~" + folder.substr(home.size())
                                  : folder;
    }
    if (services.scripting) {
        known.extensionFolder = services.scripting->extensionFolder();
    }
    return known;
}

std::vector<Counterpart> counterparts(const Places& places) {
    std::vector<Counterpart> resolved;
    for (const Mapping& mapping : table()) {
        resolved.push_back({mapping.mac, counterpartOf(mapping, places)});
    }
    return resolved;
}

std::string apply(std::string_view text, const Places& places) {
    std::string out(text);
    for (const Mapping& mapping : table()) {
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
                here = counterpartOf(mapping, places);
            }
            out.replace(at, mapping.mac.size(), *here);
            at += here->size();
        }
    }
    return out;
}

} // namespace kestrove::desktop_wording
