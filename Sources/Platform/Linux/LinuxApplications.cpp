/*
 * Turns a browser's identifier into a command line, runs it, or raises a window the browser
 * already has. Lookup goes from the browser's table entry to a desktop entry or an executable, and
 * commandAt turns that location into words whose first is an absolute program path. runOpenTool
 * adds the caller's arguments and URLs to those words and spawns them, while activate asks the X
 * server for its window list and matches window classes. The folder lists are filled on
 * construction and only read afterwards.
 */
#include "Platform/Linux/LinuxApplications.h"

#include "Platform/Linux/DetachedProcess.h"
#include "Platform/Linux/LinuxBrowsers.h"
#include "Platform/Linux/X11Connection.h"

#include <xcb/xcb.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrove::platform {

namespace fs = std::filesystem;

namespace {

// An unset and an empty variable both take the fallback. Empty parts are dropped, so "/a::/b"
// gives /a and /b, and an empty PATH part does not stand for the current folder.
std::vector<fs::path> splitList(const char* value, const char* fallback) {
    std::string text = value && *value ? value : fallback;
    std::vector<fs::path> out;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, ':');) {
        if (!part.empty())
            out.emplace_back(part);
    }
    return out;
}

// stat follows symbolic links, so a link to a program counts. The regular-file test keeps out
// folders, for which X_OK only means that they may be entered.
bool isExecutableFile(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The Exec value of the [Desktop Entry] group; entries are small, so a large file is not one.
std::optional<std::string> execValue(const fs::path& entry) {
    std::error_code ec;
    // ec is tested last because file_size reports its failure there too.
    if (!fs::is_regular_file(entry, ec) || fs::file_size(entry, ec) > (1 << 20) || ec)
        return std::nullopt;
    std::ifstream file(entry);
    bool inMainGroup = false;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.front() == '[') {
            // Other groups, such as those for extra actions, may have Exec lines of their own; any
            // other header switches matching off until the main group comes again.
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (inMainGroup && line.rfind("Exec", 0) == 0) {
            // Only spaces may stand between the key and "=", so a longer key that merely starts
            // with Exec is passed over. "Exec = run %u" gives "run %u".
            std::size_t i = 4;
            while (i < line.size() && line[i] == ' ')
                ++i;
            if (i < line.size() && line[i] == '=') {
                ++i;
                while (i < line.size() && line[i] == ' ')
                    ++i;
                return line.substr(i);
            }
        }
    }
    return std::nullopt;
}

OpenToolResult launch(const std::vector<std::string>& command) {
    if (const int error = platform::spawnDetached(command); error != 0) {
        return {error, "Unable to launch " + command.front() + ": " + std::strerror(error)};
    }
    return {0, {}};
}

} // namespace

LinuxApplications::LinuxApplications() {
    const char* home = std::getenv("HOME");
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // The user's own folder goes in first, so its entries win over the system's. HOME matters only
    // when XDG_DATA_HOME is unset or empty.
    if (dataHome && *dataHome) {
        folders_.applications.push_back(fs::path(dataHome) / "applications");
    } else if (home && *home) {
        folders_.applications.push_back(fs::path(home) / ".local/share/applications");
    }
    for (const auto& folder : splitList(std::getenv("XDG_DATA_DIRS"), "/usr/local/share:/usr/share")) {
        folders_.applications.push_back(folder / "applications");
    }
    folders_.executables = splitList(std::getenv("PATH"), "/usr/local/bin:/usr/bin:/bin");
}

LinuxApplications::LinuxApplications(Folders folders) : folders_(std::move(folders)) {}

// A name with a slash skips the search and must be absolute. Relative search folders are passed
// over as well, so a result never depends on the current directory.
std::optional<fs::path> LinuxApplications::findExecutable(const std::string& name) const {
    if (name.empty())
        return std::nullopt;
    if (name.find('/') != std::string::npos) {
        return fs::path(name).is_absolute() && isExecutableFile(name) ? std::optional<fs::path>(name)
                                                                      : std::nullopt;
    }
    for (const auto& folder : folders_.executables) {
        fs::path candidate = folder / name;
        if (candidate.is_absolute() && isExecutableFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

// Works in two passes: the first splits and unquotes, the second drops field codes and turns "%%"
// into "%". For example, "/opt/my app/run" in quotes followed by --x=%%1 %U gives two words:
// /opt/my app/run and --x=%1.
std::optional<std::vector<std::string>> LinuxApplications::execWords(const std::string& exec) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < exec.size() && std::strchr("\"`$\\", exec[i + 1])) {
                // Inside quotes a backslash escapes only a quote, backtick, dollar sign or
                // backslash; before another character it is kept as text.
                word.push_back(exec[++i]);
            } else {
                word.push_back(c);
            }
        } else if (c == '"') {
            // Setting inWord here makes an empty pair of quotes count as an empty word instead of
            // vanishing.
            quoted = inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word.push_back(c);
            inWord = true;
        }
    }
    // A quote left open makes the whole value unusable, rather than guessing where the word ends.
    if (quoted)
        return std::nullopt;
    if (inWord)
        words.push_back(word);

    // Field codes stand for the files or URLs, which the caller appends itself.
    std::vector<std::string> out;
    for (auto& w : words) {
        if (w.size() == 2 && w[0] == '%' && std::strchr("uUfFdDnNickvm", w[1]))
            continue;
        if (w == "@@" || w == "@@u")
            continue; // sandboxed launchers' markers around the field code
        std::string plain;
        for (std::size_t i = 0; i < w.size(); ++i) {
            if (w[i] == '%' && i + 1 < w.size() && w[i + 1] == '%') {
                plain.push_back('%');
                ++i;
            } else {
                plain.push_back(w[i]);
            }
        }
        out.push_back(plain);
    }
    // Callers take front() of the result, so a list is returned only when it has at least one
    // word.
    if (out.empty())
        return std::nullopt;
    return out;
}

std::optional<std::vector<std::string>>
LinuxApplications::commandOfDesktopEntry(const fs::path& entry) const {
    auto exec = execValue(entry);
    if (!exec)
        return std::nullopt;
    auto words = execWords(*exec);
    if (!words)
        return std::nullopt;
    // An entry whose program is not installed yields no command, which lets applicationURL go on
    // to the next candidate.
    auto program = findExecutable(words->front());
    if (!program)
        return std::nullopt;
    // The absolute path replaces the name, so posix_spawnp does not search PATH again and starts
    // the file that was checked.
    words->front() = program->string();
    return words;
}

std::optional<std::vector<std::string>> LinuxApplications::commandAt(const fs::path& location) const {
    if (endsWith(location.string(), ".desktop"))
        return commandOfDesktopEntry(location);
    if (location.is_absolute() && isExecutableFile(location))
        return std::vector<std::string>{location.string()};
    return std::nullopt;
}

std::optional<fs::path> LinuxApplications::applicationURL(const std::string& bundleIdentifier) {
    const LinuxBrowser* browser = linuxBrowser(bundleIdentifier);
    if (!browser)
        return std::nullopt;
    // The order of IDs outweighs the order of folders: the first ID found in the last folder beats
    // the second ID in the first folder. Bare executables are tried only when no entry gives a
    // usable command.
    for (const char* id : browser->desktopIDs) {
        for (const auto& folder : folders_.applications) {
            fs::path entry = folder / id;
            if (commandOfDesktopEntry(entry))
                return entry;
        }
    }
    for (const char* name : browser->executables) {
        if (auto path = findExecutable(name))
            return path;
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>>
LinuxApplications::commandFor(const std::string& bundleIdentifier) const {
    // applicationURL is not const in the interface, but it changes no member; the cast relies on
    // that staying so.
    auto location = const_cast<LinuxApplications*>(this)->applicationURL(bundleIdentifier);
    return location ? commandAt(*location) : std::nullopt;
}

// Options are read left to right, and a repeated -b or -a keeps its last value. With -b ID page
// --args --new, the command is the browser's own words, then --new, then page.
OpenToolResult LinuxApplications::runOpenTool(const std::vector<std::string>& arguments) {
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> application;
    std::vector<std::string> applicationArguments;
    std::vector<std::string> urls;

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--args") {
            // Everything after --args belongs to the application, even words that look like
            // options of this tool.
            applicationArguments.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                        arguments.end());
            break;
        }
        if (argument == "-g" || argument == "-n") {
            continue; // the window manager decides about focus; browsers keep one instance themselves
        }
        if (argument == "-b" || argument == "-a") {
            if (i + 1 >= arguments.size())
                return {1, "open: option " + argument + " needs a value"};
            (argument == "-b" ? bundleIdentifier : application) = arguments[++i];
            continue;
        }
        if (!argument.empty() && argument.front() == '-') {
            return {1, "open: unknown option " + argument};
        }
        urls.push_back(argument);
    }

    std::optional<std::vector<std::string>> command;
    // -a takes a location and wins over -b; if it fails, the identifier is not tried instead.
    if (application) {
        command = commandAt(*application);
        if (!command)
            return {1, "Unable to find application at " + *application};
    } else if (bundleIdentifier) {
        command = commandFor(*bundleIdentifier);
        if (!command)
            return {1, "Unable to find application with bundle identifier " + *bundleIdentifier};
    } else {
        return {1, "open: no application given"};
    }
    command->insert(command->end(), applicationArguments.begin(), applicationArguments.end());
    command->insert(command->end(), urls.begin(), urls.end());
    return launch(*command);
}

bool LinuxApplications::activate(const std::string& bundleIdentifier) {
    const LinuxBrowser* browser = linuxBrowser(bundleIdentifier);
    if (!browser || browser->windowClasses.empty())
        return false;
    X11Connection x(std::string{});
    if (!x.get() || !x.root())
        return false;

    // Windows may vanish while we look: their properties read as none.
    std::optional<std::string> clients =
        x.property(x.root(), x.atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 32);
    // Fewer than four bytes cannot hold one window ID. The fallback list is ordered by when
    // windows were first mapped, not by stacking.
    if (!clients || clients->size() < 4)
        clients = x.property(x.root(), x.atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 32);
    if (!clients)
        return false;
    // The size is rounded down to whole IDs: with 10 bytes, end starts at 8 and bytes 4 to 7 are
    // read, then 0 to 3. The loop stops at 0, before the unsigned end could wrap.
    for (std::size_t end = clients->size() / 4 * 4; end >= 4; end -= 4) { // topmost first
        xcb_window_t window = 0;
        std::memcpy(&window, clients->data() + end - 4, 4);
        auto wmClass = x.property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8);
        if (!wmClass)
            continue;
        // Two NUL-terminated texts: instance, then class.
        const std::size_t first = wmClass->find('\0');
        const std::string instance = lower(wmClass->substr(0, first));
        // Reading through c_str() stops at the second NUL: "main", NUL, "Browser", NUL gives
        // instance "main" and class "browser". Without a first NUL, the whole text is the instance
        // and the class stays empty.
        const std::string className =
            first == std::string::npos ? std::string() : lower(std::string(wmClass->c_str() + first + 1));
        for (const char* wanted : browser->windowClasses) {
            // The window's texts are lowered but the wanted ones are not, so table entries must be
            // in lower case. The first match decides the result; no further window is tried.
            if (className == wanted || instance == wanted)
                return x.requestActivation(window);
        }
    }
    return false;
}

} // namespace kestrove::platform
