/*
 * Builds an archive file of many pages, overwrites one chosen page with junk and reads the file
 * back as bytes. The archive is written through ArchiveStore, while the damage goes straight into
 * the file, past SQLite. The file must therefore be complete and closed before damagePage runs.
 * SQLite is used there only to find out which page to hit.
 */
#include "DamagedArchive.h"

#include "KestroveCore/ArchiveStore.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kestrove::testing {

void writeArchiveToDamage(const std::filesystem::path& file) {
    ArchiveStore archive(file);
    archive.metaSet("onboarded", "1");
    std::vector<HistoryVisit> visits;
    for (int i = 1; i <= 4000; ++i) {
        HistoryVisit visit;
        visit.visitID = i;
        // Hosts repeat but URLs do not: i = 98 gives host1 and /page/98.
        visit.url = "https://host" + std::to_string(i % 97) + ".example/page/" + std::to_string(i);
        visit.title = "Page " + std::to_string(i);
        visit.visitedAt = Date(std::chrono::seconds(1'700'000'000 + i * 60));
        visit.visitCount = 1;
        visits.push_back(std::move(visit));
    }
    archive.merge(visits, HistorySource{"chrome", "Default", "/h/History", HistorySource::Engine::chromium});
    // Copies the write-ahead log into the main file and cuts the log to zero bytes, so the page
    // overwritten later is the current one and no logged copy stands in for it.
    archive.db->execute("PRAGMA wal_checkpoint(TRUNCATE)");
}

const char* nameOf(DamagedPage page) {
    switch (page) {
    case DamagedPage::meta:
        return "meta page";
    case DamagedPage::visits:
        return "visits page";
    case DamagedPage::index:
        return "index page";
    }
    return "?";
}

void damagePage(const std::filesystem::path& file, DamagedPage page) {
    std::int64_t number = 0;
    std::int64_t size = 0;
    {
        // The connection lives only in this block, so it is closed before the file is written
        // directly.
        SQLiteStore db(file, true);
        size = db.scalarInt("PRAGMA page_size").value_or(0);
        // The meta table is small: its root is its only page. Of the others, a leaf well inside the
        // tree, which neither opening nor appending to the archive reads.
        const std::string sql = page == DamagedPage::meta
                                    ? "SELECT rootpage FROM sqlite_master WHERE name = 'meta'"
                                    : "SELECT pageno FROM dbstat WHERE name = ? AND pagetype = 'leaf' ORDER "
                                      "BY path LIMIT 1 OFFSET 3";
        number = db.scalarInt(sql,
                              page == DamagedPage::meta
                                  ? Values{}
                                  : Values{page == DamagedPage::visits ? "visits" : "idx_visits_url"})
                     .value_or(0);
    }
    // A query without a row leaves 0. SQLite numbers pages from 1, and page 1 carries the file
    // header, so it is refused too.
    if (number < 2 || size <= 0) {
        throw std::runtime_error("no page to damage");
    }
    // Opening with both in and out keeps the existing content; out alone would empty the file.
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    // With 4096-byte pages, page 5 starts at byte 16384.
    out.seekp((number - 1) * size);
    out << std::string(static_cast<std::size_t>(size), '\x5a');
    if (!out) {
        throw std::runtime_error("could not damage page " + std::to_string(number));
    }
}

std::string fileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

} // namespace kestrove::testing
