#pragma once

#include "KestroveCore/ISO8601.h"
#include "KestroveCore/SQLiteStore.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrove::testing {

// Small history databases laid out as the browsers write them: the tables and columns the readers
// use plus their usual neighbours, in WAL mode. The writer stays open with automatic checkpoints
// off, so everything written sits in the live "-wal" file until checkpoint() or close(), as it does
// while the browser runs.
class BrowserDatabase {
public:
    BrowserDatabase(std::filesystem::path file, const std::vector<std::string>& schema);
    virtual ~BrowserDatabase() = default;

    const std::filesystem::path& file() const { return file_; }
    SQLiteStore& writer() { return *writer_; }
    // Runs one statement; returns the new row's id.
    std::int64_t insert(const std::string& sql, const Values& values);
    // Moves the log's content into the main file (the log stays).
    void checkpoint();
    // Closes the writer as the browser does on quit: checkpointed, the log removed.
    void close();

    static std::vector<std::string> chromiumSchema();
    static std::vector<std::string> firefoxSchema();
    static std::vector<std::string> safariSchema();

private:
    std::filesystem::path file_;
    std::unique_ptr<SQLiteStore> writer_;
};

// Time stamps as each browser stores them.
std::int64_t chromiumTime(Date date); // microseconds since 1601-01-01 UTC
std::int64_t firefoxTime(Date date);  // microseconds since 1970-01-01 UTC
double safariTime(Date date);         // seconds since 2001-01-01 UTC

// A Chromium-family "History" file.
class ChromiumHistory : public BrowserDatabase {
public:
    explicit ChromiumHistory(std::filesystem::path file);

    std::int64_t
    addURL(const std::string& url, const std::string& title, int visitCount = 1, int typedCount = 0);
    std::int64_t addVisit(std::int64_t urlID,
                          std::int64_t visitTime,
                          std::int64_t transition = 0,
                          std::int64_t durationMicros = 0,
                          std::int64_t fromVisit = 0);
    void addSearch(std::int64_t urlID, const std::string& term);
};

// A Firefox "places.sqlite" file.
class FirefoxPlaces : public BrowserDatabase {
public:
    explicit FirefoxPlaces(std::filesystem::path file);

    std::int64_t addPlace(const std::string& url,
                          const std::optional<std::string>& title,
                          int visitCount = 1,
                          int typed = 0);
    std::int64_t addVisit(std::int64_t placeID,
                          std::int64_t visitDate,
                          std::int64_t visitType = 1,
                          std::int64_t fromVisit = 0);
};

// A Safari "History.db" file.
class SafariHistory : public BrowserDatabase {
public:
    explicit SafariHistory(std::filesystem::path file);

    std::int64_t addItem(const std::string& url, int visitCount = 1);
    std::int64_t addVisit(std::int64_t itemID, double visitTime, const std::optional<std::string>& title);
};

// Data folders as the browsers lay them out, with the neighbours discovery has to step over.
namespace layout {
// A Chromium user-data folder: "Local State", "First Run", "Crashpad" and "Safe Browsing" (no
// history), and each named profile folder (for example "Default", "Profile 1") with its usual
// files; returns the profiles' "History" paths, which the caller fills.
std::vector<std::filesystem::path> chromiumUserData(const std::filesystem::path& folder,
                                                    const std::vector<std::string>& profiles);
// A Firefox profiles folder: "profiles.ini", "installs.ini" and each profile folder
// ("xxxxxxxx.default-release"); returns the profiles' "places.sqlite" paths.
std::vector<std::filesystem::path> firefoxProfiles(const std::filesystem::path& folder,
                                                   const std::vector<std::string>& profiles);
// A Safari folder: "History.db" with "Bookmarks.plist" and "LastSession.plist" beside it; returns the
// database's path.
std::filesystem::path safariFolder(const std::filesystem::path& folder);
} // namespace layout

// Writes a small file (creating its folder).
void writeFile(const std::filesystem::path& file, const std::string& content);

} // namespace kestrove::testing
