// The kept window of the last whole-archive report and the watch over the connection's writes that
// tells when it may still be used.

// The library is built with the pre-update hook; its declarations are behind this switch.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include <sqlite3.h>

#include "KestroveCore/Report/ReportEngineInternal.h"

#include <cstring>

namespace kestrove::report {

namespace {

// The columns of visits the report reads; a change to any other (a visit's duration) leaves it true.
const char* const reportColumnNames[] = {
    "browser", "profile", "url", "visit_time_utc", "visit_count", "typed_count"};

void preupdate(void* context,
               sqlite3*,
               int op,
               const char* database,
               const char* table,
               sqlite3_int64 oldRow,
               sqlite3_int64 newRow) {
    static_cast<KeptWindow*>(context)->changing(op, database, table, oldRow, newRow);
}

bool sameValue(sqlite3_value* a, sqlite3_value* b) {
    const int type = sqlite3_value_type(a);
    if (type != sqlite3_value_type(b)) {
        return false;
    }
    switch (type) {
    case SQLITE_NULL:
        return true;
    case SQLITE_INTEGER:
        return sqlite3_value_int64(a) == sqlite3_value_int64(b);
    case SQLITE_FLOAT: {
        const double x = sqlite3_value_double(a);
        const double y = sqlite3_value_double(b);
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    default: {
        const void* x =
            type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_value_text(a)) : sqlite3_value_blob(a);
        const int xs = sqlite3_value_bytes(a);
        const void* y =
            type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_value_text(b)) : sqlite3_value_blob(b);
        const int ys = sqlite3_value_bytes(b);
        return xs == ys && (xs == 0 || std::memcmp(x, y, static_cast<std::size_t>(xs)) == 0);
    }
    }
}

std::int64_t pragma(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    std::int64_t value = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        value = sqlite3_column_int64(statement, 0);
    }
    sqlite3_finalize(statement);
    return value;
}

} // namespace

KeptWindow::KeptWindow(std::shared_ptr<SQLiteStore> db) : db_(std::move(db)) {}

KeptWindow::~KeptWindow() {
    std::lock_guard guard(db_->lock);
    // Another engine's watch may have replaced this one; it stays.
    void* previous = sqlite3_preupdate_hook(db_->handle(), nullptr, nullptr);
    if (previous && previous != this) {
        sqlite3_preupdate_hook(db_->handle(), &preupdate, previous);
    }
}

void KeptWindow::changing(
    int op, const char* database, const char* table, std::int64_t oldRow, std::int64_t newRow) {
    if (std::strcmp(database, "main") != 0) {
        return;
    }
    if (std::strcmp(table, "visits") == 0) {
        if (op == SQLITE_INSERT) {
            lowestInsert_ = std::min(lowestInsert_, newRow);
            ++visitInserts_;
        } else if (op == SQLITE_DELETE || oldRow != newRow || visitColumnsChanged()) {
            ++visitChanges_;
        }
    } else if (std::strcmp(table, "page_categories") == 0 || std::strcmp(table, "domain_categories") == 0) {
        ++tagChanges_;
    } else if (std::strcmp(table, "searches") == 0) {
        ++searchChanges_;
    } else if (std::strcmp(table, "focus") == 0) {
        ++focusChanges_;
        if (op != SQLITE_INSERT) {
            focusRowChanged(oldRow);
        }
        if (op != SQLITE_DELETE && (op == SQLITE_INSERT || newRow != oldRow)) {
            focusRowChanged(newRow);
        }
    }
}

void KeptWindow::focusRowChanged(std::int64_t row) {
    focusRows_.note(row);
    attentionRows_.note(row);
}

void KeptWindow::RowJournal::note(std::int64_t row) {
    // The watcher credits its open segment every few seconds: one row written over and over.
    constexpr std::size_t mostRows = 10'000;
    if (lost || (!rows.empty() && rows.back() == row)) {
        return;
    }
    if (rows.size() == mostRows) {
        lost = true;
        rows = {};
        return;
    }
    rows.push_back(row);
}

std::optional<std::vector<std::int64_t>> KeptWindow::RowJournal::take() {
    std::optional<std::vector<std::int64_t>> taken;
    if (!lost) {
        taken = std::move(rows);
    }
    rows = {};
    lost = false;
    return taken;
}

std::optional<std::vector<std::int64_t>> KeptWindow::attentionRowsWritten() {
    std::lock_guard guard(db_->lock);
    watch();
    sqlite3* db = db_->handle();
    const AttentionMarks now{
        watchLost_, pragma(db, "PRAGMA schema_version"), pragma(db, "PRAGMA data_version")};
    auto rows = attentionRows_.take();
    const bool same = attentionMarks_ == now;
    attentionMarks_ = now;
    return same ? rows : std::nullopt;
}

bool KeptWindow::watch() {
    if (sqlite3_preupdate_hook(db_->handle(), &preupdate, this) == this) {
        return true;
    }
    ++watchLost_;
    return false;
}

ReportEngine::ArchiveMarks KeptWindow::marks() {
    std::lock_guard guard(db_->lock);
    watch();
    return marksNow();
}

ReportEngine::ArchiveMarks KeptWindow::marksNow() const {
    sqlite3* db = db_->handle();
    return {.watch = watchLost_,
            .schema = pragma(db, "PRAGMA schema_version"),
            .dataVersion = pragma(db, "PRAGMA data_version"),
            .visitsAdded = visitInserts_,
            .visitsChanged = visitChanges_,
            .searchesChanged = searchChanges_,
            .tagsChanged = tagChanges_,
            .focusChanged = focusChanges_};
}

bool KeptWindow::visitColumnsChanged() {
    if (reportColumns_.empty()) {
        return true;
    }
    sqlite3* db = db_->handle();
    for (int column : reportColumns_) {
        sqlite3_value* before = nullptr;
        sqlite3_value* after = nullptr;
        if (sqlite3_preupdate_old(db, column, &before) != SQLITE_OK ||
            sqlite3_preupdate_new(db, column, &after) != SQLITE_OK || !sameValue(before, after)) {
            return true;
        }
    }
    return false;
}

void KeptWindow::drop() {
    std::unique_lock lock(use_, std::try_to_lock);
    if (lock.owns_lock()) {
        kept_.reset();
    }
}

KeptWindow::Use::Use(KeptWindow& kept) : kept_(kept), lock_(kept.use_, std::try_to_lock) {}

std::optional<KeptWindow::Kept>
KeptWindow::Use::take(Marks& marks, bool& tagsChanged, std::optional<std::vector<std::int64_t>>& focusRows) {
    KeptWindow& k = kept_;
    std::optional<Kept> kept = std::move(k.kept_);
    k.kept_.reset();
    std::unique_lock guard(k.db_->lock);
    sqlite3* db = k.db_->handle();
    // The watch must have been in place since the kept window was read: another engine on the same
    // connection may have put its own in its place meanwhile. A loss found by archiveMarks(), which puts
    // the watch back, counts as much as one found here.
    k.watch();
    marks.archive = k.marksNow();
    const std::int64_t lowestInsert = k.lowestInsert_;
    k.lowestInsert_ = INT64_MAX;
    std::optional<std::vector<std::int64_t>> focusWritten = k.focusRows_.take();
    if (k.reportColumns_.empty() ||
        marks.archive.schema != (kept ? kept->marks.archive.schema : marks.archive.schema)) {
        k.reportColumns_.clear();
        sqlite3_stmt* statement = nullptr;
        std::vector<int> found;
        if (sqlite3_prepare_v2(
                db, "SELECT cid, name FROM pragma_table_info('visits')", -1, &statement, nullptr) ==
            SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
                for (const char* wanted : reportColumnNames) {
                    if (name && std::strcmp(name, wanted) == 0) {
                        found.push_back(sqlite3_column_int(statement, 0));
                    }
                }
            }
        }
        sqlite3_finalize(statement);
        if (found.size() == std::size(reportColumnNames)) {
            k.reportColumns_ = std::move(found);
        }
    }
    if (!kept || k.reportColumns_.empty()) {
        return std::nullopt;
    }
    const ReportEngine::ArchiveMarks& was = kept->marks.archive;
    const ReportEngine::ArchiveMarks& now = marks.archive;
    // Visits added above the last row read are read next; any other change to them drops the window.
    if (was.watch != now.watch || was.schema != now.schema || was.dataVersion != now.dataVersion ||
        was.visitsChanged != now.visitsChanged || lowestInsert <= kept->marks.lastRow) {
        return std::nullopt;
    }
    tagsChanged = was.tagsChanged != now.tagsChanged;
    guard.unlock();
    // Every local day and hour of the window was computed with the zone's offsets of then, and so were
    // the local days of the attention rows, whose segments may lie in other hours than any visit.
    if (!kept->window->calendar.sameZone()) {
        return std::nullopt;
    }
    if (was.focusChanged != now.focusChanged || (kept->focus && !kept->focus->sameZone())) {
        kept->rows.forget(KeptRows::Table::focus);
    }
    focusRows = std::move(focusWritten);
    if (was.searchesChanged != now.searchesChanged) {
        kept->rows.forget(KeptRows::Table::searches);
    }
    return kept;
}

void KeptWindow::Use::keep(Kept kept) {
    kept.rows.forgetUnused();
    kept_.kept_ = std::move(kept);
}

std::optional<KeptRows::Table> KeptRows::tableOf(std::string_view label) {
    // The statements of the report over one of these tables alone, each with a small result.
    static const std::pair<std::string_view, Table> statements[] = {{"attentionApps", Table::focus},
                                                                    {"attentionSites", Table::focus},
                                                                    {"focusDaily", Table::focus},
                                                                    {"deepRead", Table::focus},
                                                                    {"searches", Table::searches}};
    for (const auto& [name, table] : statements) {
        if (name == label) {
            return table;
        }
    }
    return std::nullopt;
}

const Rows* KeptRows::find(std::string_view label, const Sql& sql) {
    for (Entry& entry : entries_) {
        if (entry.statement.label == label && entry.statement.sql.same(sql)) {
            entry.used = true;
            return &entry.rows;
        }
    }
    return nullptr;
}

void KeptRows::add(std::string_view label, const Sql& sql, Rows rows) {
    // A statement with a row per segment (the spans of every focus segment) costs more memory than
    // reading it again costs time.
    constexpr std::size_t mostRows = 50'000;
    if (rows.size() <= mostRows) {
        entries_.push_back({{std::string(label), sql}, std::move(rows), true});
    }
}

void KeptRows::forget(Table table) {
    std::erase_if(entries_, [&](const Entry& entry) { return tableOf(entry.statement.label) == table; });
}

void KeptRows::forgetUnused() {
    std::erase_if(entries_, [](const Entry& entry) { return !entry.used; });
    for (Entry& entry : entries_) {
        entry.used = false;
    }
}

} // namespace kestrove::report
