#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kestrove {

// The storage layer's one error: SQLite's message and the statement it came from.
class DBError : public std::exception {
public:
    explicit DBError(std::string message) : message(std::move(message)) {}
    const char* what() const noexcept override { return message.c_str(); }
    bool operator==(const DBError& other) const { return message == other.message; }

    std::string message;
};

// Why a statement failed, as a person can read it: SQLite's reason without the statement, and a full
// disk said plainly. Takes a DBError's message; any other text comes back as it is.
std::string readableReason(const std::string& message);

// One SQLite value, bound to a statement or read from a row.
class DBValue {
public:
    enum class Kind { text, integer, real, null };

    DBValue() = default; // null
    DBValue(std::string text) : value_(std::move(text)) {}
    DBValue(const char* text) : value_(std::string(text)) {}
    DBValue(std::int64_t number) : value_(number) {}
    DBValue(int number) : value_(static_cast<std::int64_t>(number)) {}
    DBValue(double number) : value_(number) {}
    DBValue(std::nullptr_t) {}

    static DBValue null() { return {}; }
    // An absent optional binds as NULL.
    template <typename T> static DBValue optional(const std::optional<T>& value) {
        return value ? DBValue(*value) : DBValue();
    }

    Kind kind() const;
    bool isNull() const { return kind() == Kind::null; }

    // Text of a text value only; numbers are never formatted.
    std::optional<std::string> text() const;
    // An integer, or a finite real inside the 64-bit range truncated toward zero; text never parses.
    std::optional<std::int64_t> intValue() const;
    // A real, or an integer converted to the nearest real.
    std::optional<double> doubleValue() const;

private:
    std::variant<std::monostate, std::string, std::int64_t, double> value_;
};

// One result row. Columns are looked up by the name SQLite reports; when two columns share a name,
// the later one wins. A missing column reads as NULL.
class Row {
public:
    Row(std::shared_ptr<const std::vector<std::string>> names, std::vector<DBValue> values)
        : names_(std::move(names)), values_(std::move(values)) {}

    const DBValue& operator[](std::string_view column) const;
    bool has(std::string_view column) const;
    std::size_t size() const { return values_.size(); }
    const std::vector<std::string>& columns() const { return *names_; }
    const DBValue& at(std::size_t index) const { return values_[index]; }

    // Reading never fails: a missing or mistyped value gives the fallback.
    std::string text(std::string_view column, const std::string& fallback = "?") const;
    std::int64_t integer(std::string_view column, std::int64_t fallback = 0) const;
    double real(std::string_view column, double fallback = 0) const;

private:
    std::shared_ptr<const std::vector<std::string>> names_;
    std::vector<DBValue> values_;
};

using Rows = std::vector<Row>;
using Values = std::vector<DBValue>;

class SQLiteStore;

// A statement prepared once and run many times on its store's connection, for bulk writes inside a
// write transaction. Each run binds afresh and behaves like SQLiteStore::execute.
class PreparedStatement {
public:
    PreparedStatement(SQLiteStore& store, const std::string& sql);
    ~PreparedStatement();
    PreparedStatement(const PreparedStatement&) = delete;
    PreparedStatement& operator=(const PreparedStatement&) = delete;

    int execute(const Values& values);

private:
    SQLiteStore& store_;
    std::string sql_;
    sqlite3_stmt* statement_ = nullptr;
    std::unique_lock<std::recursive_mutex> hold_;
};

// The one thin layer over SQLite: one connection, serialised behind a re-entrant lock.
class SQLiteStore {
public:
    // `vfs` names a registered SQLite VFS to open the file with; null for the default one.
    SQLiteStore(const std::filesystem::path& url, bool readOnly, const char* vfs = nullptr);
    ~SQLiteStore();
    SQLiteStore(const SQLiteStore&) = delete;
    SQLiteStore& operator=(const SQLiteStore&) = delete;

    // Runs the first statement of the text once; returns the connection's change count.
    int execute(const std::string& sql, const Values& values = {});
    // Runs the first statement to completion and returns every row.
    Rows query(const std::string& sql, const Values& values = {});
    // Like query, handing each row to the visitor instead of keeping them all.
    void
    forEach(const std::string& sql, const Values& values, const std::function<void(const Row&)>& visitor);

    template <typename T>
    std::optional<T> scalar(const std::string& sql,
                            const Values& values,
                            const std::function<std::optional<T>(const DBValue&)>& as) {
        Rows rows = query(sql, values);
        if (rows.empty() || rows.front().size() == 0) {
            return std::nullopt;
        }
        return as(rows.front().at(0));
    }
    std::optional<std::int64_t> scalarInt(const std::string& sql, const Values& values = {}) {
        return scalar<std::int64_t>(sql, values, [](const DBValue& v) { return v.intValue(); });
    }

    // Runs the body while holding the connection's lock; issues no SQL of its own.
    template <typename Body> auto transaction(Body&& body) -> decltype(body()) {
        std::lock_guard guard(lock);
        return body();
    }

    // Runs the body inside BEGIN IMMEDIATE … COMMIT under the lock; any failure rolls back and
    // rethrows the first error (the body's, or COMMIT's).
    template <typename Body> auto writeTransaction(Body&& body) -> decltype(body()) {
        std::lock_guard guard(lock);
        struct Writing {
            std::atomic<int>& count;
            explicit Writing(std::atomic<int>& count) : count(count) { ++count; }
            ~Writing() { --count; }
        } writing(writeTransactions_);
        execute("BEGIN IMMEDIATE");
        if constexpr (std::is_void_v<decltype(body())>) {
            try {
                body();
            } catch (...) {
                rollbackQuietly();
                throw;
            }
            commitOrRollback();
        } else {
            auto result = [&] {
                try {
                    return body();
                } catch (...) {
                    rollbackQuietly();
                    throw;
                }
            }();
            commitOrRollback();
            return result;
        }
    }

    // Like writeTransaction, but never waits for a write: false, with nothing run, while another thread
    // is inside a write transaction on this connection or another connection (of this process or
    // another program) holds the file's write lock. A short hold of the connection (a statement, a
    // read) is waited for. For writers that keep their rows until the file is free.
    template <typename Body> bool tryWriteTransaction(Body&& body) {
        std::unique_lock hold(lock, std::defer_lock);
        if (!lockUnlessWriting(hold) || !beginImmediateNow()) {
            return false;
        }
        try {
            body();
        } catch (...) {
            rollbackQuietly();
            throw;
        }
        commitOrRollback();
        return true;
    }

    // The "file:…?mode=ro" name that opens (or attaches) exactly this file read-only.
    static std::string readOnlyURI(const std::filesystem::path& url);

    sqlite3* handle() const { return db; }

    // Damage: SQLite found this file's pages malformed, or the file is not a database at all. From
    // then on the connection runs no statement (each throws the damage's DBError) and never writes its
    // log back into the file, so a damaged file stays exactly as it was found. The handler is called
    // once, on whichever thread met the damage, with the store's lock held; set it before the store is
    // shared.
    bool damaged() const;
    // SQLite's reason for the damage; empty while there is none.
    std::string damage() const;
    void setDamageHandler(std::function<void()> handler);
    // Marks the store damaged when SQLite says it is, from outside a statement (a page check run on a
    // connection of its own).
    void markDamaged(const std::string& reason);
    // Runs the body with another file attached: corruption met meanwhile may be that file's, so it
    // leaves this store as it was. A statement of the body that failed changed nothing.
    template <typename Body> auto withAttachedFile(Body&& body) -> decltype(body()) {
        std::lock_guard guard(lock);
        ++attachedFiles_;
        struct Release {
            int& count;
            ~Release() { --count; }
        } release{attachedFiles_};
        return body();
    }
    // A failure of a statement run on handle() directly: its DBError, noting damage as this store does.
    DBError failure(const std::string& sql);

    // Hands the page cache's memory back unless the connection is busy; later reads fill it again.
    // Never waits, so the main thread can call it. Says whether it could.
    bool releaseMemory();

    // Cuts short what the connection runs now, from any thread and without its lock: the running
    // statement fails as interrupted, and the write transaction it belongs to rolls back whole. An
    // interrupt that falls between two statements is lost.
    void interrupt();

    // The file's write lock, held on a connection of its own: no connection, of this process or
    // another, begins a write while it lives. A move hands the lock on; the end gives it back.
    class WriteHold {
    public:
        WriteHold(WriteHold&& other) noexcept;
        WriteHold& operator=(WriteHold&& other) noexcept;
        ~WriteHold();

    private:
        friend class SQLiteStore;
        explicit WriteHold(sqlite3* connection) : connection_(connection) {}

        sqlite3* connection_ = nullptr;
    };
    // Takes the file's write lock, interrupting this connection's write in progress until it gives
    // up: one interrupt alone may fall between its statements. None when the file has no name on
    // disk or cannot be opened, or when a writer, this connection's or another's, still held the
    // lock at the limit.
    std::optional<WriteHold> holdWrites(std::chrono::milliseconds limit);

    std::recursive_mutex lock;

    // What the log file is cut back to once its pages are in the database file.
    static constexpr std::int64_t logSizeLimit = 16 * 1024 * 1024;
    // How long a statement waits for another connection's lock (several processes opening one new
    // archive, a backup tool, a second reader) before it fails with "database is locked".
    static constexpr int busyTimeoutMilliseconds = 5000;

private:
    friend class PreparedStatement;

    DBError error(const std::string& sql);
    void refuseWhenDamaged(const std::string& sql) const;
    sqlite3_stmt* prepare(const std::string& sql);
    void bind(sqlite3_stmt* statement, const Values& values);
    void rollbackQuietly();
    void releaseLogAfterFullDisk();
    void commitOrRollback();
    bool lockUnlessWriting(std::unique_lock<std::recursive_mutex>& hold);
    bool beginImmediateNow();

    sqlite3* db = nullptr;
    std::atomic<bool> damaged_{false};
    std::string damage_;
    std::function<void()> onDamage_;
    int attachedFiles_ = 0;
    std::atomic<int> writeTransactions_{0};
    bool diskFull_ = false;
};

} // namespace kestrove
