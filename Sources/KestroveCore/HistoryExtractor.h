#pragma once

#include "KestroveCore/ArchiveStore.h"
#include "KestroveCore/BrowserKind.h"
#include "KestroveCore/Models.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrove {

namespace platform {
struct Services;
} // namespace platform

// One history sync: copies every connected browser's history databases, reads the copies and merges
// their visits and searches into the archive; a database unchanged on disk since its last whole merge
// is left alone (the archive remembers how it looked), and a Chromium one whose last merged visit is still
// there is read on from it. Stateless.
namespace HistoryExtractor {

// What one database holds.
struct Extraction {
    std::vector<HistoryVisit> visits;
    std::vector<HistorySearch> searches;
};

// The outcome of one source in a sync.
struct SourceResult {
    HistorySource source;
    int inserted = 0; // new visits archived
    std::optional<std::string> error;

    bool operator==(const SourceResult&) const = default;
};

// Chromium's core page-transition types and Firefox's visit types.
const std::map<std::int64_t, std::string>& chromiumTransitions();
const std::map<std::int64_t, std::string>& firefoxTransitions();

// Time spent in each stage of run(), added to what the figures already hold.
struct StageTimes {
    double discoverSeconds = 0;
    double copySeconds = 0;
    double readSeconds = 0;  // listing what the archive holds
    double mergeSeconds = 0; // reading the copy and merging it, a batch at a time
};

// Runs one sync over the roots on the calling thread, copying through the services' file system into
// a private folder of their paths; never throws for a source's failure. The callback gets one line per
// source that succeeded, "browser/profile: +N visits, +M searches". With `stages`, the time of each
// stage is added to it.
std::vector<SourceResult> run(ArchiveStore& archive,
                              const std::vector<BrowserRoot>& roots,
                              const platform::Services& services,
                              const std::function<void(const std::string&)>& onProgress = {},
                              StageTimes* stages = nullptr);

// Reads a copied database with its engine's reader. Throws DBError.
Extraction extract(const std::filesystem::path& snapshot, const HistorySource& source);
// The same, leaving out the visits the archive already holds unchanged (`archived`, as
// ArchiveStore::archivedVisits gives them): those a merge would drop.
Extraction extract(const std::filesystem::path& snapshot,
                   const HistorySource& source,
                   const std::vector<ArchiveStore::ArchivedVisit>& archived);
// The same, handing the visits to `sink` a batch at a time as they are read; the extraction then
// holds only the searches.
Extraction extract(const std::filesystem::path& snapshot,
                   const HistorySource& source,
                   const std::vector<ArchiveStore::ArchivedVisit>& archived,
                   const ArchiveStore::VisitBatch* sink);

} // namespace HistoryExtractor

} // namespace kestrove
