#include "KestroveCore/ReadLimits.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <sqlite3.h>
#include <string>

namespace kestrove::ReadLimits {

namespace {

// The handler runs after this many steps; the budget is spent in such chunks.
constexpr int kStepsPerTick = 1000;

// The default VFS with a cap on how far any file may be written: a reading connection writes only
// its temporary files, so the cap is the cap on temporary storage.
sqlite3_vfs* base = nullptr;

struct File {
    sqlite3_file header; // first: SQLite sees a File as a sqlite3_file
    sqlite3_file* real;  // the default VFS's file, in the same allocation after this struct
    std::int64_t cap;    // bytes
};

sqlite3_file* real(sqlite3_file* file) {
    return reinterpret_cast<File*>(file)->real;
}

int close(sqlite3_file* file) {
    return real(file)->pMethods->xClose(real(file));
}
int read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    return real(file)->pMethods->xRead(real(file), buffer, amount, offset);
}
int write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
    if (offset + amount > reinterpret_cast<File*>(file)->cap) {
        return SQLITE_FULL;
    }
    return real(file)->pMethods->xWrite(real(file), buffer, amount, offset);
}
int truncate(sqlite3_file* file, sqlite3_int64 size) {
    return real(file)->pMethods->xTruncate(real(file), size);
}
int sync(sqlite3_file* file, int flags) {
    return real(file)->pMethods->xSync(real(file), flags);
}
int fileSize(sqlite3_file* file, sqlite3_int64* size) {
    return real(file)->pMethods->xFileSize(real(file), size);
}
int lock(sqlite3_file* file, int level) {
    return real(file)->pMethods->xLock(real(file), level);
}
int unlock(sqlite3_file* file, int level) {
    return real(file)->pMethods->xUnlock(real(file), level);
}
int checkReservedLock(sqlite3_file* file, int* out) {
    return real(file)->pMethods->xCheckReservedLock(real(file), out);
}
int fileControl(sqlite3_file* file, int op, void* argument) {
    return real(file)->pMethods->xFileControl(real(file), op, argument);
}
int sectorSize(sqlite3_file* file) {
    return real(file)->pMethods->xSectorSize(real(file));
}
int deviceCharacteristics(sqlite3_file* file) {
    return real(file)->pMethods->xDeviceCharacteristics(real(file));
}
int shmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
    return real(file)->pMethods->xShmMap(real(file), region, size, extend, out);
}
int shmLock(sqlite3_file* file, int offset, int count, int flags) {
    return real(file)->pMethods->xShmLock(real(file), offset, count, flags);
}
void shmBarrier(sqlite3_file* file) {
    real(file)->pMethods->xShmBarrier(real(file));
}
int shmUnmap(sqlite3_file* file, int deleteFlag) {
    return real(file)->pMethods->xShmUnmap(real(file), deleteFlag);
}
// Memory mapping would bypass xRead; without it every read goes through the checked path.
int fetch(sqlite3_file*, sqlite3_int64, int, void** out) {
    *out = nullptr;
    return SQLITE_OK;
}
int unfetch(sqlite3_file*, sqlite3_int64, void*) {
    return SQLITE_OK;
}

const sqlite3_io_methods methods = {
    3,
    close,
    read,
    write,
    truncate,
    sync,
    fileSize,
    lock,
    unlock,
    checkReservedLock,
    fileControl,
    sectorSize,
    deviceCharacteristics,
    shmMap,
    shmLock,
    shmBarrier,
    shmUnmap,
    fetch,
    unfetch,
};

int open(sqlite3_vfs* self, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    File* wrapper = reinterpret_cast<File*>(file);
    wrapper->header.pMethods = nullptr;
    wrapper->real = reinterpret_cast<sqlite3_file*>(wrapper + 1);
    wrapper->cap = *static_cast<const std::int64_t*>(self->pAppData);
    const int rc = base->xOpen(base, name, wrapper->real, flags, outFlags);
    // A file whose real open failed has no methods; SQLite then never closes it.
    if (wrapper->real->pMethods != nullptr) {
        wrapper->header.pMethods = &methods;
    }
    return rc;
}

// Everything else is the default VFS's own.
int remove(sqlite3_vfs*, const char* name, int syncDirectory) {
    return base->xDelete(base, name, syncDirectory);
}
int access(sqlite3_vfs*, const char* name, int flags, int* out) {
    return base->xAccess(base, name, flags, out);
}
int fullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    return base->xFullPathname(base, name, size, out);
}
void* dlOpen(sqlite3_vfs*, const char* name) {
    return base->xDlOpen(base, name);
}
void dlError(sqlite3_vfs*, int size, char* out) {
    base->xDlError(base, size, out);
}
void (*dlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
    return base->xDlSym(base, handle, symbol);
}
void dlClose(sqlite3_vfs*, void* handle) {
    base->xDlClose(base, handle);
}
int randomness(sqlite3_vfs*, int size, char* out) {
    return base->xRandomness(base, size, out);
}
int sleep(sqlite3_vfs*, int micros) {
    return base->xSleep(base, micros);
}
int currentTime(sqlite3_vfs*, double* out) {
    return base->xCurrentTime(base, out);
}
int lastError(sqlite3_vfs*, int size, char* out) {
    return base->xGetLastError ? base->xGetLastError(base, size, out) : 0;
}
int currentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
    return base->xCurrentTimeInt64(base, out);
}

// One registered VFS per cap, alive for the rest of the process as SQLite requires.
struct Registered {
    sqlite3_vfs vfs{};
    std::int64_t cap = 0;
    std::string name;
};

} // namespace

const char* vfsName(std::int64_t cap) {
    static std::mutex mutex;
    static std::map<std::int64_t, std::unique_ptr<Registered>> registered;
    std::lock_guard guard(mutex);
    auto& entry = registered[cap];
    if (!entry) {
        if (!base) {
            base = sqlite3_vfs_find(nullptr);
        }
        entry = std::make_unique<Registered>();
        entry->cap = cap;
        entry->name = "kestrove-bounded-" + std::to_string(cap);
        sqlite3_vfs& vfs = entry->vfs;
        vfs.iVersion = 2;
        vfs.szOsFile = static_cast<int>(sizeof(File)) + base->szOsFile;
        vfs.mxPathname = base->mxPathname;
        vfs.zName = entry->name.c_str();
        vfs.pAppData = &entry->cap;
        vfs.xOpen = open;
        vfs.xDelete = remove;
        vfs.xAccess = access;
        vfs.xFullPathname = fullPathname;
        vfs.xDlOpen = dlOpen;
        vfs.xDlError = dlError;
        vfs.xDlSym = dlSym;
        vfs.xDlClose = dlClose;
        vfs.xRandomness = randomness;
        vfs.xSleep = sleep;
        vfs.xCurrentTime = currentTime;
        vfs.xGetLastError = lastError;
        vfs.xCurrentTimeInt64 = currentTimeInt64;
        sqlite3_vfs_register(&vfs, 0);
    }
    return entry->name.c_str();
}

WorkBudget::WorkBudget(SQLiteStore& db, std::uint64_t steps) : db_(db), left_(steps / kStepsPerTick) {
    sqlite3_progress_handler(db_.handle(), kStepsPerTick, &WorkBudget::tick, this);
}

WorkBudget::~WorkBudget() {
    sqlite3_progress_handler(db_.handle(), 0, nullptr, nullptr);
}

int WorkBudget::tick(void* self) {
    auto* budget = static_cast<WorkBudget*>(self);
    if (budget->left_ == 0) {
        return 1;
    }
    --budget->left_;
    return 0;
}

std::uint64_t stepsForReading(std::uintmax_t databaseBytes) {
    // Reading a history database takes a few steps per row (13 per Chromium visit), well under one
    // per byte of the file: the budget leaves a margin of more than ten times that.
    constexpr std::uint64_t floor = 20'000'000;
    constexpr std::uint64_t perByte = 16;
    const std::uint64_t bytes = std::min<std::uintmax_t>(databaseBytes, std::uint64_t{1} << 40);
    return floor + perByte * bytes;
}

void requireOrdinaryTables(SQLiteStore& db, std::initializer_list<std::string_view> tables) {
    for (std::string_view table : tables) {
        Rows rows;
        try {
            rows = db.query(
                "SELECT type FROM pragma_table_list WHERE schema = 'main' AND name = ? COLLATE NOCASE",
                {std::string(table)});
        } catch (const DBError&) {
            // A file SQLite cannot read at all fails the reading query with SQLite's own words.
            return;
        }
        for (const Row& row : rows) {
            if (row.text("type", "") != "table") {
                throw DBError("not a table: " + std::string(table));
            }
        }
    }
}

} // namespace kestrove::ReadLimits
