/*
 * Answers which application opens a content type or URL, and records that choice, by reading and
 * rewriting desktop text files. A URL is reduced to a scheme type; a lookup then tries the
 * mimeapps.list files and, when none gives a usable name, the caches and the entries themselves.
 * No result is kept between calls, so a lookup sees what an earlier write left on disk. Making
 * this application a default runs in a fixed order: own entry installed, earlier default looked
 * up, user's list rewritten.
 */
#include "Platform/Linux/MimeAppsHandlers.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <unistd.h>

namespace kestrove::platform {

namespace fs = std::filesystem;

namespace {

// Compared with a whole trimmed line, so the brackets belong to the value and the match is
// case-sensitive.
const std::string defaultSection = "[Default Applications]";

// The carriage return is in the set so that lines with CRLF endings parse like the others; blank
// text gives an empty string.
std::string trim(const std::string& text) {
    auto begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos)
        return {};
    auto end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

// Empty parts are dropped: "a.desktop;;b.desktop;" gives two names. pathList relies on this when
// it calls front() on a part.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream stream(text);
    while (std::getline(stream, part, separator)) {
        if (!part.empty())
            parts.push_back(part);
    }
    return parts;
}

// Relative entries are ignored, and the fallback also serves when nothing absolute is left:
// "share:/opt/share" gives only /opt/share, while "share" alone gives the fallback.
std::vector<fs::path> pathList(const char* variable, const std::vector<fs::path>& fallback) {
    const char* value = std::getenv(variable);
    if (!value || !*value)
        return fallback;
    std::vector<fs::path> paths;
    for (const auto& part : split(value, ':')) {
        if (part.front() == '/')
            paths.emplace_back(part);
    }
    return paths.empty() ? fallback : paths;
}

// A relative value counts as unset. With HOME unset or empty too, the result hangs off the root,
// for example /.config.
fs::path homeBased(const char* variable, const char* underHome) {
    if (const char* value = std::getenv(variable); value && *value == '/')
        return value;
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/") / underHome;
}

// An empty file gives an empty string, which callers can tell from nullopt, a file that could not
// be opened.
std::optional<std::string> readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A final newline adds no empty line, so a rewrite that ends each line with "\n" does not grow the
// file. Carriage returns stay in the lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::string line;
    std::istringstream stream(text);
    while (std::getline(stream, line))
        result.push_back(line);
    return result;
}

// The value of `key` in `section` of a desktop-entry style file; the first occurrence wins.
std::optional<std::string>
entryValue(const std::string& text, const std::string& section, const std::string& key) {
    bool inSection = false;
    for (const auto& raw : lines(text)) {
        std::string line = trim(raw);
        if (!line.empty() && line.front() == '[') {
            // A header that occurs again switches the section back on, so entries under a repeated
            // header are found as well.
            inSection = line == section;
            continue;
        }
        if (!inSection)
            continue;
        auto equals = line.find('=');
        if (equals == std::string::npos || trim(line.substr(0, equals)) != key)
            continue;
        // Only the first "=" separates: "Exec=env A=1 app" gives "env A=1 app". A key with nothing
        // after it gives an empty string, not nullopt.
        return trim(line.substr(equals + 1));
    }
    return std::nullopt;
}

// The program an Exec line starts: its first word, quotes and escapes undone.
std::string execProgram(const std::string& exec) {
    std::string program;
    bool quoted = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        char c = exec[i];
        if (quoted) {
            // Inside quotes a backslash makes the next character literal, so an escaped quote does
            // not end the quoted part.
            if (c == '\\' && i + 1 < exec.size()) {
                program += exec[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                program += c;
            }
        } else if (c == '"') {
            // A quote opens a quoted stretch without starting a new word: /opt/"my app"/run gives
            // /opt/my app/run.
            quoted = true;
        } else if (c == ' ' || c == '\t') {
            // Blanks before the first word are skipped, because the program is still empty then;
            // the first blank after it ends the search.
            if (!program.empty())
                break;
        } else {
            program += c;
        }
    }
    return program;
}

// A name with a slash is tested as a path, and a bare name is looked for in each PATH folder. The
// built-in folders serve only when PATH is unset; a PATH set to nothing yields no folder and so no
// match.
bool runnable(const std::string& program) {
    if (program.empty())
        return false;
    if (program.find('/') != std::string::npos)
        return ::access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    for (const auto& folder : split(path ? path : "/usr/local/bin:/usr/bin:/bin", ':')) {
        if (::access((fs::path(folder) / program).c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

// The text goes to a neighbouring file that is then renamed over the target, so a reader meets the
// old content or the new, never half of it. The same folder keeps the rename within one file
// system, and the process id keeps two processes from sharing a temporary file.
bool writeAtomically(const fs::path& path, const std::string& text) {
    std::error_code error;
    // The error is not looked at here: if the folder is still missing, opening the temporary file
    // fails next.
    fs::create_directories(path.parent_path(), error);
    fs::path temporary = path;
    temporary += ".new" + std::to_string(::getpid());
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file)
            return false;
        file << text;
        // Flushing brings out write errors such as a full disk while the old file is still in
        // place. The block then closes the stream before the rename.
        if (!file.flush()) {
            fs::remove(temporary, error);
            return false;
        }
    }
    fs::rename(temporary, path, error);
    if (error)
        fs::remove(temporary, error);
    return !error;
}

// A desktop entry's Exec value for a program path: quoted when it holds a reserved character, with
// the quoting's own escapes and the entry's backslash and percent escapes.
std::string execValue(const fs::path& executable) {
    const std::string path = executable.string();
    // Two passes, in this order: the first escapes for the quotes, the second doubles each
    // backslash, including those just added, and each percent sign. /opt/$x becomes "/opt/\$x" and
    // then "/opt/\\$x", quotes included; /opt/50% needs no quotes and becomes /opt/50%%.
    std::string escaped;
    bool needsQuotes = false;
    for (char c : path) {
        if (std::string(" \t\n\"'\\><~|&;$*?#()`").find(c) != std::string::npos)
            needsQuotes = true;
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    std::string value;
    // The unquoted case can take the plain path, since each character that the first pass escapes
    // also forces quotes.
    for (char c : needsQuotes ? "\"" + escaped + "\"" : path) {
        if (c == '\\')
            value += '\\';
        if (c == '%')
            value += '%';
        value += c;
    }
    return value;
}

} // namespace

// The directories are passed in rather than read here, so a caller can point the lookups at other
// folders. Without an own entry, installOwnEntry fails and no identifier gets special treatment.
MimeAppsHandlers::MimeAppsHandlers(Directories directories, std::optional<OwnEntry> own)
    : directories_(std::move(directories)), own_(std::move(own)) {}

MimeAppsHandlers::Directories MimeAppsHandlers::environmentDirectories() {
    Directories directories;
    directories.configHome = homeBased("XDG_CONFIG_HOME", ".config");
    directories.configDirs = pathList("XDG_CONFIG_DIRS", {"/etc/xdg"});
    directories.dataHome = homeBased("XDG_DATA_HOME", ".local/share");
    directories.dataDirs = pathList("XDG_DATA_DIRS", {"/usr/local/share", "/usr/share"});
    if (const char* desktops = std::getenv("XDG_CURRENT_DESKTOP")) {
        // The order is kept and later decides which list is read first: "Ubuntu:GNOME" leads to
        // ubuntu-mimeapps.list, then gnome-mimeapps.list.
        for (auto desktop : split(desktops, ':')) {
            // The parameter is unsigned because tolower is undefined for negative character
            // values.
            std::transform(desktop.begin(), desktop.end(), desktop.begin(), [](unsigned char c) {
                return std::tolower(c);
            });
            directories.currentDesktops.push_back(desktop);
        }
    }
    if (const char* prefix = std::getenv("XDG_MENU_PREFIX"))
        directories.menuPrefix = prefix;
    return directories;
}

// The " %u" is joined on after execValue, which would double its percent sign and turn the URL
// placeholder into plain text.
std::string MimeAppsHandlers::desktopEntry(const fs::path& executable) {
    // The launcher's own text: a rewrite keeps its icon and its place in the menu. Local files and
    // file: links are not routed, so web pages stay with the browser that opens files.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Kestrove\n"
           "Comment=Where your time on the web actually goes.\n"
           "Exec=" +
           execValue(executable) +
           " %u\n"
           "Icon=kestrove\n"
           "Terminal=false\n"
           "Categories=Network;Utility;\n"
           "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
}

bool MimeAppsHandlers::installOwnEntry() const {
    if (!own_)
        return false;
    // The user's data folder is searched first by findEntry, so this entry hides one of the same
    // name in a system folder.
    const fs::path path = directories_.dataHome / "applications" / own_->identifier;
    if (auto existing = readFile(path)) {
        auto exec = entryValue(*existing, "[Desktop Entry]", "Exec");
        // The own path goes through execValue first, so both sides carry the same doubled
        // backslashes and percent signs. Only the program counts: an entry with another name or
        // icon is left as it is.
        if (exec && execProgram(*exec) == execProgram(execValue(own_->executable)))
            return true;
    }
    return writeAtomically(path, desktopEntry(own_->executable));
}

void MimeAppsHandlers::recordImplicitDefault(const std::string& contentType) {
    // Nothing is excluded here: a list that already names this application is a recorded choice
    // too and stays untouched.
    if (!listedDefault(contentType).empty())
        return;
    const std::string current = unlistedDefault(contentType, own_ ? own_->identifier : std::string());
    if (current.empty())
        return;
    // The identifier is not the own one, so this call neither installs an entry nor chains an
    // earlier application.
    setDefaultApplication(contentType, current);
}

void MimeAppsHandlers::setDefaultApplication(const std::string& contentType,
                                             const std::string& applicationIdentifier) {
    // These characters would change the meaning of the written line: a newline starts another
    // entry, "[" may open a section, and ";" would name a second application. Such input is
    // ignored silently.
    if (contentType.empty() || applicationIdentifier.empty() ||
        contentType.find_first_of("=\n[") != std::string::npos ||
        applicationIdentifier.find_first_of("=\n;/") != std::string::npos) {
        return;
    }
    // The entry has to exist before the list names it, because listedDefault passes over
    // applications that have no runnable entry.
    if (own_ && applicationIdentifier == own_->identifier && !installOwnEntry())
        return;

    std::string value = applicationIdentifier;
    if (own_ && applicationIdentifier == own_->identifier) {
        // Looked up before the list is rewritten, since the rewrite replaces the line that may
        // hold the answer. Excluding the own identifier keeps repeated calls stable:
        // "kestrove.desktop;browser.desktop;" is built again instead of growing.
        if (std::string earlier = defaultApplication(contentType, applicationIdentifier); !earlier.empty())
            value += ";" + earlier + ";"; // read first-installed-first, as every lookup does
    }
    const fs::path list = directories_.configHome / "mimeapps.list";
    const std::string entry = contentType + "=" + value;
    std::vector<std::string> output;
    // Blank lines are held back until the next line is known, so that an added entry joins its
    // section. With "a=b", a blank line and "[Other]", the entry lands right after "a=b" and the
    // blank line still precedes "[Other]".
    std::size_t pendingBlanks = 0;
    bool inDefaults = false, found = false, added = false;
    auto flushBlanks = [&] {
        output.insert(output.end(), pendingBlanks, std::string());
        pendingBlanks = 0;
    };
    // The same edit as xdg-mime's: the type's first line in the section is replaced, or a line is
    // added at the section's end, or the section is appended; everything else stays as it was.
    for (const auto& line : lines(readFile(list).value_or(""))) {
        std::string bare = trim(line);
        if (!bare.empty() && bare.front() == '[') {
            // Another header ends the section without the type having been seen, so the entry goes
            // in before that header.
            if (inDefaults && !added) {
                output.push_back(entry);
                added = true;
            }
            inDefaults = bare == defaultSection;
            // Stays true after the section has ended; it tells a missing section from one that was
            // merely left.
            found = found || inDefaults;
        } else if (bare.empty()) {
            ++pendingBlanks;
            continue;
        } else if (inDefaults && !added) {
            auto equals = bare.find('=');
            // Once the entry is in, later lines for the same type pass through unchanged;
            // entryValue reads the first one, so they have no effect.
            if (equals != std::string::npos && trim(bare.substr(0, equals)) == contentType) {
                flushBlanks();
                output.push_back(entry);
                added = true;
                continue;
            }
        }
        flushBlanks();
        output.push_back(line);
    }
    // Reached when the section is the last one or is missing. A list that does not exist yet is
    // written as a blank line, the header and the entry.
    if (!added) {
        if (!found) {
            output.emplace_back();
            output.push_back(defaultSection);
        }
        output.push_back(entry);
    }
    flushBlanks();
    std::string text;
    for (const auto& line : output)
        text += line + "\n";
    writeAtomically(list, text);
}

std::string MimeAppsHandlers::applicationForURL(const std::string& url) {
    return applicationForURL(url, {});
}

std::string MimeAppsHandlers::applicationForURL(const std::string& url, const std::string& excluded) {
    auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0)
        return {};
    std::string scheme = url.substr(0, colon);
    if (!std::isalpha(static_cast<unsigned char>(scheme.front())))
        return {};
    for (auto& c : scheme) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return {};
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return defaultApplication("x-scheme-handler/" + scheme, excluded);
}

// Each data folder is searched fully, subfolders included, before the next, so a nested entry of
// the user's beats a direct one of the system.
std::optional<fs::path> MimeAppsHandlers::findEntry(const std::string& identifier) const {
    std::vector<fs::path> folders{directories_.dataHome};
    folders.insert(folders.end(), directories_.dataDirs.begin(), directories_.dataDirs.end());
    for (const auto& folder : folders) {
        const fs::path applications = folder / "applications";
        std::error_code error;
        if (fs::is_regular_file(applications / identifier, error))
            return applications / identifier;
        // "vendor-app.desktop" may live as "vendor/app.desktop".
        if (auto dash = identifier.find('-'); dash != std::string::npos) {
            // Only the first dash is split: "a-b-c.desktop" is tried as a/b-c.desktop.
            auto nested = applications / identifier.substr(0, dash) / identifier.substr(dash + 1);
            if (fs::is_regular_file(nested, error))
                return nested;
        }
        // The error-code overloads make a missing or unreadable folder end the loop instead of
        // throwing.
        for (fs::directory_iterator it(applications, error), end; !error && it != end; it.increment(error)) {
            if (it->is_directory(error) && fs::is_regular_file(it->path() / identifier, error)) {
                return it->path() / identifier;
            }
        }
    }
    return std::nullopt;
}

// The key must match exactly, so translated names such as "Name[de]" are passed over. The program
// need not be runnable for its name to be found.
std::string MimeAppsHandlers::applicationName(const std::string& identifier) {
    const auto path = findEntry(identifier);
    const auto text = path ? readFile(*path) : std::nullopt;
    return text ? trim(entryValue(*text, "[Desktop Entry]", "Name").value_or("")) : std::string();
}

// Lists can keep naming an application after its removal, so an entry must be found, be readable
// and have an Exec whose program can be run.
bool MimeAppsHandlers::installed(const std::string& identifier) const {
    auto path = findEntry(identifier);
    if (!path)
        return false;
    auto text = readFile(*path);
    if (!text)
        return false;
    auto exec = entryValue(*text, "[Desktop Entry]", "Exec");
    return exec && runnable(execProgram(*exec));
}

std::string MimeAppsHandlers::defaultApplication(const std::string& contentType,
                                                 const std::string& excluded) const {
    if (contentType.empty())
        return {};
    std::string listed = listedDefault(contentType, excluded);
    return listed.empty() ? unlistedDefault(contentType, excluded) : listed;
}

std::string MimeAppsHandlers::listedDefault(const std::string& contentType,
                                            const std::string& excluded) const {
    std::vector<fs::path> listFolders{directories_.configHome};
    listFolders.insert(listFolders.end(), directories_.configDirs.begin(), directories_.configDirs.end());
    std::vector<fs::path> dataFolders{directories_.dataHome};
    dataFolders.insert(dataFolders.end(), directories_.dataDirs.begin(), directories_.dataDirs.end());
    for (const auto& folder : dataFolders)
        listFolders.push_back(folder / "applications");

    std::vector<std::string> prefixes;
    for (const auto& desktop : directories_.currentDesktops)
        prefixes.push_back(desktop + "-");
    prefixes.emplace_back();
    // The folder is the outer loop, so the user's plain list outranks a desktop-specific list in a
    // system folder. The empty prefix added last stands for the plain list.
    for (const auto& folder : listFolders) {
        for (const auto& prefix : prefixes) {
            auto text = readFile(folder / (prefix + "mimeapps.list"));
            if (!text)
                continue;
            auto value = entryValue(*text, defaultSection, contentType);
            if (!value)
                continue;
            // The names are tried in order. When none is usable, the search moves on to the next
            // list instead of ending here.
            for (const auto& candidate : split(*value, ';')) {
                if (trim(candidate) != excluded && installed(trim(candidate)))
                    return trim(candidate);
            }
        }
    }
    return {};
}

std::string MimeAppsHandlers::unlistedDefault(const std::string& contentType,
                                              const std::string& excluded) const {
    std::vector<fs::path> dataFolders{directories_.dataHome};
    dataFolders.insert(dataFolders.end(), directories_.dataDirs.begin(), directories_.dataDirs.end());
    for (const auto& folder : dataFolders) {
        // With no menu prefix both rounds read the same file names, which changes nothing in the
        // result.
        for (const auto& prefix : {directories_.menuPrefix, std::string()}) {
            for (const auto* cache : {"defaults.list", "mimeinfo.cache"}) {
                auto text = readFile(folder / "applications" / (prefix + cache));
                if (!text)
                    continue;
                for (const auto& line : lines(*text)) {
                    // The "=" is part of the compared text, so "x-scheme-handler/http" does not
                    // match a line for "x-scheme-handler/https".
                    if (line.rfind(contentType + "=", 0) != 0)
                        continue;
                    for (const auto& value : split(line.substr(contentType.size() + 1), ';')) {
                        if (trim(value) != excluded)
                            return trim(value);
                    }
                }
            }
        }
    }
    // Last, the installed entry that declares the type, by its stated preference; among equals the
    // first in name order, a folder's own entries before its subfolders'.
    std::string best;
    // Below zero, so that an entry stating no preference, which counts as 0, can still be chosen.
    long bestPreference = -1;
    // A std::function, because the lambda has to call itself. The best entry so far is shared by
    // all data folders: a higher preference in a later folder still wins, and equal ones leave the
    // earlier folder's entry.
    std::function<void(const fs::path&, int)> search = [&](const fs::path& folder, int depth) {
        std::vector<fs::path> files, subfolders;
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            if (it->is_directory(error)) {
                subfolders.push_back(it->path());
            } else if (it->path().extension() == ".desktop") {
                files.push_back(it->path());
            }
        }
        // Directory iteration has no defined order; sorting makes the choice among equals
        // repeatable.
        std::sort(files.begin(), files.end());
        std::sort(subfolders.begin(), subfolders.end());
        for (const auto& file : files) {
            auto text = readFile(file);
            if (!text)
                continue;
            auto types = entryValue(*text, "[Desktop Entry]", "MimeType");
            // Wrapping both sides in ";" compares whole items, with or without a final separator:
            // "text/x" is not found in "text/xml;".
            if (!types || (";" + *types + ";").find(";" + contentType + ";") == std::string::npos ||
                file.filename() == excluded)
                continue;
            // Text that is no number reads as 0, the same as a missing preference.
            long preference = std::strtol(
                entryValue(*text, "[Desktop Entry]", "InitialPreference").value_or("0").c_str(), nullptr, 10);
            if (preference > bestPreference) {
                bestPreference = preference;
                best = file.filename().string();
            }
        }
        // Directory tests follow symbolic links, so a link back to a parent could recurse without
        // end; the depth limit stops it.
        if (depth < 8) {
            for (const auto& subfolder : subfolders)
                search(subfolder, depth + 1);
        }
    };
    for (const auto& folder : dataFolders)
        search(folder / "applications", 0);
    return best;
}

} // namespace kestrove::platform
