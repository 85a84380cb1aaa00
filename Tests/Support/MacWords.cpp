/*
 * Finds wording in a text that belongs to the Mac, by running a fixed list of case-sensitive
 * patterns over it, and returns the matched pieces.
 */
#include "MacWords.h"

#include <regex>

namespace kestrove::testing {

// Each pattern adds at most its first match, and the results follow the order of the list, not of
// the text. Patterns may overlap: "Desktop & Dock" yields both that phrase and "Dock". The word
// boundaries keep "Mac" from matching in "Machine".
std::vector<std::string> macWords(std::string_view text) {
    // Kept apart from the program's own table on purpose: a place the table misses is still found.
    static const std::vector<std::regex> words = [] {
        std::vector<std::regex> list;
        for (const char* pattern : {"\\bMac\\b",
                                    "\\bmacOS\\b",
                                    "System Settings",
                                    "System Preferences",
                                    "Application Support folder",
                                    "Privacy & Security",
                                    "Login Items",
                                    "Desktop & Dock",
                                    "Full Disk Access",
                                    "\\bAutomation\\b",
                                    "\\bFinder\\b",
                                    "\\bDock\\b",
                                    "\\bKeychain\\b",
                                    "Notification Cent(er|re)",
                                    "menu bar",
                                    "\u2303",
                                    "\u2325",
                                    "\u2318",
                                    "\u21E7"}) {
            list.emplace_back(pattern);
        }
        return list;
    }();
    std::vector<std::string> found;
    // smatch holds iterators into a std::string, so the view is copied into one that outlives each
    // match.
    const std::string subject(text);
    for (const std::regex& word : words) {
        std::smatch match;
        if (std::regex_search(subject, match, word))
            found.push_back(match.str());
    }
    return found;
}

} // namespace kestrove::testing
