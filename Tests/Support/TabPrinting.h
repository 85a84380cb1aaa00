/*
 * Lets GoogleTest print tabs and tab source states in failure messages; the printer for a state
 * calls the one for a tab on each tab it holds.
 */
#pragma once

#include "KestroveCore/TabInventory.h"

#include <ostream>

namespace kestrove {

// Readable test failures for tab values.
inline void PrintTo(const BrowserTab& tab, std::ostream* os) {
    *os << "{" << browser_kind::rawValue(tab.browser) << " " << tab.window << ":" << tab.index << " "
        << tab.url << " \"" << tab.title << "\"}";
}

inline void PrintTo(const TabSourceState& state, std::ostream* os) {
    // Indexed by the numeric value of state.kind, so the names must stay in the order of the Kind
    // enumerators.
    static const char* const names[] = {
        "tabs", "failed", "notRunning", "noWindows", "needsConsent", "unsupported"};
    *os << names[static_cast<int>(state.kind)];
    if (state.kind == TabSourceState::Kind::failed)
        *os << "(\"" << state.message << "\")";
    if (state.kind == TabSourceState::Kind::tabs) {
        *os << "[";
        for (const auto& tab : state.tabs)
            PrintTo(tab, os);
        *os << "]";
    }
}

} // namespace kestrove
