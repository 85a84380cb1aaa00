#pragma once

#include "KestroveCore/SQLiteStore.h"

#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace kestrove {

// Bounds on reading a database that came from outside, so that no file, however made, can hold a
// reader for long or fill the disk with temporary storage.
namespace ReadLimits {

// The name of the SQLite VFS to open such a database with: each of its temporary files (sorts,
// automatic indexes, recursive queries) refuses to grow past the cap, which fails the query with
// "database or disk is full".
inline constexpr std::int64_t temporaryBytesCap = std::int64_t{1} << 30;
const char* vfsName(std::int64_t cap = temporaryBytesCap);

// The work a connection may do while it lives: past the budget, the running statement fails with
// "interrupted". The budget is counted in SQLite's virtual-machine steps.
class WorkBudget {
public:
    WorkBudget(SQLiteStore& db, std::uint64_t steps);
    ~WorkBudget();
    WorkBudget(const WorkBudget&) = delete;
    WorkBudget& operator=(const WorkBudget&) = delete;

private:
    static int tick(void* self);

    SQLiteStore& db_;
    std::uint64_t left_;
};

// A budget that reading every row of a database of this size fits in many times over.
std::uint64_t stepsForReading(std::uintmax_t databaseBytes);

// Throws DBError unless every one of the tables that exists is an ordinary table: a view or virtual
// table can compute without end what a table can only hold. A name that is missing is left for the
// reading query to report.
void requireOrdinaryTables(SQLiteStore& db, std::initializer_list<std::string_view> tables);

} // namespace ReadLimits

} // namespace kestrove
