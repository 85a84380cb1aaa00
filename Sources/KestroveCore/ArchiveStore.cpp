#include "KestroveCore/ArchiveStore.h"

#include "KestroveCore/Domain.h"
#include "KestroveCore/HostExpression.h"
#include "Platform/FileSystem.h"
#include "Platform/Paths.h"

#include <algorithm>
#include <sqlite3.h>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrove {

namespace fs = std::filesystem;

namespace {

const char* const schema[] = {
    "CREATE TABLE IF NOT EXISTS visits (browser TEXT, profile TEXT, visit_id INT, url TEXT, title TEXT, "
    "visit_time_utc TEXT, visit_count INT, typed_count INT, transition TEXT, duration_s REAL, from_visit "
    "INT)",
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_visits_dedup ON visits(browser, profile, visit_id)",
    "CREATE INDEX IF NOT EXISTS idx_visits_time ON visits(visit_time_utc)",
    "CREATE INDEX IF NOT EXISTS idx_visits_url ON visits(url)",
    "CREATE TABLE IF NOT EXISTS searches (browser TEXT, profile TEXT, term TEXT, url TEXT, title TEXT)",
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_searches_dedup ON searches(browser, profile, term, url)",
    "CREATE TABLE IF NOT EXISTS focus (id INTEGER PRIMARY KEY, start_utc TEXT, end_utc TEXT, app TEXT, url "
    "TEXT, "
    "title TEXT, ticks INT DEFAULT 0, active_s REAL DEFAULT 0)",
    "CREATE INDEX IF NOT EXISTS idx_focus_start ON focus(start_utc)",
    "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT)",
    "CREATE TABLE IF NOT EXISTS domain_categories (host TEXT PRIMARY KEY, category TEXT, confidence REAL)",
    "CREATE TABLE IF NOT EXISTS page_categories (url TEXT PRIMARY KEY, category TEXT, confidence REAL)",
};

const std::string setDomainSQL =
    "INSERT OR REPLACE INTO domain_categories (host, category, confidence, source) VALUES (?,?,1,'user')";
const std::string deleteDomainSQL = "DELETE FROM domain_categories WHERE host = ?";
// A visit whose duration the browser had not written yet. The partial index below is built on exactly
// this condition and holds the duration, so a statement that spells it the same way reads the index alone.
const std::string durationMissing = "(duration_s IS NULL OR duration_s = 0)";
const std::string throughSQL = "SELECT CAST(value AS INTEGER) FROM meta WHERE key = 'visit_texts_through'";

// The archive holds the user's whole browsing history: only the user may read it. SQLite gives the
// -wal and -shm files the main file's mode, so the file is created private before SQLite opens it.
// Only a regular file is the archive: a folder or anything else at the path keeps its mode, and
// opening it then fails.
void makePrivate(const fs::path& url) {
    for (const char* suffix : {"", "-wal", "-shm"}) {
        fs::path file = url;
        file += suffix;
        const bool main = *suffix == '\0';
        // Never blocks on a pipe and never takes a terminal; only the main file is created.
        int fd =
            ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (main ? O_CREAT : 0), 0600);
        if (fd < 0) {
            continue;
        }
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
            ::fchmod(fd, 0600);
        }
        ::close(fd);
    }
}

} // namespace

fs::path ArchiveStore::defaultURL(const platform::Paths& paths, const platform::FileSystem& files) {
    fs::path folder = paths.applicationSupport() / "Kestrove";
    try {
        files.createDirectories(folder, fs::perms::owner_all);
    } catch (const std::exception&) {
        // Opening then fails with the file's name.
    }
    return folder / "kestrove.db";
}

ArchiveStore::ArchiveStore(const fs::path& url) : url_(url) {
    // Before SQLite opens it, never after: closing any other descriptor of its files would drop the
    // locks SQLite holds on them for this process. The log and index SQLite creates take the main
    // file's mode.
    makePrivate(url);
    db = std::make_shared<SQLiteStore>(url, false);
    // Merges insert into four indexes in URL and host order; a 64 MiB page cache keeps those pages
    // in memory through a whole source instead of spilling them to the log again and again.
    try {
        db->execute("PRAGMA cache_size=-65536");
    } catch (const DBError&) {
    }
    for (const char* statement : schema) {
        db->execute(statement);
    }
    // Additive: serves every look-up by host; spelled exactly as the shared expression.
    db->execute("CREATE INDEX IF NOT EXISTS idx_visits_host ON visits(" + std::string(kHostExpression) + ")");
    // Additive: a host's visits in time order (its first visit, its first week).
    db->execute("CREATE INDEX IF NOT EXISTS idx_visits_host_time ON visits(" + std::string(kHostExpression) +
                ", visit_time_utc)");
    // Additive and normally empty: the visits whose time is in another form than the archive's own.
    db->execute("CREATE INDEX IF NOT EXISTS idx_visits_odd_time ON visits(visit_time_utc) WHERE " +
                std::string(kOddTimeCondition));
    // Additive: only the visits still waiting for a duration (every visit of a browser that writes none),
    // so a sync finds them without reading every archived row.
    db->execute(
        "CREATE INDEX IF NOT EXISTS idx_visits_no_duration ON visits(browser, profile, visit_id, duration_s) "
        "WHERE " +
        durationMissing);
    ensureColumn("domain_categories", "source");
    ensureColumn("page_categories", "source");
    try {
        if (!visitTextsCurrent(*db)) {
            db->writeTransaction([&] { indexVisitTexts(*db); });
        }
    } catch (const DBError&) {
        // A read-only archive keeps working; its searches read the visits themselves.
    }
    // Nothing may be read from a damaged file as if it were whole, nor written into it.
    if (db->damaged()) {
        throw DBError(db->damage() + " — opening " + url.filename().string());
    }
}

bool ArchiveStore::checkPages(const platform::Cancellation* cancellation) {
    Rows answer;
    try {
        // A connection of its own reads the committed pages beside the archive's, holding up no writer.
        SQLiteStore checker(url_, true);
        if (cancellation) {
            sqlite3_progress_handler(
                checker.handle(),
                1'000,
                [](void* flag) {
                    return static_cast<const platform::Cancellation*>(flag)->isCancelled() ? 1 : 0;
                },
                const_cast<platform::Cancellation*>(cancellation));
        }
        answer = checker.query("PRAGMA quick_check");
    } catch (const DBError& error) {
        if (error.message.rfind(sqlite3_errstr(SQLITE_CORRUPT), 0) != 0 &&
            error.message.rfind(sqlite3_errstr(SQLITE_NOTADB), 0) != 0) {
            return true; // no verdict: the file could not be read now, or the check was cancelled
        }
        db->markDamaged(readableReason(error.message));
        return false;
    }
    if (answer.size() == 1 && answer.front().at(0).text() == "ok") {
        return true;
    }
    // The check's own lines name pages and indexes; the store says what SQLite says of any damage.
    db->markDamaged(sqlite3_errstr(SQLITE_CORRUPT));
    return false;
}

// Additive. Entries are never removed: one left over only names a page the search then finds no visit
// of. The visits are numbered in the order they are archived, so the last number covered is kept.
void ArchiveStore::indexVisitTexts(SQLiteStore& db) {
    db.execute("CREATE TABLE IF NOT EXISTS visit_texts (url TEXT NOT NULL, title TEXT NOT NULL, "
               "PRIMARY KEY (url, title)) WITHOUT ROWID");
    const std::int64_t through = db.scalarInt(throughSQL).value_or(0);
    const std::int64_t last = db.scalarInt("SELECT MAX(rowid) FROM visits").value_or(0);
    if (last <= through) {
        return;
    }
    db.execute("INSERT OR IGNORE INTO visit_texts SELECT IFNULL(url, ''), IFNULL(title, '') FROM visits "
               "WHERE rowid > ? AND rowid <= ?",
               {through, last});
    db.execute("INSERT OR REPLACE INTO meta (key, value) VALUES ('visit_texts_through', ?)",
               {std::to_string(last)});
}

bool ArchiveStore::visitTextsCurrent(SQLiteStore& db) {
    return db.scalarInt("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'visit_texts'")
                   .value_or(0) > 0 &&
           db.scalarInt(throughSQL).value_or(0) >= db.scalarInt("SELECT MAX(rowid) FROM visits").value_or(0);
}

void ArchiveStore::ensureColumn(const std::string& table, const std::string& column) {
    Rows rows;
    try {
        rows = db->query("PRAGMA table_info(" + table + ")");
    } catch (const DBError&) {
    }
    for (const Row& row : rows) {
        if (row["name"].text() == column) {
            return;
        }
    }
    try {
        db->execute("ALTER TABLE " + table + " ADD COLUMN " + column + " TEXT DEFAULT 'auto'");
    } catch (const DBError&) {
    }
}

std::optional<std::string> ArchiveStore::metaGet(const std::string& key) {
    try {
        Rows rows = db->query("SELECT value FROM meta WHERE key = ?", {key});
        if (rows.empty()) {
            return std::nullopt;
        }
        return rows.front()["value"].text();
    } catch (const DBError&) {
        return std::nullopt;
    }
}

void ArchiveStore::metaSet(const std::string& key, const std::string& value) {
    try {
        db->execute("INSERT OR REPLACE INTO meta (key, value) VALUES (?,?)", {key, value});
    } catch (const DBError&) {
    }
}

namespace {
const std::string mergedFilePrefix = "merged_file/";

std::string mergedFileKey(const HistorySource& source) {
    return mergedFilePrefix + HistorySource::rawValue(source.engine) + "/" + source.browser + "/" +
           source.profile;
}
} // namespace

std::optional<std::string> ArchiveStore::mergedFile(const HistorySource& source) {
    return metaGet(mergedFileKey(source));
}

void ArchiveStore::setMergedFile(const HistorySource& source, const std::string& state) {
    metaSet(mergedFileKey(source), state);
}

namespace {
// Under the same prefix, so that whatever forgets the files forgets these too; no engine is named
// "through" or "searches".
std::string markKey(const std::string& kind, const HistorySource& source) {
    return mergedFilePrefix + kind + "/" + mergedFileKey(source).substr(mergedFilePrefix.size());
}
} // namespace

std::optional<std::string> ArchiveStore::mergedThrough(const HistorySource& source) {
    return metaGet(markKey("through", source));
}

void ArchiveStore::setMergedThrough(const HistorySource& source, const std::string& mark) {
    metaSet(markKey("through", source), mark);
}

std::optional<std::string> ArchiveStore::mergedSearchesThrough(const HistorySource& source) {
    return metaGet(markKey("searches", source));
}

void ArchiveStore::setMergedSearchesThrough(const HistorySource& source, const std::string& mark) {
    metaSet(markKey("searches", source), mark);
}

std::vector<std::int64_t> ArchiveStore::visitsWithoutDuration(const HistorySource& source) {
    std::vector<std::int64_t> numbers;
    db->forEach("SELECT visit_id FROM visits WHERE browser = ? AND profile = ? AND " + durationMissing +
                    " ORDER BY visit_id",
                {source.browser, source.profile},
                [&](const Row& row) {
                    if (row.at(0).kind() == DBValue::Kind::integer) {
                        numbers.push_back(*row.at(0).intValue());
                    }
                });
    return numbers;
}

void ArchiveStore::forgetMergedFiles(SQLiteStore& db) {
    db.execute("DELETE FROM meta WHERE substr(key, 1, ?) = ?",
               {static_cast<std::int64_t>(mergedFilePrefix.size()), mergedFilePrefix});
}

std::vector<ArchiveStore::ArchivedVisit> ArchiveStore::archivedVisits(const HistorySource& source) {
    // Two reads of indexes alone: every archived number, then those still lacking a duration.
    std::vector<ArchivedVisit> archived;
    const auto eachNumber = [&](const std::string& condition,
                                const std::function<void(std::int64_t, std::int64_t)>& take) {
        db->forEach("SELECT visit_id, rowid FROM visits WHERE browser = ? AND profile = ?" + condition,
                    {source.browser, source.profile},
                    [&](const Row& row) {
                        // Only an integer can equal a visit number: the column's affinity stores every
                        // whole number as one.
                        if (row.at(0).kind() == DBValue::Kind::integer) {
                            take(*row.at(0).intValue(), row.at(1).intValue().value_or(0));
                        }
                    });
    };
    eachNumber("", [&](std::int64_t id, std::int64_t rowid) { archived.push_back({id, false, rowid}); });
    // The index gives them ascending already; sorting again is cheap and keeps look-ups sound.
    const auto byNumber = [](const ArchivedVisit& a, const ArchivedVisit& b) {
        return a.visitID < b.visitID;
    };
    std::sort(archived.begin(), archived.end(), byNumber);
    eachNumber(" AND " + durationMissing, [&](std::int64_t id, std::int64_t) {
        auto found = std::lower_bound(archived.begin(), archived.end(), ArchivedVisit{id, false}, byNumber);
        if (found != archived.end() && found->visitID == id) {
            found->durationMissing = true;
        }
    });
    return archived;
}

// The visit numbers a merge has met: those archived before it began and those it added. Numbers
// that come in ascending order (every browser lists its visits so) are kept in one sorted list; the
// others wait in a small table until they are folded in.
class ArchiveStore::SeenVisits {
public:
    explicit SeenVisits(std::vector<ArchivedVisit> archived) : sorted_(std::move(archived)) {}

    ArchivedVisit* find(std::int64_t id) {
        auto found =
            std::lower_bound(sorted_.begin(), sorted_.end(), id, [](const ArchivedVisit& a, std::int64_t n) {
                return a.visitID < n;
            });
        if (found != sorted_.end() && found->visitID == id) {
            return &*found;
        }
        auto recent = recent_.find(id);
        return recent == recent_.end() ? nullptr : &recent->second;
    }

    void add(const ArchivedVisit& visit) {
        if (sorted_.empty() || visit.visitID > sorted_.back().visitID) {
            sorted_.push_back(visit);
            return;
        }
        recent_.emplace(visit.visitID, visit);
        if (recent_.size() >= 65'536) {
            for (const auto& [id, entry] : recent_)
                sorted_.push_back(entry);
            recent_.clear();
            std::sort(sorted_.begin(), sorted_.end(), [](const ArchivedVisit& a, const ArchivedVisit& b) {
                return a.visitID < b.visitID;
            });
        }
    }

private:
    std::vector<ArchivedVisit> sorted_;
    std::unordered_map<std::int64_t, ArchivedVisit> recent_;
};

namespace {

const char* const insertVisitSQL =
    "INSERT OR IGNORE INTO visits (browser, profile, visit_id, url, title, "
    "visit_time_utc, visit_count, typed_count, transition, duration_s, from_visit) "
    "VALUES (?,?,?,?,?,?,?,?,?,?,?)";

bool positiveDuration(const HistoryVisit& visit) {
    return visit.duration && *visit.duration > 0;
}

bool missingDuration(const std::optional<double>& duration) {
    return !duration || *duration == 0;
}

} // namespace

int ArchiveStore::merge(const std::vector<HistoryVisit>& visits, const HistorySource& source) {
    return merge([&](const VisitBatch& take) { take(visits); }, source);
}

// One source's visits going into the archive, inside the merge's transaction.
class ArchiveStore::VisitMerge {
public:
    VisitMerge(ArchiveStore& archive, const HistorySource& source)
        : archive_(archive), db_(*archive.db), source_(source), insert_(db_, insertVisitSQL),
          rowsBefore_(db_.scalarInt("SELECT MAX(rowid) FROM visits").value_or(0)) {
        values_[0] = source.browser;
        values_[1] = source.profile;
    }

    void take(const std::vector<HistoryVisit>& batch) {
        for (const HistoryVisit& visit : batch) {
            ++met_;
            prepareFor();
            if (seen_) {
                if (ArchivedVisit* found = seen_->find(visit.visitID)) {
                    fillIn(*found, visit);
                    continue;
                }
            }
            insert(visit);
        }
    }

    // Builds again the indexes a bulk load dropped; returns the number of rows newly archived.
    int finish() {
        for (const std::string& sql : indexes_) {
            db_.execute(sql);
        }
        return count_;
    }

private:
    // From this many visits, one read of what the source holds spares a statement for each visit
    // archived before (every sync reads the whole history again).
    static constexpr std::size_t listFrom = 2'000;

    void prepareFor() {
        if (!seen_ && met_ >= listFrom) {
            seen_.emplace(archive_.archivedVisits(source_));
        }
        // Into an empty or nearly empty archive the rows go in first and every index of the visits is
        // built afterwards, inside this transaction: one sort per index instead of a seek into each
        // for every row. The visits met so far are archived by then.
        if (!inBulk_ && met_ >= archive_.bulkLoadFrom && rowsBefore_ * 4 <= static_cast<std::int64_t>(met_)) {
            seen_.emplace(archive_.archivedVisits(source_));
            indexes_ = archive_.dropVisitIndexes();
            inBulk_ = true;
        }
    }

    // Archived already: the first version wins, but a first positive duration fills in an unknown one.
    void fillIn(ArchivedVisit& found, const HistoryVisit& visit) {
        if (!found.durationMissing || !positiveDuration(visit)) {
            return;
        }
        if (!fillByRow_) {
            fillByRow_.emplace(db_, "UPDATE visits SET duration_s = ? WHERE rowid = ?");
        }
        fillByRow_->execute({*visit.duration, found.rowid});
        found.durationMissing = false;
    }

    void insert(const HistoryVisit& visit) {
        values_[2] = visit.visitID;
        values_[3] = visit.url;
        values_[4] = visit.title;
        values_[5] = visit.visitedAt ? DBValue(ISO8601::format(*visit.visitedAt)) : DBValue();
        values_[6] = visit.visitCount;
        values_[7] = visit.typedCount;
        values_[8] = DBValue::optional(visit.transition);
        values_[9] = DBValue::optional(visit.duration);
        values_[10] = DBValue::optional(visit.fromVisit);
        const int added = insert_.execute(values_);
        count_ += added;
        if (inBulk_) {
            seen_->add(
                {visit.visitID, missingDuration(visit.duration), sqlite3_last_insert_rowid(db_.handle())});
        } else if (added == 0 && positiveDuration(visit)) {
            if (!fillByNumber_) {
                fillByNumber_.emplace(
                    db_,
                    "UPDATE visits SET duration_s = ? WHERE browser = ? AND profile = ? AND "
                    "visit_id = ? AND (duration_s IS NULL OR duration_s = 0)");
            }
            fillByNumber_->execute({*visit.duration, source_.browser, source_.profile, visit.visitID});
        }
    }

    ArchiveStore& archive_;
    SQLiteStore& db_;
    const HistorySource& source_;
    PreparedStatement insert_;
    const std::int64_t rowsBefore_;
    std::optional<SeenVisits> seen_;
    bool inBulk_ = false;
    std::vector<std::string> indexes_;
    std::size_t met_ = 0;
    int count_ = 0;
    std::optional<PreparedStatement> fillByNumber_;
    std::optional<PreparedStatement> fillByRow_;
    Values values_ = Values(11);
};

int ArchiveStore::merge(const VisitBatches& batches, const HistorySource& source) {
    return db->writeTransaction([&] {
        VisitMerge merge(*this, source);
        batches([&](const std::vector<HistoryVisit>& batch) { merge.take(batch); });
        const int count = merge.finish();
        indexVisitTexts(*db);
        return count;
    });
}

// Every index of the visits, as it was made (the unique one included: a bulk merge keeps the rows
// unique itself); they are made again from what this returns.
std::vector<std::string> ArchiveStore::dropVisitIndexes() {
    std::vector<std::string> indexes;
    for (const Row& row : db->query("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND "
                                    "tbl_name = 'visits' AND sql IS NOT NULL")) {
        db->execute("DROP INDEX \"" + row.text("name", "") + "\"");
        indexes.push_back(row.text("sql", ""));
    }
    return indexes;
}

int ArchiveStore::merge(const std::vector<HistorySearch>& searches, const HistorySource& source) {
    return db->writeTransaction([&] {
        int count = 0;
        PreparedStatement insert(
            *db, "INSERT OR IGNORE INTO searches (browser, profile, term, url, title) VALUES (?,?,?,?,?)");
        for (const HistorySearch& search : searches) {
            count += insert.execute({source.browser, source.profile, search.term, search.url, search.title});
        }
        return count;
    });
}

void ArchiveStore::setDomainCategory(const std::string& host, const std::string& category) {
    db->execute(setDomainSQL, {host, category});
}

void ArchiveStore::setPageCategory(const std::string& url, const std::string& category) {
    db->execute(
        "INSERT OR REPLACE INTO page_categories (url, category, confidence, source) VALUES (?,?,1,'user')",
        {url, category});
}

void ArchiveStore::clearDomainCategory(const std::string& host) {
    db->execute(deleteDomainSQL, {host});
}

void ArchiveStore::clearPageCategory(const std::string& url) {
    db->execute("DELETE FROM page_categories WHERE url = ?", {url});
}

void ArchiveStore::setRollupCategory(const std::string& site, const std::string& category) {
    std::vector<std::string> hosts;
    db->forEach(
        "SELECT " + std::string(kHostExpression) + " AS h FROM visits GROUP BY h", {}, [&](const Row& row) {
            if (auto host = row["h"].text(); host && Domain::rollup(*host) == site) {
                hosts.push_back(*host);
            }
        });
    db->writeTransaction([&] {
        for (const auto& host : hosts) {
            db->execute(setDomainSQL, {host, category});
        }
    });
}

void ArchiveStore::clearRollupCategory(const std::string& site) {
    std::vector<std::string> hosts;
    for (const Row& row : db->query("SELECT host FROM domain_categories")) {
        if (auto host = row["host"].text(); host && Domain::rollup(*host) == site) {
            hosts.push_back(*host);
        }
    }
    db->writeTransaction([&] {
        for (const auto& host : hosts) {
            db->execute(deleteDomainSQL, {host});
        }
    });
}

} // namespace kestrove
