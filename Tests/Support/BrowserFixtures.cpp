/*
 * Builds browser history databases on disk, and the profile folders around them, for tests. Each
 * browser's class hands its schema to a shared base, which creates the file, keeps one writer open
 * and returns the id of each inserted row. Those ids link the rows, so a URL, place or item is
 * added before its visits. The time functions turn a date into the number each browser stores. The
 * layout functions write the neighbouring files and return where the databases belong, but leave
 * creating them to the caller.
 */
#include "BrowserFixtures.h"

#include <chrono>
#include <fstream>

namespace kestrove::testing {

namespace fs = std::filesystem;
using namespace std::chrono;

BrowserDatabase::BrowserDatabase(fs::path file, const std::vector<std::string>& schema)
    : file_(std::move(file)) {
    // The folder has to exist first, since SQLite creates a database file but not the directories
    // above it.
    fs::create_directories(file_.parent_path());
    writer_ = std::make_unique<SQLiteStore>(file_, false); // WAL, as the browsers keep them
    // With automatic checkpoints off, committed rows stay in the -wal file next to the database
    // however many there are. A reader that looks at the main file alone misses them until a
    // checkpoint.
    writer_->execute("PRAGMA wal_autocheckpoint=0");
    // Statements run in list order, so a table has to come before the indexes and rows that need
    // it.
    for (const auto& statement : schema) {
        writer_->execute(statement);
    }
}

std::int64_t BrowserDatabase::insert(const std::string& sql, const Values& values) {
    // The id is read on the same connection, because last_insert_rowid() is kept per connection.
    // That select gives one row every time, so the result can be dereferenced. The value describes
    // the last successful insert into a rowid table: a statement that inserts nothing, or one into
    // a WITHOUT ROWID table such as moz_meta, yields an earlier id.
    return writer_->transaction([&] {
        writer_->execute(sql, values);
        return *writer_->scalarInt("SELECT last_insert_rowid()");
    });
}

void BrowserDatabase::checkpoint() {
    writer_->query("PRAGMA wal_checkpoint(TRUNCATE)");
}

// Gives up the writer, so inserts and checkpoints have to come before this. When the last
// connection to a WAL database closes, SQLite normally folds the log into the main file and
// deletes it; a test that needs a leftover -wal file has to keep the writer open.
void BrowserDatabase::close() {
    writer_.reset();
}

// No foreign keys are declared, so a visit whose url matches no row in urls is accepted. Nor is
// urls.url unique: the same address can be stored twice under two ids. AUTOINCREMENT keeps the ids
// of deleted URLs and visits from being used again.
std::vector<std::string> BrowserDatabase::chromiumSchema() {
    return {
        "CREATE TABLE meta(key LONGVARCHAR NOT NULL UNIQUE PRIMARY KEY, value LONGVARCHAR)",
        "INSERT INTO meta VALUES('mmap_status','-1'),('version','67'),('last_compatible_version','16')",
        "CREATE TABLE urls(id INTEGER PRIMARY KEY AUTOINCREMENT,url LONGVARCHAR,title LONGVARCHAR,"
        "visit_count INTEGER DEFAULT 0 NOT NULL,typed_count INTEGER DEFAULT 0 NOT NULL,"
        "last_visit_time INTEGER NOT NULL,hidden INTEGER DEFAULT 0 NOT NULL)",
        "CREATE TABLE visits(id INTEGER PRIMARY KEY AUTOINCREMENT,url INTEGER NOT NULL,visit_time INTEGER "
        "NOT NULL,"
        "from_visit INTEGER,external_referrer_url TEXT,transition INTEGER DEFAULT 0 NOT NULL,segment_id "
        "INTEGER,"
        "visit_duration INTEGER DEFAULT 0 NOT NULL,incremented_omnibox_typed_score BOOLEAN DEFAULT FALSE NOT "
        "NULL,"
        "opener_visit INTEGER,originator_cache_guid TEXT,originator_visit_id INTEGER,originator_from_visit "
        "INTEGER,"
        "originator_opener_visit INTEGER,is_known_to_sync BOOLEAN DEFAULT FALSE NOT NULL,"
        "consider_for_ntp_most_visited BOOLEAN DEFAULT FALSE NOT NULL,visited_link_id INTEGER DEFAULT 0 NOT "
        "NULL,"
        "app_id TEXT)",
        "CREATE TABLE visit_source(id INTEGER PRIMARY KEY,source INTEGER NOT NULL)",
        "CREATE TABLE keyword_search_terms (keyword_id INTEGER NOT NULL,url_id INTEGER NOT NULL,"
        "term LONGVARCHAR NOT NULL,normalized_term LONGVARCHAR NOT NULL)",
        "CREATE TABLE segments (id INTEGER PRIMARY KEY,name VARCHAR,url_id INTEGER NON NULL)",
        "CREATE TABLE segment_usage (id INTEGER PRIMARY KEY,segment_id INTEGER NOT NULL,"
        "time_slot INTEGER NOT NULL,visit_count INTEGER DEFAULT 0 NOT NULL)",
        "CREATE TABLE downloads (id INTEGER PRIMARY KEY,guid VARCHAR NOT NULL,current_path LONGVARCHAR NOT "
        "NULL,"
        "target_path LONGVARCHAR NOT NULL,start_time INTEGER NOT NULL,received_bytes INTEGER NOT NULL,"
        "total_bytes INTEGER NOT NULL,state INTEGER NOT NULL)",
        "CREATE TABLE content_annotations (visit_id INTEGER PRIMARY KEY,visibility_score NUMERIC,"
        "floc_protected_score NUMERIC,categories VARCHAR,page_topics_model_version INTEGER,"
        "annotation_flags INTEGER NOT NULL)",
        "CREATE INDEX visits_url_index ON visits (url)",
        "CREATE INDEX visits_from_index ON visits (from_visit)",
        "CREATE INDEX visits_time_index ON visits (visit_time)",
        "CREATE INDEX urls_url_index ON urls (url)",
        "CREATE INDEX keyword_search_terms_index1 ON keyword_search_terms (keyword_id, normalized_term)",
        "CREATE INDEX keyword_search_terms_index2 ON keyword_search_terms (url_id)",
        "CREATE INDEX keyword_search_terms_index3 ON keyword_search_terms (term)",
    };
}

// The schema version sits in the database header as user_version, not in a table as in the other
// two schemas. Place ids have no AUTOINCREMENT, and guid is the column of moz_places that must be
// unique; url and url_hash may repeat.
std::vector<std::string> BrowserDatabase::firefoxSchema() {
    return {
        "PRAGMA user_version = 75",
        "CREATE TABLE moz_origins ( id INTEGER PRIMARY KEY, prefix TEXT NOT NULL, host TEXT NOT NULL, "
        "frecency INTEGER NOT NULL, recalc_frecency INTEGER NOT NULL DEFAULT 0, alt_frecency INTEGER, "
        "recalc_alt_frecency INTEGER NOT NULL DEFAULT 0, UNIQUE (prefix, host) )",
        "CREATE TABLE moz_places ( id INTEGER PRIMARY KEY, url LONGVARCHAR, title LONGVARCHAR, rev_host "
        "LONGVARCHAR, "
        "visit_count INTEGER DEFAULT 0, hidden INTEGER DEFAULT 0 NOT NULL, typed INTEGER DEFAULT 0 NOT NULL, "
        "frecency INTEGER DEFAULT -1 NOT NULL, last_visit_date INTEGER , guid TEXT, "
        "foreign_count INTEGER DEFAULT 0 NOT NULL, url_hash INTEGER DEFAULT 0 NOT NULL , description TEXT, "
        "preview_image_url TEXT, site_name TEXT, origin_id INTEGER REFERENCES moz_origins(id), "
        "recalc_frecency INTEGER NOT NULL DEFAULT 0, alt_frecency INTEGER, "
        "recalc_alt_frecency INTEGER NOT NULL DEFAULT 0)",
        "CREATE TABLE moz_historyvisits ( id INTEGER PRIMARY KEY, from_visit INTEGER, place_id INTEGER, "
        "visit_date INTEGER, visit_type INTEGER, session INTEGER, source INTEGER DEFAULT 0 NOT NULL, "
        "triggeringPlaceId INTEGER)",
        "CREATE TABLE moz_inputhistory (place_id INTEGER NOT NULL, input LONGVARCHAR NOT NULL, use_count "
        "INTEGER, "
        "PRIMARY KEY (place_id, input))",
        "CREATE TABLE moz_bookmarks (id INTEGER PRIMARY KEY, type INTEGER, fk INTEGER DEFAULT NULL, parent "
        "INTEGER, "
        "position INTEGER, title LONGVARCHAR, keyword_id INTEGER, folder_type TEXT, dateAdded INTEGER, "
        "lastModified INTEGER, guid TEXT, syncStatus INTEGER NOT NULL DEFAULT 0, "
        "syncChangeCounter INTEGER NOT NULL DEFAULT 1)",
        "CREATE TABLE moz_keywords (id INTEGER PRIMARY KEY AUTOINCREMENT, keyword TEXT UNIQUE, place_id "
        "INTEGER, "
        "post_data TEXT)",
        "CREATE TABLE moz_meta (key TEXT PRIMARY KEY, value NOT NULL) WITHOUT ROWID",
        "CREATE INDEX moz_places_url_hashindex ON moz_places (url_hash)",
        "CREATE INDEX moz_places_hostindex ON moz_places (rev_host)",
        "CREATE UNIQUE INDEX moz_places_guid_uniqueindex ON moz_places (guid)",
        "CREATE INDEX moz_historyvisits_placedateindex ON moz_historyvisits (place_id, visit_date)",
        "CREATE INDEX moz_historyvisits_fromindex ON moz_historyvisits (from_visit)",
        "CREATE INDEX moz_historyvisits_dateindex ON moz_historyvisits (visit_date)",
    };
}

// Here url is unique, so adding the same address twice breaks a constraint. The redirect columns
// are unique too, but SQLite treats NULLs as distinct, so any number of visits can leave them
// empty. The cascading deletes work only on a connection that has foreign keys turned on.
std::vector<std::string> BrowserDatabase::safariSchema() {
    return {
        "CREATE TABLE history_items (id INTEGER PRIMARY KEY AUTOINCREMENT,url TEXT NOT NULL UNIQUE,"
        "domain_expansion TEXT NULL,visit_count INTEGER NOT NULL,daily_visit_counts BLOB NOT NULL,"
        "weekly_visit_counts BLOB NULL,autocomplete_triggers BLOB NULL,"
        "should_recompute_derived_visit_counts INTEGER NOT NULL,visit_count_score INTEGER NOT NULL,"
        "status_code INTEGER NOT NULL DEFAULT 0)",
        "CREATE TABLE history_visits (id INTEGER PRIMARY KEY AUTOINCREMENT,"
        "history_item INTEGER NOT NULL REFERENCES history_items(id) ON DELETE CASCADE,visit_time REAL NOT "
        "NULL,"
        "title TEXT NULL,load_successful BOOLEAN NOT NULL DEFAULT 1,http_non_get BOOLEAN NOT NULL DEFAULT 0,"
        "synthesized BOOLEAN NOT NULL DEFAULT 0,"
        "redirect_source INTEGER NULL UNIQUE REFERENCES history_visits(id) ON DELETE CASCADE,"
        "redirect_destination INTEGER NULL UNIQUE REFERENCES history_visits(id) ON DELETE CASCADE,"
        "origin INTEGER NOT NULL DEFAULT 0,generation INTEGER NOT NULL DEFAULT 0,"
        "attributes INTEGER NOT NULL DEFAULT 0,score INTEGER NOT NULL DEFAULT 0)",
        "CREATE TABLE history_tombstones (id INTEGER PRIMARY KEY AUTOINCREMENT,start_time REAL NOT NULL,"
        "end_time REAL NOT NULL,url TEXT,generation INTEGER NOT NULL DEFAULT 0)",
        "CREATE TABLE metadata (key TEXT NOT NULL UNIQUE, value)",
        "INSERT INTO metadata VALUES('version', 20)",
        "CREATE INDEX history_items__domain_expansion ON history_items (domain_expansion)",
        "CREATE INDEX history_visits__last_visit ON history_visits (history_item, visit_time DESC, "
        "synthesized ASC)",
        "CREATE INDEX history_visits__origin ON history_visits (origin, generation)",
    };
}

// Microseconds counted from 1601 instead of 1970. A date 1,700,000,000 s after the Unix epoch
// becomes 13,344,473,600,000,000.
std::int64_t chromiumTime(Date date) {
    return duration_cast<microseconds>(date.time_since_epoch()).count() + 11'644'473'600'000'000;
}

// Microseconds with no shift of the epoch: 1,700,000,000 s becomes 1,700,000,000,000,000.
std::int64_t firefoxTime(Date date) {
    return duration_cast<microseconds>(date.time_since_epoch()).count();
}

// Seconds counted from 2001, as a double so that fractions survive in the REAL column:
// 1,700,000,000.5 s becomes 721,692,800.5.
double safariTime(Date date) {
    return duration<double>(date.time_since_epoch()).count() - 978'307'200;
}

ChromiumHistory::ChromiumHistory(fs::path file) : BrowserDatabase(std::move(file), chromiumSchema()) {}

std::int64_t
ChromiumHistory::addURL(const std::string& url, const std::string& title, int visitCount, int typedCount) {
    // The counts are stored as given and are not derived from visits, so a test can make them
    // disagree. last_visit_time has no default and starts at 0 until addVisit raises it.
    return insert("INSERT INTO urls (url, title, visit_count, typed_count, last_visit_time, hidden) "
                  "VALUES (?,?,?,?,0,0)",
                  {url, title, visitCount, typedCount});
}

std::int64_t ChromiumHistory::addVisit(std::int64_t urlID,
                                       std::int64_t visitTime,
                                       std::int64_t transition,
                                       std::int64_t durationMicros,
                                       std::int64_t fromVisit) {
    std::int64_t id = insert("INSERT INTO visits (url, visit_time, from_visit, transition, segment_id, "
                             "visit_duration) VALUES (?,?,?,?,0,?)",
                             {urlID, visitTime, fromVisit, transition, durationMicros});
    // max lets visits be added in any order: after one at 500 and one at 300 the URL still says
    // 500. visit_count is left alone.
    writer().execute("UPDATE urls SET last_visit_time = max(last_visit_time, ?) WHERE id = ?",
                     {visitTime, urlID});
    return id;
}

// The term is bound twice, once as typed and once for lower(), so "Kite Shop" is also stored as
// "kite shop". SQLite's built-in lower() folds ASCII letters only.
void ChromiumHistory::addSearch(std::int64_t urlID, const std::string& term) {
    insert("INSERT INTO keyword_search_terms (keyword_id, url_id, term, normalized_term) VALUES "
           "(2,?,?,lower(?))",
           {urlID, term, term});
}

FirefoxPlaces::FirefoxPlaces(fs::path file) : BrowserDatabase(std::move(file), firefoxSchema()) {}

std::int64_t FirefoxPlaces::addPlace(const std::string& url,
                                     const std::optional<std::string>& title,
                                     int visitCount,
                                     int typed) {
    // The id is worked out before the insert because guid and url_hash are made from it: the first
    // place gets 1, "guid1" and 7919, the second 2, "guid2" and 15838. coalesce covers the empty
    // table, where max(id) is NULL. Every place gets the same rev_host and frecency, whatever its
    // URL.
    std::int64_t id = *writer().scalarInt("SELECT coalesce(max(id), 0) + 1 FROM moz_places");
    return insert(
        "INSERT INTO moz_places (id, url, title, rev_host, visit_count, typed, frecency, guid, url_hash) "
        "VALUES (?,?,?,'moc.elpmaxe.',?,?,100,?,?)",
        {id, url, DBValue::optional(title), visitCount, typed, "guid" + std::to_string(id), id * 7919});
}

std::int64_t FirefoxPlaces::addVisit(std::int64_t placeID,
                                     std::int64_t visitDate,
                                     std::int64_t visitType,
                                     std::int64_t fromVisit) {
    std::int64_t id =
        insert("INSERT INTO moz_historyvisits (from_visit, place_id, visit_date, visit_type, session, "
               "source) VALUES (?,?,?,?,0,0)",
               {fromVisit, placeID, visitDate, visitType});
    // The latest call wins here, without the max used for Chromium: visits at 500 and then 300
    // leave 300. Add the newest visit last when a test reads this column.
    writer().execute("UPDATE moz_places SET last_visit_date = ? WHERE id = ?", {visitDate, placeID});
    return id;
}

SafariHistory::SafariHistory(fs::path file) : BrowserDatabase(std::move(file), safariSchema()) {}

std::int64_t SafariHistory::addItem(const std::string& url, int visitCount) {
    std::string host = url.substr(url.find("//") + 2);
    host = host.substr(0, host.find('/'));
    // daily_visit_counts may not be NULL and has no default, so it gets a one-byte blob. The score
    // follows the count: 3 visits give 300.
    return insert("INSERT INTO history_items (url, domain_expansion, visit_count, daily_visit_counts, "
                  "should_recompute_derived_visit_counts, visit_count_score) VALUES (?,?,?,x'01',0,?)",
                  {url, host, visitCount, visitCount * 100});
}

std::int64_t
SafariHistory::addVisit(std::int64_t itemID, double visitTime, const std::optional<std::string>& title) {
    // The item row is not touched, so its visit_count stays what addItem was given. Columns not
    // named here take their defaults: the load counts as successful, and both redirect links are
    // NULL.
    return insert("INSERT INTO history_visits (history_item, visit_time, title, origin, generation) "
                  "VALUES (?,?,?,0,1)",
                  {itemID, visitTime, DBValue::optional(title)});
}

void writeFile(const fs::path& file, const std::string& content) {
    fs::create_directories(file.parent_path());
    // Binary mode keeps line ends as given on every platform. An existing file is replaced, and
    // the temporary stream closes at the end of the statement, so the content is written out
    // before the function returns.
    std::ofstream(file, std::ios::binary) << content;
}

namespace layout {

std::vector<fs::path> chromiumUserData(const fs::path& folder, const std::vector<std::string>& profiles) {
    // info_cache stays empty whatever profiles are asked for, so the profiles can be found by
    // their folders but not from this list.
    writeFile(folder / "Local State", R"({"profile":{"info_cache":{}}})");
    writeFile(folder / "First Run", "");
    // These two folders sit beside the profiles but hold no History file.
    writeFile(folder / "Crashpad" / "settings.dat", "crashpad");
    writeFile(folder / "Safe Browsing" / "UrlSoceng.store.4_13", "store");
    std::vector<fs::path> files;
    for (const auto& profile : profiles) {
        // The name goes into the JSON unescaped, so it must not contain quotes or backslashes.
        // "Default" gives {"profile":{"name":"Default"}}.
        writeFile(folder / profile / "Preferences", R"({"profile":{"name":")" + profile + R"("}})");
        writeFile(folder / profile / "Bookmarks", R"({"roots":{}})");
        fs::create_directories(folder / profile / "Local Storage" / "leveldb");
        // Only the path is noted, in the order of the profiles; a ChromiumHistory opened on it
        // creates the database.
        files.push_back(folder / profile / "History");
    }
    return files;
}

std::vector<fs::path> firefoxProfiles(const fs::path& folder, const std::vector<std::string>& profiles) {
    std::string ini = "[General]\nStartWithLastProfile=1\nVersion=2\n";
    // Sections are numbered from 0, and the name doubles as the path: a first profile "work"
    // becomes [Profile0] with Name=work and Path=work. IsRelative=1 makes that path relative to
    // the folder of profiles.ini.
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        ini += "\n[Profile" + std::to_string(i) + "]\nName=" + profiles[i] +
               "\nIsRelative=1\nPath=" + profiles[i] + "\n";
    }
    writeFile(folder / "profiles.ini", ini);
    // The first profile is the default. front() may not be called on an empty vector, so with no
    // profiles the Default entry is left blank.
    writeFile(folder / "installs.ini",
              "[4F96D1932A9F858E]\nDefault=" + (profiles.empty() ? std::string() : profiles.front()) +
                  "\nLocked=1\n");
    std::vector<fs::path> files;
    for (const auto& profile : profiles) {
        writeFile(folder / profile / "prefs.js", "user_pref(\"browser.startup.page\", 3);\n");
        writeFile(folder / profile / "times.json", R"({"created":1700000000000})");
        fs::create_directories(folder / profile / "storage" / "default");
        files.push_back(folder / profile / "places.sqlite");
    }
    return files;
}

// There are no profiles here, so one path comes back instead of a list. The plist files hold just
// the format's opening bytes and cannot be parsed as property lists.
fs::path safariFolder(const fs::path& folder) {
    writeFile(folder / "Bookmarks.plist", "bplist00");
    writeFile(folder / "LastSession.plist", "bplist00");
    fs::create_directories(folder / "Favicon Cache");
    return folder / "History.db";
}

} // namespace layout

} // namespace kestrove::testing
