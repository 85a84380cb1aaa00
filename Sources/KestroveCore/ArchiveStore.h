#pragma once

#include "KestroveCore/Models.h"
#include "KestroveCore/SQLiteStore.h"
#include "Platform/HttpClient.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrove {

namespace platform {
class FileSystem;
class Paths;
} // namespace platform

// Stored times not in the archive's own form ("yyyy-MM-ddTHH:mm:ss.SSSZ"); an index holds just these
// visits, so they can be found without reading all of them.
inline constexpr std::string_view kOddTimeCondition =
    "visit_time_utc NOT GLOB "
    "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9]Z'";

// The permanent archive: visits, searches, focus segments, settings and topic tags in one file.
class ArchiveStore {
public:
    // Opens (creating when needed) the archive and brings its schema up to date. Throws DBError, also
    // when SQLite meets damage on the way: a damaged file is never opened as an archive.
    explicit ArchiveStore(const std::filesystem::path& url);

    // "Kestrove/kestrove.db" under the user's application data folder; the folder is created (0700).
    static std::filesystem::path defaultURL(const platform::Paths& paths, const platform::FileSystem& files);

    std::shared_ptr<SQLiteStore> db;
    const std::filesystem::path& url() const { return url_; }

    // Reads every page of the file and says whether SQLite finds it sound. A damaged file marks the
    // archive's store damaged (see SQLiteStore); a file that cannot be read just now, or a check
    // cancelled on the way, gives no verdict and counts as sound. Takes as long as reading the whole
    // file (seconds for a large archive): run it in the background.
    bool checkPages(const platform::Cancellation* cancellation = nullptr);

    // Never fail: a failed read is a missing key, a failed write keeps the old value.
    std::optional<std::string> metaGet(const std::string& key);
    void metaSet(const std::string& key, const std::string& value);

    // One visit number a source already has in the archive, and whether its duration is still unknown
    // (NULL or 0: the browser had not written it yet when the visit was last read).
    struct ArchivedVisit {
        std::int64_t visitID = 0;
        bool durationMissing = false;
        std::int64_t rowid = 0;
    };
    // The source's archived visit numbers, ascending, read from the indexes alone.
    std::vector<ArchivedVisit> archivedVisits(const HistorySource& source);

    // Each merges one source wholly or not at all; rows already archived are dropped (the first
    // version wins), except that a visit's unknown duration is filled in once the browser gives a
    // positive one. Returns the number of rows newly archived.
    int merge(const std::vector<HistoryVisit>& visits, const HistorySource& source);
    // The same for visits handed over in batches while they are read, so a whole history never lies
    // in memory at once: `batches` is called once, inside the merge's transaction, and hands each
    // batch to the function it is given. Whatever it throws rolls the whole source back.
    using VisitBatch = std::function<void(const std::vector<HistoryVisit>&)>;
    using VisitBatches = std::function<void(const VisitBatch&)>;
    int merge(const VisitBatches& batches, const HistorySource& source);
    int merge(const std::vector<HistorySearch>& searches, const HistorySource& source);

    // How a source's database looked on disk when it was last merged whole (as the sync describes it),
    // so that an unchanged file need not be copied and read again: merging it again would change
    // nothing. `forgetMergedFiles` drops every one, inside the caller's write transaction, when visits
    // come into the archive another way.
    std::optional<std::string> mergedFile(const HistorySource& source);
    void setMergedFile(const HistorySource& source, const std::string& state);
    static void forgetMergedFiles(SQLiteStore& db);
    // The last visit of a source's database when it was last merged (as the sync describes it): every
    // visit the file held up to it was archived then. Empty when there is none; forgotten with the files.
    std::optional<std::string> mergedThrough(const HistorySource& source);
    void setMergedThrough(const HistorySource& source, const std::string& mark);
    // The same for the source's last search row: every search the file held up to it was archived then.
    std::optional<std::string> mergedSearchesThrough(const HistorySource& source);
    void setMergedSearchesThrough(const HistorySource& source, const std::string& mark);
    // The source's archived visit numbers whose duration is still unknown, ascending, from an index alone.
    std::vector<std::int64_t> visitsWithoutDuration(const HistorySource& source);

    // Once a merge has met this many visits of one source and the archive held no more than a quarter as
    // many, it builds the visits' indexes after inserting the rows (a first import); the rows are the same.
    std::size_t bulkLoadFrom = 50'000;

    // The user's tags of one host, one page, or every host of a site.
    void setDomainCategory(const std::string& host, const std::string& category);
    void setPageCategory(const std::string& url, const std::string& category);
    void setRollupCategory(const std::string& site, const std::string& category);
    void clearDomainCategory(const std::string& host);
    void clearPageCategory(const std::string& url);
    void clearRollupCategory(const std::string& site);

    // Each distinct address and title of the visits once, so a search for a rare term reads tens of
    // thousands of texts instead of every visit. Brought up to date at opening and by every merge;
    // `indexVisitTexts` adds the visits archived since, inside the caller's write transaction, and
    // `visitTextsCurrent` says whether the texts cover every visit.
    static void indexVisitTexts(SQLiteStore& db);
    static bool visitTextsCurrent(SQLiteStore& db);

private:
    std::filesystem::path url_;

    void ensureColumn(const std::string& table, const std::string& column);
    class SeenVisits;
    class VisitMerge;
    std::vector<std::string> dropVisitIndexes();
};

} // namespace kestrove
