#include "KestroveCore/SQLiteStore.h"

#include "KestroveCore/HostExpression.h"
#include "KestroveCore/Text.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <sqlite3.h>
#include <thread>
#include <utility>

namespace kestrove {

namespace {

// SQLite copies bound text before the bind call returns.
const auto SQLITE_TRANSIENT_ = reinterpret_cast<sqlite3_destructor_type>(-1);

// RFC 3986 path characters (slashes included) stay; everything else is percent-encoded, so that a
// path holding "?", "#", "%" or a space names that very file inside a "file:" URI.
std::string percentEncodePath(const std::string& path) {
    static const char* allowed = "!$&'()*+,-./:=@_~";
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (unsigned char c : path) {
        if (std::isalnum(c) && c < 0x80) {
            out += static_cast<char>(c);
        } else if (c != 0 && std::strchr(allowed, c) != nullptr) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string readText(const unsigned char* text) {
    if (text == nullptr) {
        return {};
    }
    return text::repairUTF8(reinterpret_cast<const char*>(text));
}

} // namespace

// MARK: DBValue

DBValue::Kind DBValue::kind() const {
    switch (value_.index()) {
    case 1:
        return Kind::text;
    case 2:
        return Kind::integer;
    case 3:
        return Kind::real;
    default:
        return Kind::null;
    }
}

std::optional<std::string> DBValue::text() const {
    if (const auto* s = std::get_if<std::string>(&value_)) {
        return *s;
    }
    return std::nullopt;
}

std::optional<std::int64_t> DBValue::intValue() const {
    if (const auto* i = std::get_if<std::int64_t>(&value_)) {
        return *i;
    }
    if (const auto* d = std::get_if<double>(&value_)) {
        // 2^63 itself is outside the range; -2^63 is inside.
        if (std::isfinite(*d) && *d >= -9223372036854775808.0 && *d < 9223372036854775808.0) {
            return static_cast<std::int64_t>(std::trunc(*d));
        }
    }
    return std::nullopt;
}

std::optional<double> DBValue::doubleValue() const {
    if (const auto* d = std::get_if<double>(&value_)) {
        return *d;
    }
    if (const auto* i = std::get_if<std::int64_t>(&value_)) {
        return static_cast<double>(*i);
    }
    return std::nullopt;
}

// MARK: Row

const DBValue& Row::operator[](std::string_view column) const {
    static const DBValue missing;
    const auto& names = *names_;
    for (std::size_t i = names.size(); i-- > 0;) {
        if (names[i] == column) {
            return values_[i];
        }
    }
    return missing;
}

bool Row::has(std::string_view column) const {
    for (const auto& name : *names_) {
        if (name == column) {
            return true;
        }
    }
    return false;
}

std::string Row::text(std::string_view column, const std::string& fallback) const {
    return (*this)[column].text().value_or(fallback);
}

std::int64_t Row::integer(std::string_view column, std::int64_t fallback) const {
    return (*this)[column].intValue().value_or(fallback);
}

double Row::real(std::string_view column, double fallback) const {
    return (*this)[column].doubleValue().value_or(fallback);
}

// MARK: SQLiteStore

namespace {
// The file's name as the user knows it: a trailing "/" is not a component of its own.
std::string lastPathComponent(const std::filesystem::path& url) {
    std::string text = url.string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    if (text == "/")
        return text;
    auto slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}
} // namespace

SQLiteStore::SQLiteStore(const std::filesystem::path& url, bool readOnly, const char* vfs) {
    std::string name;
    int flags;
    if (readOnly) {
        name = readOnlyURI(url);
        flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
    } else {
        name = url.string();
        flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI;
    }
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(name.c_str(), &handle, flags, vfs) != SQLITE_OK) {
        sqlite3_close(handle);
        throw DBError("open failed: " + lastPathComponent(url));
    }
    db = handle;
    // Before the first statement: even switching the log mode needs a lock another opener may hold.
    sqlite3_busy_timeout(db, busyTimeoutMilliseconds);
    installHostFunction(db);
    if (!readOnly) {
        try {
            execute("PRAGMA journal_mode=WAL");
        } catch (const DBError&) {
        }
        try {
            execute("PRAGMA synchronous=NORMAL");
        } catch (const DBError&) {
        }
        // A large merge grows the log file far beyond what later writes need; without a limit it
        // keeps that size for good.
        try {
            execute("PRAGMA journal_size_limit=" + std::to_string(logSizeLimit));
        } catch (const DBError&) {
        }
    }
}

std::string SQLiteStore::readOnlyURI(const std::filesystem::path& url) {
    std::string encoded = percentEncodePath(url.string());
    return "file:" + (encoded.empty() ? url.string() : encoded) + "?mode=ro";
}

bool SQLiteStore::releaseMemory() {
    std::unique_lock hold(lock, std::try_to_lock);
    if (hold.owns_lock()) {
        sqlite3_db_release_memory(db);
    }
    return hold.owns_lock();
}

void SQLiteStore::interrupt() {
    sqlite3_interrupt(db);
}

SQLiteStore::WriteHold::WriteHold(WriteHold&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)) {}

SQLiteStore::WriteHold& SQLiteStore::WriteHold::operator=(WriteHold&& other) noexcept {
    if (this != &other) {
        sqlite3_close_v2(connection_);
        connection_ = std::exchange(other.connection_, nullptr);
    }
    return *this;
}

SQLiteStore::WriteHold::~WriteHold() {
    // The open transaction wrote nothing: closing rolls it back and gives the lock back.
    sqlite3_close_v2(connection_);
}

std::optional<SQLiteStore::WriteHold> SQLiteStore::holdWrites(std::chrono::milliseconds limit) {
    const char* file = sqlite3_db_filename(db, "main");
    if (!file || !*file) {
        return std::nullopt;
    }
    sqlite3* own = nullptr;
    const int opened = sqlite3_open_v2(file, &own, SQLITE_OPEN_READWRITE, nullptr);
    WriteHold hold(own);
    if (opened != SQLITE_OK) {
        return std::nullopt;
    }
    sqlite3_busy_timeout(own, 1);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    do {
        interrupt();
        if (sqlite3_exec(own, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
            return hold;
        }
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

SQLiteStore::~SQLiteStore() {
    sqlite3_close_v2(db);
}

namespace {
const std::string inStatement = " — in: ";

bool isDamage(int code) {
    code &= 0xff;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}
} // namespace

std::string readableReason(const std::string& message) {
    std::string reason = message.substr(0, message.find(inStatement));
    if (reason == sqlite3_errstr(SQLITE_FULL)) {
        return "The disk is full";
    }
    return reason;
}

DBError SQLiteStore::error(const std::string& sql) {
    const std::string reason = readText(reinterpret_cast<const unsigned char*>(sqlite3_errmsg(db)));
    const int code = sqlite3_extended_errcode(db);
    if (isDamage(code) && attachedFiles_ == 0) {
        markDamaged(reason);
    }
    if ((code & 0xff) == SQLITE_FULL) {
        diskFull_ = true;
    }
    return DBError(reason + inStatement + text::prefixCharacters(sql, 80));
}

DBError SQLiteStore::failure(const std::string& sql) {
    std::lock_guard guard(lock);
    return error(sql);
}

bool SQLiteStore::damaged() const {
    return damaged_.load(std::memory_order_acquire);
}

std::string SQLiteStore::damage() const {
    return damaged() ? damage_ : std::string();
}

void SQLiteStore::setDamageHandler(std::function<void()> handler) {
    std::lock_guard guard(lock);
    onDamage_ = std::move(handler);
}

void SQLiteStore::markDamaged(const std::string& reason) {
    std::lock_guard guard(lock);
    if (damaged_.load(std::memory_order_relaxed)) {
        return;
    }
    damage_ = reason;
    // Closing would otherwise copy the log's pages into the damaged file; the log keeps them instead.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    damaged_.store(true, std::memory_order_release);
    if (onDamage_) {
        onDamage_();
    }
}

void SQLiteStore::refuseWhenDamaged(const std::string& sql) const {
    if (damaged_.load(std::memory_order_acquire)) {
        throw DBError(damage_ + inStatement + text::prefixCharacters(sql, 80));
    }
}

sqlite3_stmt* SQLiteStore::prepare(const std::string& sql) {
    refuseWhenDamaged(sql);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        throw error(sql);
    }
    if (statement == nullptr) {
        // Only whitespace or comments: SQLite compiled nothing.
        throw DBError("not an SQL statement" + inStatement + text::prefixCharacters(sql, 80));
    }
    return statement;
}

void SQLiteStore::bind(sqlite3_stmt* statement, const Values& values) {
    int index = 1;
    for (const DBValue& value : values) {
        switch (value.kind()) {
        case DBValue::Kind::text: {
            std::string text = *value.text();
            sqlite3_bind_text(statement, index, text.c_str(), -1, SQLITE_TRANSIENT_);
            break;
        }
        case DBValue::Kind::integer:
            sqlite3_bind_int64(statement, index, *value.intValue());
            break;
        case DBValue::Kind::real:
            sqlite3_bind_double(statement, index, *value.doubleValue());
            break;
        case DBValue::Kind::null:
            sqlite3_bind_null(statement, index);
            break;
        }
        ++index;
    }
}

int SQLiteStore::execute(const std::string& sql, const Values& values) {
    std::lock_guard guard(lock);
    sqlite3_stmt* statement = prepare(sql);
    bind(statement, values);
    int rc = sqlite3_step(statement);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        DBError failure = error(sql);
        sqlite3_finalize(statement);
        releaseLogAfterFullDisk();
        throw failure;
    }
    int changes = sqlite3_changes(db);
    sqlite3_finalize(statement);
    return changes;
}

void SQLiteStore::forEach(const std::string& sql,
                          const Values& values,
                          const std::function<void(const Row&)>& visitor) {
    std::lock_guard guard(lock);
    sqlite3_stmt* statement = prepare(sql);
    bind(statement, values);
    const int columns = sqlite3_column_count(statement);
    auto names = std::make_shared<std::vector<std::string>>();
    for (int c = 0; c < columns; ++c) {
        names->push_back(readText(reinterpret_cast<const unsigned char*>(sqlite3_column_name(statement, c))));
    }
    int rc;
    try {
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            std::vector<DBValue> rowValues;
            rowValues.reserve(columns);
            for (int c = 0; c < columns; ++c) {
                switch (sqlite3_column_type(statement, c)) {
                case SQLITE_INTEGER:
                    rowValues.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(statement, c)));
                    break;
                case SQLITE_FLOAT:
                    rowValues.emplace_back(sqlite3_column_double(statement, c));
                    break;
                case SQLITE_TEXT: {
                    const unsigned char* text = sqlite3_column_text(statement, c);
                    rowValues.push_back(text ? DBValue(readText(text)) : DBValue());
                    break;
                }
                default:
                    rowValues.emplace_back();
                }
            }
            visitor(Row(names, std::move(rowValues)));
        }
    } catch (...) {
        sqlite3_finalize(statement);
        throw;
    }
    if (rc != SQLITE_DONE) {
        DBError failure = error(sql);
        sqlite3_finalize(statement);
        throw failure;
    }
    sqlite3_finalize(statement);
}

Rows SQLiteStore::query(const std::string& sql, const Values& values) {
    Rows rows;
    forEach(sql, values, [&](const Row& row) { rows.push_back(row); });
    return rows;
}

void SQLiteStore::rollbackQuietly() {
    // Also on a damaged store: what the transaction wrote is only in the log, and stays out of the file.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    releaseLogAfterFullDisk();
}

void SQLiteStore::releaseLogAfterFullDisk() {
    // The failed writes stay in the log file, holding the very space the disk lacks, until a
    // checkpoint empties it; only outside a transaction, and never into a damaged file.
    if (!diskFull_ || !sqlite3_get_autocommit(db) || damaged()) {
        return;
    }
    // Copying the log's committed pages into the file may itself need space: then the next failure
    // tries again.
    diskFull_ =
        sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) != SQLITE_OK;
}

void SQLiteStore::commitOrRollback() {
    try {
        execute("COMMIT");
    } catch (const DBError&) {
        rollbackQuietly();
        throw;
    }
}

bool SQLiteStore::lockUnlessWriting(std::unique_lock<std::recursive_mutex>& hold) {
    while (!hold.try_lock()) {
        if (writeTransactions_.load() > 0) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool SQLiteStore::beginImmediateNow() {
    const std::string sql = "BEGIN IMMEDIATE";
    refuseWhenDamaged(sql);
    sqlite3_busy_timeout(db, 0);
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_busy_timeout(db, busyTimeoutMilliseconds);
    if (rc == SQLITE_OK) {
        return true;
    }
    if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) {
        return false;
    }
    throw error(sql);
}

// MARK: PreparedStatement

PreparedStatement::PreparedStatement(SQLiteStore& store, const std::string& sql)
    : store_(store), sql_(sql), hold_(store.lock) {
    statement_ = store_.prepare(sql);
}

PreparedStatement::~PreparedStatement() {
    sqlite3_finalize(statement_);
}

int PreparedStatement::execute(const Values& values) {
    store_.refuseWhenDamaged(sql_);
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
    store_.bind(statement_, values);
    int rc = sqlite3_step(statement_);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        DBError failure = store_.error(sql_);
        sqlite3_reset(statement_);
        throw failure;
    }
    int changes = sqlite3_changes(store_.db);
    sqlite3_reset(statement_);
    return changes;
}

} // namespace kestrove
