#pragma once

#include "KestroveCore/ISO8601.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrove {

// One history database found in a connected browser folder.
struct HistorySource {
    enum class Engine { chromium, firefox, safari };

    std::string browser; // a BrowserKind raw value
    std::string profile; // the folder holding the database; "default" for Safari
    std::filesystem::path path;
    Engine engine = Engine::chromium;

    bool operator==(const HistorySource&) const = default;

    static std::string rawValue(Engine engine);
    static std::optional<Engine> engineFromRaw(std::string_view raw);
};

// One visit read from a browser's history database.
struct HistoryVisit {
    std::string browser;
    std::string profile;
    std::int64_t visitID = 0;
    std::string url;
    std::string title;
    std::optional<Date> visitedAt; // none when the browser's time lies outside what can be stored
    std::int64_t visitCount = 0;
    std::int64_t typedCount = 0;
    std::optional<std::string> transition;
    std::optional<double> duration;
    std::optional<std::int64_t> fromVisit;

    bool operator==(const HistoryVisit&) const = default;
};

// One omnibox search: the term, the result page and its title.
struct HistorySearch {
    std::string term;
    std::string url;
    std::string title;

    bool operator==(const HistorySearch&) const = default;
};

} // namespace kestrove
