// The report from one read of the window's visits. Each visit's host is taken once per distinct URL and
// its local day and time once per visit in code; every per-host, per-day, per-hour and per-page sum is
// filled in the same pass, and the analytics rank those sums in memory. Rows come out in the order the
// statements of the table build give them (groups in ascending key order, NULL first; equal rows as
// SQLite's sorter leaves them), so both builds give the same report. Values this build does not reproduce
// (a BLOB where text belongs, a count that is not an integer) end it with Unusual.

#include "KestroveCore/ArchiveStore.h"
#include "KestroveCore/Domain.h"
#include "KestroveCore/ReportEngineCalendar.h"
#include "KestroveCore/ReportEngineInternal.h"
#include "KestroveCore/Text.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sqlite3.h>
#include <thread>

namespace kestrove::report {

namespace {

using Key = std::optional<std::string>; // a text column's value; none for NULL

// SQLite's BINARY order with NULL first.
bool keyLess(const Key& a, const Key& b) {
    // NULL comes before every text and two NULLs are equal, which keeps this a strict ordering fit
    // for maps and sorts. Texts compare byte by byte as unsigned values, as BINARY does.
    if (!a) {
        return b.has_value();
    }
    return b && *a < *b;
}

std::string labelOf(const Key& key, const char* fallback = "?") {
    return key ? *key : std::string(fallback);
}

// The smallest 32-bit value, so in a map or sort by day the visits without a local day come first,
// where SQLite puts NULL.
constexpr std::int32_t noDay = INT32_MIN;
// Turns Unix milliseconds into Julian milliseconds by addition; dividing the sum by 86400000 gives
// the Julian day. Time 0 becomes 2440587.5.
constexpr std::int64_t julianEpochMillis = 210'866'760'000'000;

// One of these is kept per visit of the window, so texts are replaced by small ids into the tables
// of Window. A visit's index in Window::visits is its window position, which breaks ties between
// equal times. `day` and `minute` keep their "none" values when the time has no local reading.
struct Visit {
    std::int64_t time = 0;     // canonical: UTC milliseconds; otherwise an index into Window::odd
    std::uint32_t url = 0;     // 0 is NULL
    std::uint16_t source = 0;
    std::uint8_t kind = 0;     // timeCanonical, timeOdd or timeNull
    std::int32_t day = noDay;  // local day
    std::int16_t minute = -1;  // local minute of the day
};
constexpr std::uint8_t timeCanonical = 0;
constexpr std::uint8_t timeOdd = 1;
constexpr std::uint8_t timeNull = 2;

struct OddTime {
    std::string text;
    Stamp stamp;
};

// Two different pairs can join to the same key: browser "a/b" with profile "c" and browser "a"
// with profile "b/c" both give "a/b/c". A source id stands for the pair, so figures per source key
// have to merge the ids that share a key.
struct SourceNames {
    Key browser;
    Key profile;
    Key key; // browser/profile, none when either is NULL
};

// Sums for one URL within one source. The two optional counts stay empty while the rows read hold
// NULL there, which later keeps "no value" apart from 0.
struct Page {
    std::int64_t count = 0;
    std::optional<std::int64_t> visitCount; // largest
    std::optional<std::int64_t> typedCount;
};

struct HostSource {
    std::int64_t count = 0;
    std::uint32_t first = 0; // window position of the first visit
};

// Sums keyed by a 64-bit number: entries in the order they first came, found through an open-addressed
// table. Every visit of the window adds to several of these, so they must be cheap.
template <typename V> class FlatMap {
public:
    // A new key starts from a value-initialised V, so counters begin at 0 and can be added to
    // directly.
    V& operator[](std::uint64_t key) { return try_emplace(key).first->second; }
    // Returns the entry and whether it is new. The pointer leads into a vector, so the next
    // insertion into the same map may invalidate it; use it before adding another key.
    std::pair<std::pair<std::uint64_t, V>*, bool> try_emplace(std::uint64_t key) {
        // Keeps at least half of the slots free, so the probe below is sure to reach an empty one.
        // With 64 slots, the 33rd entry doubles the table to 128. The first call also lands here,
        // as the table starts without slots.
        if ((entries_.size() + 1) * 2 > slots_.size()) {
            grow();
        }
        std::size_t at = slotOf(key);
        while (slots_[at] != 0) {
            // A slot holds the entry's index plus one, which leaves 0 to mean free.
            auto& entry = entries_[slots_[at] - 1];
            if (entry.first == key) {
                return {&entry, false};
            }
            // The slot count is a power of two, so the mask wraps the last slot round to the
            // first.
            at = (at + 1) & (slots_.size() - 1);
        }
        entries_.emplace_back(key, V{});
        slots_[at] = static_cast<std::uint32_t>(entries_.size());
        return {&entries_.back(), true};
    }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }

private:
    // The multiplication carries differences in the low bits up to the high ones, and the shift
    // keeps the top bits as the slot. With 64 slots the shift is 58, giving 0 to 63. The initial
    // shift of 64 would be undefined, so grow() has to run before the first lookup.
    std::size_t slotOf(std::uint64_t key) const {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
    }
    void grow() {
        const std::size_t size = std::max<std::size_t>(64, slots_.size() * 2);
        shift_ = 64 - static_cast<int>(__builtin_ctzll(size));
        slots_.assign(size, 0);
        // Slot positions depend on the table's size, so each entry is placed anew. Keys are
        // distinct already and need no comparison, and the entries themselves do not move, which
        // preserves the order of arrival.
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            std::size_t at = slotOf(entries_[i].first);
            while (slots_[at] != 0) {
                at = (at + 1) & (size - 1);
            }
            slots_[at] = static_cast<std::uint32_t>(i + 1);
        }
    }

    std::vector<std::pair<std::uint64_t, V>> entries_;
    std::vector<std::uint32_t> slots_;
    int shift_ = 64;
};

// `high` must fit in 32 bits or its upper part is lost. Readers take it back with a shift by 32
// and the low half with a mask or a cast.
std::uint64_t pack(std::uint64_t high, std::uint32_t low) {
    return (high << 32) | low;
}
// Keeps the bit pattern, so days before 1970 and noDay survive the trip through a packed key: day
// -1 becomes 0xFFFFFFFF and bitsDay() turns it back into -1.
std::uint32_t dayBits(std::int32_t day) {
    return static_cast<std::uint32_t>(day);
}
std::int32_t bitsDay(std::uint32_t bits) {
    return static_cast<std::int32_t>(bits);
}

std::string canonicalText(std::int64_t millis) {
    // Rounds down for negative times too, so that the rest stays between 0 and 86399999. For
    // millis = -1 the day is -1 and the rest 86399999, which reads 23:59:59.999 on the day before
    // the epoch; plain division would give day 0 and a negative time.
    const std::int64_t days = millis >= 0 ? millis / 86'400'000 : -((-millis + 86'399'999) / 86'400'000);
    const std::int64_t rest = millis - days * 86'400'000;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%sT%02lld:%02lld:%02lld.%03lldZ",
                  dayText(static_cast<std::int32_t>(days)).c_str(), static_cast<long long>(rest / 3'600'000),
                  static_cast<long long>(rest / 60'000 % 60), static_cast<long long>(rest / 1000 % 60),
                  static_cast<long long>(rest % 1000));
    return buffer;
}

// Minute 75 reads "01:15". The zero padding lets these texts sort in time order, which the
// day-edge medians rely on.
std::string clockText(std::int16_t minute) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d", minute / 60, minute % 60);
    return buffer;
}

// One statement on the archive's connection through SQLite's own interface: the window's rows are
// too many to make a Row of each.
class Statement {
public:
    Statement(const Build& b, std::string sql) : db_(*b.engine.db), timer_(b.engine.statementTimer), sql_(std::move(sql)) {
        if (sqlite3_prepare_v2(db_.handle(), sql_.c_str(), -1, &statement_, nullptr) != SQLITE_OK) {
            // The destructor does not run for an object whose constructor throws, so the handle is
            // dealt with here. SQLite accepts a null statement in finalize.
            sqlite3_finalize(statement_);
            statement_ = nullptr;
            throw failure();
        }
    }
    ~Statement() { sqlite3_finalize(statement_); }
    // The object owns the prepared statement; a copy would finalize it a second time.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Leaves the timing to the caller (for statements run off the build's thread); run() returns it.
    void untimed() { timed_ = false; }

    // Runs with these values under the connection's lock; `row` returns false to stop early. Returns
    // the seconds it held the lock.
    template <typename Visitor> double run(std::string_view label, const Values& values, Visitor&& row) {
        // The lock is held until the last row has been visited, so a slow visitor keeps other
        // users of the connection waiting. That is why the window is read in slices.
        std::lock_guard guard(db_.lock);
        const auto started = std::chrono::steady_clock::now();
        // Makes the statement ready for another run, also when a visitor threw and left the last
        // one halfway. Clearing the bindings makes parameters without a new value read as NULL.
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
        int index = 1;
        for (const DBValue& value : values) {
            switch (value.kind()) {
            case DBValue::Kind::text: {
                const std::string text = *value.text();
                // SQLITE_TRANSIENT has SQLite copy the bytes at once; `text` is gone at the end of
                // this case, before the statement is stepped.
                sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
                break;
            }
            case DBValue::Kind::integer:
                sqlite3_bind_int64(statement_, index, *value.intValue());
                break;
            case DBValue::Kind::real:
                sqlite3_bind_double(statement_, index, *value.doubleValue());
                break;
            case DBValue::Kind::null:
                sqlite3_bind_null(statement_, index);
                break;
            }
            ++index;
        }
        int rc;
        while ((rc = sqlite3_step(statement_)) == SQLITE_ROW) {
            if (!row(statement_)) {
                // An early stop counts as success, so it must not reach the error branch below.
                rc = SQLITE_DONE;
                break;
            }
        }
        if (rc != SQLITE_DONE) {
            // The message belongs to the connection and a later call can replace it, so it is
            // taken before the reset.
            DBError error = failure();
            sqlite3_reset(statement_);
            throw error;
        }
        // After an early stop the statement is still active; the reset ends its read before the
        // lock is released.
        sqlite3_reset(statement_);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (timer_ && timed_) {
            timer_(label, seconds);
        }
        return seconds;
    }

private:
    DBError failure() const {
        return DBError(text::repairUTF8(sqlite3_errmsg(db_.handle())) + " \u2014 in: " + text::prefixCharacters(sql_, 80));
    }

    SQLiteStore& db_;
    const ReportEngine::StatementTimer& timer_;
    std::string sql_;
    sqlite3_stmt* statement_ = nullptr;
    bool timed_ = true;
};

// A column as text: none for NULL; anything but text is Unusual. Text holding a NUL byte is too.
std::optional<std::string_view> textColumn(sqlite3_stmt* s, int column) {
    switch (sqlite3_column_type(s, column)) {
    case SQLITE_NULL:
        return std::nullopt;
    case SQLITE_TEXT: {
        // The text is fetched before its length, because fetching may convert the value and the
        // byte count must belong to the converted form.
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
        std::string_view text(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(s, column)));
        if (text.find('\0') != std::string_view::npos) {
            throw Unusual();
        }
        return text;
    }
    default:
        throw Unusual();
    }
}

// A real number or a text is not converted but ends the build, so the largest counts and their
// sums stay exact integers.
std::optional<std::int64_t> integerColumn(sqlite3_stmt* s, int column) {
    switch (sqlite3_column_type(s, column)) {
    case SQLITE_NULL:
        return std::nullopt;
    case SQLITE_INTEGER:
        return sqlite3_column_int64(s, column);
    default:
        throw Unusual();
    }
}

// What a label reads: the text as the store's rows give it.
std::string label(std::string_view raw) {
    for (unsigned char c : raw) {
        if (c >= 0x80) {
            return text::repairUTF8(raw);
        }
    }
    return std::string(raw);
}

} // namespace

// Copies one row of readWindow()'s column list: four texts, two counts and the rowid, by position.
// The texts go one after another into `bytes`, and the row keeps offsets rather than pointers
// because `bytes` may move as it grows. Work per row is kept to copying here, as it runs under the
// connection's lock; Window::add() does the rest on another thread.
void Slice::take(sqlite3_stmt* s) {
    SliceRow row;
    for (int c = 0; c < 4; ++c) {
        auto text = textColumn(s, c);
        if (!text) {
            // Bit c marks column c as NULL, which a length of 0 alone could not tell from an empty
            // text. Columns 0 and 2 being NULL gives 1 | 4 = 5.
            row.nulls |= static_cast<std::uint8_t>(1 << c);
            row.offset[c] = row.length[c] = 0;
            continue;
        }
        row.offset[c] = static_cast<std::uint32_t>(bytes.size());
        row.length[c] = static_cast<std::uint32_t>(text->size());
        bytes.append(*text);
    }
    row.visitCount = integerColumn(s, 4);
    row.typedCount = integerColumn(s, 5);
    // Bit 3 (value 8) is the visit time. Together with the rowid this remembers where the slice
    // ended, from which the next one under a cutoff continues.
    if (!(row.nulls & 8)) {
        lastTime.assign(bytes, row.offset[3], row.length[3]);
    }
    lastRow = sqlite3_column_int64(s, 6);
    rows.push_back(row);
}

// Leaves the last time and rowid in place. The rows' vector keeps its memory, so a buffer that
// goes round is not allocated afresh for each slice.
void Slice::clear() {
    bytes.clear();
    rows.clear();
}

// Starts with two empty buffers that travel between the reader thread and the caller, so one slice
// can be read while another is summed and memory stays bounded. run() begins at once on the new
// thread, so whatever it touches must be initialised before thread_.
SliceFeed::SliceFeed(std::function<bool(Slice&)> read, std::function<void()> readerWaits)
    : read_(std::move(read)), readerWaits_(std::move(readerWaits)), free_(2), thread_([this] { run(); }) {}

SliceFeed::~SliceFeed() {
    {
        // The flag changes under the mutex, so the reader cannot test it, miss the notification
        // and then sleep for good. The join then waits for a read in progress, which still uses
        // objects of the caller. This is also the way out when summing a slice throws.
        std::lock_guard guard(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

// Blocks until a slice is ready or the reader has finished. With `handBack` the slice passed in
// goes back to the free buffers first; without that the reader would soon have none and both
// threads would wait. The first call passes false, since the caller's own slice is not one of the
// two buffers.
bool SliceFeed::next(Slice& slice, bool handBack) {
    std::unique_lock guard(mutex_);
    if (handBack) {
        free_.push_back(std::move(slice));
        changed_.notify_all();
    }
    changed_.wait(guard, [&] { return !ready_.empty() || done_; });
    // Ready slices go out before the end or an error is looked at, so what was read ahead of a
    // failure is still delivered, in order. Then the reader's exception is thrown on the caller's
    // thread.
    if (!ready_.empty()) {
        slice = std::move(ready_.front());
        ready_.pop_front();
        return true;
    }
    if (error_) {
        std::rethrow_exception(error_);
    }
    return false;
}

// The reader thread's loop: take a free buffer, fill it with the mutex released, then queue it. An
// exception cannot cross threads by itself, so it is stored for next() to rethrow. However the
// loop ends, done_ is set last, so a waiting caller wakes up.
void SliceFeed::run() {
    for (bool more = true; more;) {
        Slice slice;
        {
            std::unique_lock guard(mutex_);
            if (free_.empty() && !stop_ && readerWaits_) {
                // Runs with the feed's mutex held, at the moment the reader finds both buffers in
                // use.
                readerWaits_();
            }
            changed_.wait(guard, [&] { return !free_.empty() || stop_; });
            if (stop_) {
                break;
            }
            slice = std::move(free_.back());
            free_.pop_back();
        }
        slice.clear();
        std::exception_ptr error;
        try {
            // Reading outside the mutex is what lets the caller hand back and take slices
            // meanwhile. A false result means this slice is the last one, and it is still queued
            // below.
            more = read_(slice);
        } catch (...) {
            error = std::current_exception();
            more = false;
        }
        std::lock_guard guard(mutex_);
        if (error) {
            error_ = error;
        } else {
            // Queued behind any slice not yet taken: with two buffers at most two wait here.
            ready_.push_back(std::move(slice));
        }
        changed_.notify_all();
    }
    std::lock_guard guard(mutex_);
    done_ = true;
    changed_.notify_all();
}

namespace {

// NULL gets a fixed number of its own. It may collide with a text's hash without harm, because the
// map then compares the pairs themselves.
struct OptionalKeyHash {
    std::size_t operator()(const std::pair<Key, Key>& k) const {
        std::size_t h = k.first ? std::hash<std::string>()(*k.first) : 1;
        return h * 31 + (k.second ? std::hash<std::string>()(*k.second) : 7);
    }
};

// The window's visits and their sums.
struct Window {
    // Filled on the build's thread by add(), one row at a time in window order, then completed by
    // rankHosts() and afterwards read by the analytics. Ids are positions in the tables below:
    // urls, urlHost, urlTopic and urlHashes share one numbering, hosts and hostLabels another, so
    // a new URL or host must be added to each table of its group.
    Calendar calendar;
    std::vector<Visit> visits;
    std::vector<OddTime> odd;
    std::unordered_map<std::string, std::uint32_t> oddIndex;

    // A deque leaves its strings in place as it grows, so the reference urlOf() holds to a stored
    // URL stays valid.
    std::deque<std::string> urls{std::string()}; // raw bytes; 0 is NULL
    std::vector<std::uint32_t> urlHost{0};
    std::vector<std::uint32_t> urlTopic{0};
    // URL ids found by hash: a slot holds the hash's high half and id + 1 (0 is free), so a probe
    // touches the URL itself only when the hashes agree.
    std::vector<std::uint64_t> urlSlots = std::vector<std::uint64_t>(1 << 16, 0);
    // The full hashes are kept so that enlarging the slots does not have to hash the URLs again.
    std::vector<std::uint64_t> urlHashes{0};

    std::vector<Key> hosts{Key()}; // 0 is NULL
    std::vector<std::string> hostLabels{"?"};
    std::unordered_map<std::string, std::uint32_t> hostIndex;

    // One entry per pair of browser and profile; position is the source id packed into the keys of
    // the maps below.
    std::vector<SourceNames> sources;
    std::unordered_map<std::pair<Key, Key>, std::uint16_t, OptionalKeyHash> sourceIndex;

    // Topics: 0 is "unclassified"; the others are page tags' categories.
    std::vector<std::string> topics{"unclassified"};
    std::unordered_map<std::string, std::uint32_t> topicIndex;
    std::unordered_map<std::string, std::uint32_t> pageTopic; // URL → topic

    FlatMap<Page> pages;                 // (source, url)
    FlatMap<std::int64_t> cells;         // (source, hour + 1) × day
    FlatMap<std::int64_t> hostDays;      // (host, day)
    FlatMap<HostSource> hostSources;     // (host, source)
    FlatMap<std::int64_t> topicMonths;   // (topic, day's month or none)

    // Hosts with their visits, in SQLite's order of their texts (NULL, when a visit has no host, first).
    std::vector<std::int64_t> hostTotals;
    // Maps a host id to its place in hostsInOrder, so hosts can be compared in text order by
    // comparing two numbers.
    std::vector<std::uint32_t> hostRank;
    std::vector<std::uint32_t> hostsInOrder;

    // A tag without a category counts as no tag, topic 0. A tag that reads "unclassified" itself
    // gets another id here; the topic sums later group by the text and so bring the two together.
    std::uint32_t topicOf(const Key& category) {
        if (!category) {
            return 0;
        }
        auto [found, added] = topicIndex.emplace(*category, static_cast<std::uint32_t>(topics.size()));
        if (added) {
            topics.push_back(*category);
        }
        return found->second;
    }

    // Visits of one day mostly follow each other.
    std::int32_t lastDay = noDay;
    std::uint32_t lastMonth = UINT32_MAX;

    // Rows of one source mostly follow each other.
    std::optional<std::string> lastBrowser;
    std::optional<std::string> lastProfile;
    std::uint16_t lastSource = UINT16_MAX;

    // Skips building two strings and hashing them when a row has the same names as the one before.
    // Two NULLs count as the same, a NULL and an empty text do not.
    std::uint16_t sourceOf(std::optional<std::string_view> browser, std::optional<std::string_view> profile) {
        auto same = [](const std::optional<std::string>& last, std::optional<std::string_view> now) {
            return last ? now && *now == *last : !now;
        };
        if (lastSource != UINT16_MAX && same(lastBrowser, browser) && same(lastProfile, profile)) {
            return lastSource;
        }
        lastBrowser = browser ? std::optional<std::string>(std::string(*browser)) : std::nullopt;
        lastProfile = profile ? std::optional<std::string>(std::string(*profile)) : std::nullopt;
        lastSource = findSource(browser, profile);
        return lastSource;
    }

    std::uint16_t findSource(std::optional<std::string_view> browser, std::optional<std::string_view> profile) {
        std::pair<Key, Key> names{browser ? Key(std::string(*browser)) : Key(), profile ? Key(std::string(*profile)) : Key()};
        auto found = sourceIndex.find(names);
        if (found != sourceIndex.end()) {
            return found->second;
        }
        // Ids end at 65534, so UINT16_MAX stays free to mean "no source yet" in lastSource. More
        // pairs than that end this build.
        if (sources.size() >= 65535) {
            throw Unusual();
        }
        SourceNames source{names.first, names.second, Key()};
        if (names.first && names.second) {
            source.key = *names.first + "/" + *names.second;
        }
        sources.push_back(source);
        return sourceIndex.emplace(std::move(names), static_cast<std::uint16_t>(sources.size() - 1)).first->second;
    }

    // A new host's id is the size of the table before it is added. Id 0 is kept for URLs without a
    // host.
    std::uint32_t hostOfText(const std::optional<std::string>& host) {
        if (!host) {
            return 0;
        }
        auto [found, added] = hostIndex.emplace(*host, static_cast<std::uint32_t>(hosts.size()));
        if (added) {
            hosts.push_back(*host);
            hostLabels.push_back(label(*host));
        }
        return found->second;
    }

    // Gives a URL its id, adding it when new. The host and the topic are worked out once here and
    // then found by id, which is cheaper than doing so per visit. Page tags must have been read
    // before, because a URL's topic is not looked up again.
    std::uint32_t urlOf(std::optional<std::string_view> url) {
        if (!url) {
            return 0;
        }
        const std::uint64_t hash = std::hash<std::string_view>()(*url);
        const std::size_t mask = urlSlots.size() - 1;
        // The low bits of the hash choose the slot, the high half is the tag stored in it. A
        // differing tag rules a URL out without reading its text; an equal one still needs the
        // comparison.
        std::size_t at = static_cast<std::size_t>(hash) & mask;
        const std::uint64_t tag = hash & 0xFFFFFFFF00000000ull;
        while (urlSlots[at] != 0) {
            const auto id = static_cast<std::uint32_t>(urlSlots[at] & 0xFFFFFFFF) - 1;
            if ((urlSlots[at] & 0xFFFFFFFF00000000ull) == tag && urls[id] == *url) {
                return id;
            }
            at = (at + 1) & mask;
        }
        const auto id = static_cast<std::uint32_t>(urls.size());
        const std::string& stored = urls.emplace_back(*url);
        urlHashes.push_back(hash);
        urlHost.push_back(hostOfText(hostOf(stored, calendar)));
        auto topic = pageTopic.find(stored);
        urlTopic.push_back(topic == pageTopic.end() ? 0 : topic->second);
        urlSlots[at] = tag | (id + 1);
        // Holds the table at most half full so that probing ends. With 65536 slots it doubles once
        // there are 32769 ids, the one for NULL included.
        if (urls.size() * 2 > urlSlots.size()) {
            urlSlots.assign(urlSlots.size() * 2, 0);
            // Starts at 1 since NULL is answered before the table is consulted. The URLs are
            // distinct, so only a free slot is sought.
            for (std::uint32_t i = 1; i < urls.size(); ++i) {
                std::size_t slot = static_cast<std::size_t>(urlHashes[i]) & (urlSlots.size() - 1);
                while (urlSlots[slot] != 0) {
                    slot = (slot + 1) & (urlSlots.size() - 1);
                }
                urlSlots[slot] = (urlHashes[i] & 0xFFFFFFFF00000000ull) | (i + 1);
            }
        }
        return id;
    }
    bool urlLess(std::uint32_t a, std::uint32_t b) const { return a == 0 ? b != 0 : b != 0 && urls[a] < urls[b]; }
    std::string urlLabel(std::uint32_t url) const { return url == 0 ? std::string("?") : label(urls[url]); }

    Stamp stampOf(const Visit& v) {
        if (v.kind == timeNull) {
            return {};
        }
        if (v.kind == timeOdd) {
            return odd[static_cast<std::size_t>(v.time)].stamp;
        }
        Stamp s;
        s.readable = true;
        s.julianDay = static_cast<double>(v.time + julianEpochMillis) / 86400000.0;
        return s;
    }

    // Gives none for a NULL time and for a text that could not be read as a time. Unlike `day`, it
    // needs no local reading.
    std::optional<double> julianDay(const Visit& v) const {
        if (v.kind == timeCanonical) {
            return static_cast<double>(v.time + julianEpochMillis) / 86400000.0;
        }
        if (v.kind == timeOdd && odd[static_cast<std::size_t>(v.time)].stamp.readable) {
            return odd[static_cast<std::size_t>(v.time)].stamp.julianDay;
        }
        return std::nullopt;
    }

    // Must not be asked for a NULL time: `time` would then be taken as an index into `odd`.
    // timeLess() handles NULL before it calls this.
    std::string timeText(const Visit& v) const {
        return v.kind == timeCanonical ? canonicalText(v.time) : odd[static_cast<std::size_t>(v.time)].text;
    }

    // The stored times in text order, NULL first.
    bool timeLess(const Visit& a, const Visit& b) const {
        if (a.kind == timeNull || b.kind == timeNull) {
            return a.kind == timeNull && b.kind != timeNull;
        }
        // Two canonical times have the same fixed layout, so comparing the numbers gives the text
        // order without making the texts. Mixed forms need the texts: "2024-01-01 10:00:00" sorts
        // before "2024-01-01T09:00:00.000Z", because a space comes before T, although it is the
        // later time.
        if (a.kind == timeCanonical && b.kind == timeCanonical) {
            return a.time < b.time;
        }
        return timeText(a) < timeText(b);
    }

    // Takes one row into every sum in a single pass, so the analytics read totals instead of the
    // visits wherever they can. The order of calls matters: rows must arrive in window order,
    // since positions decide between equal times and which browser a host was first seen in.
    void add(const SliceRow& row, const std::string& bytes) {
        auto column = [&](int c) -> std::optional<std::string_view> {
            if (row.nulls & (1 << c)) {
                return std::nullopt;
            }
            return std::string_view(bytes).substr(row.offset[c], row.length[c]);
        };
        Visit v;
        v.source = sourceOf(column(0), column(1));
        v.url = urlOf(column(2));
        if (auto time = column(3)) {
            // A canonical time is kept as a number and its text can be rebuilt by canonicalText().
            // Other forms keep their exact text in `odd`, where equal texts share one entry and
            // are interpreted once.
            if (auto millis = Calendar::canonicalMillis(*time)) {
                Stamp stamp = calendar.fromMillis(*millis);
                v.kind = timeCanonical;
                v.time = *millis;
                if (stamp.local) {
                    v.day = stamp.day;
                    v.minute = stamp.minute;
                }
            } else {
                auto [found, added] = oddIndex.emplace(std::string(*time), static_cast<std::uint32_t>(odd.size()));
                if (added) {
                    odd.push_back({std::string(*time), calendar.stamp(*time)});
                }
                const Stamp& stamp = odd[found->second].stamp;
                v.kind = timeOdd;
                v.time = found->second;
                if (stamp.local) {
                    v.day = stamp.day;
                    v.minute = stamp.minute;
                }
            }
        } else {
            v.kind = timeNull;
        }
        const auto visitCount = row.visitCount;
        const auto typedCount = row.typedCount;
        // The index this visit gets when it is pushed at the end; it has to be read before that.
        const auto position = static_cast<std::uint32_t>(visits.size());

        Page& page = pages[pack(v.source, v.url)];
        page.count += 1;
        // Keeps the largest value seen and ignores NULL, as MAX does. A first value is taken
        // whatever its size, so 0 is told apart from none.
        if (visitCount && (!page.visitCount || *visitCount > *page.visitCount)) {
            page.visitCount = visitCount;
        }
        if (typedCount && (!page.typedCount || *typedCount > *page.typedCount)) {
            page.typedCount = typedCount;
        }
        // Hour plus one, so that 0 can stand for no time: minute 135 is hour 2 and is stored as 3,
        // minute 1439 as 24. It fits the eight bits below the source id.
        const std::uint32_t hour = v.minute < 0 ? 0 : static_cast<std::uint32_t>(v.minute / 60 + 1);
        cells[pack(static_cast<std::uint64_t>(v.source) << 8 | hour, dayBits(v.day))] += 1;
        const std::uint32_t host = urlHost[v.url];
        hostDays[pack(host, dayBits(v.day))] += 1;
        auto [hostSource, added] = hostSources.try_emplace(pack(host, v.source));
        if (added) {
            hostSource->second.first = position;
        }
        hostSource->second.count += 1;
        // Works out the month again only when the day changes from one visit to the next.
        if (v.day != lastDay) {
            lastDay = v.day;
            lastMonth = v.day == noDay ? UINT32_MAX : static_cast<std::uint32_t>(monthKey(v.day));
        }
        topicMonths[pack(urlTopic[v.url], lastMonth)] += 1;
        visits.push_back(v);
    }

    // Runs once, after the last row and before the analytics. It adds up each host over its
    // sources and sorts the hosts that have visits; id 0 takes part only if some visit has no
    // host. Ids follow the order of arrival, so anything that must come out by host name goes
    // through these tables.
    void rankHosts() {
        hostTotals.assign(hosts.size(), 0);
        for (const auto& [key, hs] : hostSources) {
            hostTotals[key >> 32] += hs.count;
        }
        for (std::uint32_t i = 0; i < hosts.size(); ++i) {
            if (hostTotals[i] > 0) {
                hostsInOrder.push_back(i);
            }
        }
        std::sort(hostsInOrder.begin(), hostsInOrder.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return keyLess(hosts[a], hosts[b]); });
        hostRank.assign(hosts.size(), UINT32_MAX);
        for (std::uint32_t i = 0; i < hostsInOrder.size(); ++i) {
            hostRank[hostsInOrder[i]] = i;
        }
    }
};

// Groups keyed by a text and NULL, in SQLite's order.
template <typename V> using KeyMap = std::map<Key, V, decltype(&keyLess)>;
// The comparator is a function pointer, so a default-constructed KeyMap would hold a null one and
// crash at its first comparison. Create these maps here; nested ones are handed in through
// try_emplace() for the same reason, as operator[] would default-construct them.
template <typename V> KeyMap<V> keyMap() {
    return KeyMap<V>(&keyLess);
}

// Days (noDay is NULL) and hours (-1) in ascending order with NULL first: the integers as they are.
struct CellKey {
    std::uint16_t source;
    int hour; // -1 for none
    std::int32_t day;
};
CellKey unpackCell(std::uint64_t key) {
    // Undoes the packing in add(): the source lies from bit 40 up, the stored hour in bits 32 to
    // 39 and the day in the low 32. A stored hour of 3 gives back 2, and 0 gives -1.
    return {static_cast<std::uint16_t>(key >> 40), static_cast<int>((key >> 32) & 0xFF) - 1, bitsDay(static_cast<std::uint32_t>(key))};
}

std::string dayLabel(std::int32_t day) {
    return day == noDay ? std::string() : dayText(day);
}
// The month of a day as an orderable number; NULL first.
std::int64_t monthOrder(std::int32_t day) {
    return day == noDay ? INT64_MIN : monthKey(day);
}
// The order is itself a day number, the one weekOf() gives for the week, which is why weekLabel()
// can print it as a date. A day without a week is grouped with NULL.
std::int64_t weekOrder(std::int32_t day) {
    if (day == noDay) {
        return INT64_MIN;
    }
    auto week = weekOf(day);
    return week ? *week : INT64_MIN;
}
std::string weekLabel(std::int64_t order) {
    return order == INT64_MIN ? std::string() : dayText(static_cast<std::int32_t>(order));
}
std::string monthLabelOf(std::int64_t order) {
    if (order == INT64_MIN) {
        return {};
    }
    char buffer[64];
    // A month's order is year times 12 plus the month counted from 0. For 24291 the year is 2024
    // and 24291 - 24288 + 1 = 4, so the label is "2024-04". Rounding down keeps the month between
    // 1 and 12 for negative orders too.
    const std::int64_t year = order >= 0 ? order / 12 : -((-order + 11) / 12);
    std::snprintf(buffer, sizeof buffer, "%04lld-%02lld", static_cast<long long>(year),
                  static_cast<long long>(order - year * 12 + 1));
    return buffer;
}

// Orders descending by a count whose NULL is smaller than every number, keeping equal rows in order.
bool countGreater(const std::optional<std::int64_t>& a, const std::optional<std::int64_t>& b) {
    // Nothing is greater than itself, also for two NULLs, as a sort requires. Equal counts are
    // left to the stable sorts that use this.
    if (!b) {
        return a.has_value();
    }
    return a && *a > *b;
}

// A statement's rows ordered by a count, largest first, as SQLite's sorter gives the groups of the
// same statement: equal counts in the reverse of the groups' order.
template <typename T, typename Count> void sortDescending(std::vector<T>& rows, Count count) {
    // Expects rows in ascending group order. With a:2, b:5, c:2 the reversal gives c, b, a, and
    // the stable sort then b, c, a. Sorting without the reversal would put a before c and change
    // which rows survive a limit.
    std::reverse(rows.begin(), rows.end());
    std::stable_sort(rows.begin(), rows.end(), [&](const T& a, const T& c) { return count(a) > count(c); });
}

// MARK: the analytics

void windowVolumes(Build& b, Window& w) {
    auto& r = b.report;
    r.totalVisits = static_cast<std::int64_t>(w.visits.size());
    // Less one for the entry that stands for NULL, which exists even when no visit lacks a URL;
    // the hosts below are counted the same way.
    r.uniqueURLs = static_cast<std::int64_t>(w.urls.size() - 1);
    r.uniqueDomains = static_cast<std::int64_t>(w.hosts.size() - 1);

    // sources: per source key, visits and the first and last stored time (text order).
    struct SourceTotals {
        std::int64_t count = 0;
        std::optional<std::uint32_t> first;
        std::optional<std::uint32_t> last;
    };
    // Per source, then per source key: the earliest and latest time, the first visit among equals.
    std::vector<SourceTotals> perSource(w.sources.size());
    for (std::uint32_t i = 0; i < w.visits.size(); ++i) {
        const Visit& v = w.visits[i];
        SourceTotals& t = perSource[v.source];
        t.count += 1;
        if (v.kind == timeNull) {
            continue;
        }
        // Replaces on a strict difference, here and for the last time, so among equal times the
        // visit that came first in the window stays.
        if (!t.first || w.timeLess(v, w.visits[*t.first])) {
            t.first = i;
        }
        if (!t.last || w.timeLess(w.visits[*t.last], v)) {
            t.last = i;
        }
    }
    // Merges the ids that share a source key. The two comparisons below fall back on the window
    // position when times are equal, which gives the result one scan over the visits of that key
    // would have given.
    auto perKey = keyMap<SourceTotals>();
    for (std::size_t source = 0; source < w.sources.size(); ++source) {
        const SourceTotals& s = perSource[source];
        SourceTotals& t = perKey[w.sources[source].key];
        t.count += s.count;
        auto before = [&](std::uint32_t a, std::uint32_t c) {
            return w.timeLess(w.visits[a], w.visits[c]) || (!w.timeLess(w.visits[c], w.visits[a]) && a < c);
        };
        if (s.first && (!t.first || before(*s.first, *t.first))) {
            t.first = s.first;
        }
        auto after = [&](std::uint32_t a, std::uint32_t c) {
            return w.timeLess(w.visits[c], w.visits[a]) || (!w.timeLess(w.visits[a], w.visits[c]) && a < c);
        };
        if (s.last && (!t.last || after(*s.last, *t.last))) {
            t.last = s.last;
        }
    }
    {
        std::vector<std::pair<const Key*, const SourceTotals*>> rows;
        for (const auto& [key, t] : perKey) {
            rows.emplace_back(&key, &t);
        }
        sortDescending(rows, [](const auto& row) { return row.second->count; });
        for (const auto& [key, t] : rows) {
            auto day = [&](const std::optional<std::uint32_t>& at) {
                return at ? dayLabel(w.visits[*at].day) : std::string();
            };
            r.sources.push_back({labelOf(*key), t->count, day(t->first), day(t->last)});
        }
    }

    // Sums per hour cell, then by the groupings the analytics use.
    struct Cell {
        CellKey key;
        std::int64_t count;
    };
    std::vector<Cell> cells;
    // The unpacked cells are walked several times below, so the keys are taken apart once.
    cells.reserve(w.cells.size());
    for (const auto& [key, count] : w.cells) {
        cells.push_back({unpackCell(key), count});
    }

    // monthlyShare: months ascending, each month's browsers by count descending (equal counts by name).
    {
        std::map<std::int64_t, KeyMap<std::int64_t>> months;
        for (const Cell& c : cells) {
            auto [month, added] = months.try_emplace(monthOrder(c.key.day), keyMap<std::int64_t>());
            month->second[w.sources[c.key.source].browser] += c.count;
        }
        for (const auto& [month, browsers] : months) {
            std::vector<std::pair<std::string, std::int64_t>> pairs;
            std::int64_t total = 0;
            for (const auto& [browser, count] : browsers) {
                pairs.emplace_back(labelOf(browser), count);
                total += count;
            }
            // Browsers with equal counts come out in descending name order, through the reversal
            // in sortDescending().
            sortDescending(pairs, [](const auto& pair) { return pair.second; });
            std::string pieces;
            for (const auto& [browser, count] : pairs) {
                if (!pieces.empty()) {
                    pieces += " \u00b7 ";
                }
                // The total is at least 1, as a month exists here only through a cell with visits.
                // Of 3 visits, 2 in one browser give 66.67 before truncation, so the printed
                // shares may add up to less than 100.
                double share = static_cast<double>(count) / static_cast<double>(total) * 100;
                pieces += browser + " " + std::to_string(truncated(share)) + "%";
            }
            r.monthlyShare.push_back(monthLabelOf(month) + "  " + std::to_string(total) + "  " + pieces);
        }
    }

    // The host list, hosts ascending.
    for (std::uint32_t host : w.hostsInOrder) {
        b.hostList.emplace_back(w.hostLabels[host], w.hostTotals[host]);
    }
    hostRankings(b);

    // topPerBrowser: per source key, its five leading hosts (equal counts by host). Sources whose
    // browser or profile is NULL share one entry without hosts: they have no key to look them up by.
    {
        // Keyed by host rank rather than id, so the inner map runs through the hosts in text
        // order. The stable sort below then leaves equal counts in that order, unlike
        // sortDescending().
        auto perSource = keyMap<std::map<std::uint32_t, std::int64_t>>(); // host rank → count
        for (const auto& [key, hs] : w.hostSources) {
            perSource[w.sources[key & 0xFFFFFFFF].key][w.hostRank[key >> 32]] += hs.count;
        }
        for (const auto& [key, byRank] : perSource) {
            if (!key) {
                r.topPerBrowser.push_back({"", 0, ""});
                continue;
            }
            std::vector<std::pair<std::uint32_t, std::int64_t>> list(byRank.begin(), byRank.end());
            std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& c) { return a.second > c.second; });
            std::string joined;
            for (std::size_t i = 0; i < list.size() && i < 5; ++i) {
                if (!joined.empty()) {
                    joined += ", ";
                }
                joined += w.hostLabels[w.hostsInOrder[list[i].first]] + " (" + std::to_string(list[i].second) + ")";
            }
            r.topPerBrowser.push_back({labelOf(key, ""), 0, joined});
        }
    }

    // personalities
    {
        // Distinct URLs per source key; sources whose names join to one key share theirs.
        std::vector<std::vector<std::uint32_t>> urlsOfSource(w.sources.size());
        for (const auto& [key, page] : w.pages) {
            // A page without a URL is left out, as a distinct count ignores NULL.
            if ((key & 0xFFFFFFFF) != 0) {
                urlsOfSource[key >> 32].push_back(static_cast<std::uint32_t>(key & 0xFFFFFFFF));
            }
        }
        auto urlsPerKey = keyMap<std::vector<std::uint32_t>>();
        for (std::size_t source = 0; source < w.sources.size(); ++source) {
            auto& list = urlsPerKey[w.sources[source].key];
            list.insert(list.end(), urlsOfSource[source].begin(), urlsOfSource[source].end());
        }
        for (auto& [key, list] : urlsPerKey) {
            // Within one source a URL occurs once already; duplicates arise when several sources
            // share a key. Sorting first is needed because unique() removes neighbours only.
            std::sort(list.begin(), list.end());
            list.erase(std::unique(list.begin(), list.end()), list.end());
        }
        struct Shares {
            std::int64_t count = 0;
            std::int64_t weekend = 0;
            std::int64_t evening = 0;
        };
        auto perKey2 = keyMap<Shares>();
        for (const Cell& c : cells) {
            Shares& s = perKey2[w.sources[c.key.source].key];
            s.count += c.count;
            // Weekday 0 is Sunday and 6 Saturday, as in weekdayNames. A visit without a local day
            // still counts in the total, so it lowers the share instead of vanishing.
            if (c.key.day != noDay && (weekdayOf(c.key.day) == 0 || weekdayOf(c.key.day) == 6)) {
                s.weekend += c.count;
            }
            if (c.key.hour >= 18 && c.key.hour <= 23) {
                s.evening += c.count;
            }
        }
        std::vector<std::pair<const Key*, const Shares*>> rows;
        for (const auto& [key, s] : perKey2) {
            rows.emplace_back(&key, &s);
        }
        sortDescending(rows, [](const auto& row) { return row.second->count; });
        for (const auto& [key, s] : rows) {
            auto urls = urlsPerKey.find(*key);
            const double we = w.calendar.round1(100.0 * static_cast<double>(s->weekend) / static_cast<double>(s->count));
            const double ev = w.calendar.round1(100.0 * static_cast<double>(s->evening) / static_cast<double>(s->count));
            r.personalities.push_back({labelOf(*key), s->count,
                                       std::to_string(urls == urlsPerKey.end() ? 0 : urls->second.size()) +
                                           " urls \u00b7 " + shortestDecimal(we) + "% wknd \u00b7 " +
                                           shortestDecimal(ev) + "% eve"});
        }
    }
}

// Fills the figures by hour, weekday and day from the cells, then those that need pages or single
// visits. r.dailySeries, written near the end, is read later by concentrationAndDays() and the
// habitual hosts, so this has to run before windowGrowthAndTrends() and windowDayEdgesAndRhythm().
void windowTimeAndHabits(Build& b, Window& w) {
    auto& r = b.report;
    static const char* const weekdayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

    std::map<int, std::int64_t> hours;
    std::map<int, std::int64_t> weekdays;
    std::map<std::int32_t, std::int64_t> days; // noDay sorts first
    std::map<std::int32_t, KeyMap<std::int64_t>> dayBrowsers;
    for (const auto& [key, count] : w.cells) {
        const CellKey c = unpackCell(key);
        if (c.hour >= 0) {
            hours[c.hour] += count;
        }
        if (c.day != noDay) {
            weekdays[weekdayOf(c.day)] += count;
        }
        days[c.day] += count;
        auto [entry, added] = dayBrowsers.try_emplace(c.day, keyMap<std::int64_t>());
        entry->second[w.sources[c.source].browser] += count;
        if (c.day != noDay && c.hour >= 0) {
            // Seven rows of 24 hours from Sunday on: Tuesday 13:00 is 2 * 24 + 13 = 61, and the
            // index stays within 0 to 167.
            r.heatmap[static_cast<std::size_t>(weekdayOf(c.day) * 24 + c.hour)] += count;
        }
    }
    for (const auto& [hour, count] : hours) {
        char text[32];
        std::snprintf(text, sizeof text, "%02d:00", hour);
        r.hourly.push_back({text, count, ""});
    }
    for (const auto& [day, count] : weekdays) {
        r.weekday.push_back({weekdayNames[day], count, ""});
    }
    {
        // Keeps the last 30 days that have visits, not 30 calendar days: with 45 groups the first
        // 15 are skipped. The group without a day sorts first and is therefore dropped first.
        std::size_t skip = days.size() > 30 ? days.size() - 30 : 0;
        for (const auto& [day, count] : days) {
            if (skip > 0) {
                --skip;
                continue;
            }
            r.daily.push_back({dayLabel(day), count, ""});
        }
    }

    // habit: hosts (NULL among them) by their visits.
    {
        const std::vector<std::int64_t>& totals = w.hostTotals;
        const struct {
            const char* label;
            std::int64_t from;
            std::int64_t to;
        } buckets[] = {{"visited once", 1, 1}, {"2-5 times", 2, 5}, {"6-20 times", 6, 20}, {"20+ times", 21, INT64_MAX}};
        for (const auto& bucket : buckets) {
            std::int64_t n = 0;
            for (std::int64_t t : totals) {
                n += t >= bucket.from && t <= bucket.to;
            }
            r.habit.push_back({bucket.label, n, ""});
        }
    }

    // revisited: URLs ascending over the whole archive, descending for a window read by time.
    {
        // A URL can have a page in several sources; the largest count among them is used, not
        // their sum.
        std::vector<std::optional<std::int64_t>> largest(w.urls.size());
        std::vector<bool> seen(w.urls.size(), false);
        for (const auto& [key, page] : w.pages) {
            const auto url = static_cast<std::uint32_t>(key & 0xFFFFFFFF);
            // Marks the ids that occur in the window. Id 0 exists in any case but must be listed
            // only if a visit really has no URL.
            seen[url] = true;
            if (page.visitCount && (!largest[url] || *page.visitCount > *largest[url])) {
                largest[url] = page.visitCount;
            }
        }
        std::vector<std::uint32_t> urls;
        for (std::uint32_t u = 0; u < w.urls.size(); ++u) {
            if (seen[u]) {
                urls.push_back(u);
            }
        }
        std::sort(urls.begin(), urls.end(), [&](std::uint32_t a, std::uint32_t c) { return w.urlLess(a, c); });
        // Decides which of several equally counted URLs come first, and so which make the list of
        // 15: the stable sort that follows keeps the order set here.
        if (b.filters.cutoff) {
            std::reverse(urls.begin(), urls.end());
        }
        std::stable_sort(urls.begin(), urls.end(), [&](std::uint32_t a, std::uint32_t c) { return countGreater(largest[a], largest[c]); });
        for (std::size_t i = 0; i < urls.size() && i < 15; ++i) {
            r.revisited.push_back({w.urlLabel(urls[i]), largest[urls[i]].value_or(0), ""});
        }
    }

    // typedShare: per source key, the largest counts of each page summed.
    {
        // The sums stay empty until a value is added, because a sum over nothing but NULL is NULL,
        // not 0, and sorts after 0.
        struct Sums {
            std::optional<std::int64_t> visits;
            std::optional<std::int64_t> typed;
        };
        std::vector<Sums> perSource(w.sources.size());
        for (const auto& [key, page] : w.pages) {
            Sums& s = perSource[key >> 32];
            if (page.visitCount) {
                s.visits = s.visits.value_or(0) + *page.visitCount;
            }
            if (page.typedCount) {
                s.typed = s.typed.value_or(0) + *page.typedCount;
            }
        }
        auto perKey = keyMap<Sums>();
        for (std::size_t source = 0; source < w.sources.size(); ++source) {
            const Sums& part = perSource[source];
            Sums& s = perKey[w.sources[source].key];
            if (part.visits) {
                s.visits = s.visits.value_or(0) + *part.visits;
            }
            if (part.typed) {
                s.typed = s.typed.value_or(0) + *part.typed;
            }
        }
        std::vector<std::pair<const Key*, const Sums*>> rows;
        for (const auto& [key, s] : perKey) {
            rows.emplace_back(&key, &s);
        }
        // The same reversal and stable sort as sortDescending(), written out because these counts
        // can be NULL and need countGreater().
        std::reverse(rows.begin(), rows.end());
        std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& c) { return countGreater(a.second->visits, c.second->visits); });
        for (const auto& [key, s] : rows) {
            const double visits = s->visits ? static_cast<double>(*s->visits) : 0;
            const double typed = s->typed ? static_cast<double>(*s->typed) : 0;
            char extra[64];
            // Guards the division when there are no counted visits. With 3 typed out of 12 the
            // text is "25.0% typed".
            std::snprintf(extra, sizeof extra, "%.1f%% typed", visits > 0 ? typed / visits * 100 : 0.0);
            r.typedShare.push_back({labelOf(*key), truncated(visits), extra});
        }
    }

    // Sessions: visits by source key and time (NULL first); equal ones in window order.
    {
        // Gives the source keys consecutive ranks in text order, NULL first, so the sort below
        // compares small numbers instead of strings. Sources with the same key get the same rank
        // and their visits are interleaved by time.
        auto keys = keyMap<std::uint16_t>();
        for (const auto& source : w.sources) {
            keys.emplace(source.key, 0);
        }
        std::uint16_t next = 0;
        for (auto& [key, rank] : keys) {
            rank = next++;
        }
        std::vector<std::uint16_t> sourceRank(w.sources.size());
        for (std::size_t i = 0; i < w.sources.size(); ++i) {
            sourceRank[i] = keys.find(w.sources[i].key)->second;
        }
        // A readable time as SQLite's whole Julian milliseconds, from which its julianday() is exact.
        struct Entry {
            std::int64_t julianMillis; // INT64_MIN when the time is unreadable
            std::uint32_t position;
            std::uint16_t rank;
            bool hasJd() const { return julianMillis != INT64_MIN; }
            double jd() const { return static_cast<double>(julianMillis) / 86400000.0; }
        };
        std::vector<Entry> order;
        order.reserve(w.visits.size());
        for (std::uint32_t i = 0; i < w.visits.size(); ++i) {
            const Visit& v = w.visits[i];
            std::int64_t key = INT64_MIN;
            if (v.kind == timeCanonical) {
                key = v.time + julianEpochMillis;
            } else if (auto jd = w.julianDay(v)) {
                key = std::llround(*jd * 86400000.0);
            }
            order.push_back({key, i, sourceRank[v.source]});
        }
        // The position makes the order complete, so the plain sort gives one definite result.
        // Unreadable times sort first within their source and so join its first session.
        std::sort(order.begin(), order.end(), [](const Entry& a, const Entry& c) {
            if (a.rank != c.rank) {
                return a.rank < c.rank;
            }
            if (a.julianMillis != c.julianMillis) {
                return a.julianMillis < c.julianMillis;
            }
            return a.position < c.position;
        });
        std::vector<SessionRow> sessions;
        // For each host the number of the last session it was counted in. Comparing that with the
        // current number finds repeats without clearing a set at every new session.
        std::vector<std::uint32_t> seenIn(w.hosts.size(), UINT32_MAX);
        struct Open {
            std::uint16_t rank;
            std::string source;
            std::int64_t visits = 0;
            std::int64_t hosts = 0;
            std::optional<double> first;
            std::optional<double> last;
        };
        std::optional<Open> open;
        bool hasPrevious = false;
        double previous = 0;
        auto close = [&] {
            if (!open) {
                return;
            }
            // Converts days to seconds. A session of visits without a readable time has no first
            // or last and lasts 0.
            double span = open->first && open->last ? (*open->last - *open->first) * 86400 : 0;
            sessions.push_back({open->source, open->visits, open->hosts, span, open->first});
            open.reset();
        };
        for (const Entry& e : order) {
            const Visit& v = w.visits[e.position];
            // A session ends when the source changes or more than 1800 seconds pass between
            // neighbouring readable times. Visits at 10:00, 10:20 and 11:05 make two sessions,
            // split at the gap of 45 minutes.
            if (!open || open->rank != e.rank) {
                close();
                open.emplace();
                open->rank = e.rank;
                open->source = labelOf(w.sources[v.source].key);
                hasPrevious = false;
            } else if (e.hasJd() && hasPrevious && e.jd() - previous > 1800.0 / 86400) {
                // Copied first, because close() empties `open`.
                const std::string source = open->source;
                close();
                open.emplace();
                open->rank = e.rank;
                open->source = source;
            }
            open->visits += 1;
            const std::uint32_t host = w.urlHost[v.url];
            // Finished sessions are already in the vector, so its size is the number of the open
            // one.
            const auto session = static_cast<std::uint32_t>(sessions.size());
            if (host != 0 && seenIn[host] != session) {
                seenIn[host] = session;
                open->hosts += 1;
            }
            if (e.hasJd()) {
                open->first = open->first ? std::min(*open->first, e.jd()) : e.jd();
                open->last = open->last ? std::max(*open->last, e.jd()) : e.jd();
            }
            hasPrevious = e.hasJd();
            previous = e.hasJd() ? e.jd() : 0;
        }
        // The last session has no following visit to end it.
        close();
        sessionFields(b, std::move(sessions));
    }

    attentionAndSearches(b);

    for (const auto& [day, browsers] : dayBrowsers) {
        for (const auto& [browser, count] : browsers) {
            r.dailySeries.push_back({dayLabel(day), labelOf(browser), count});
        }
    }

    focusDaily(b);
}

// Each host's first week over the whole archive, for the hosts of a window that is not the whole
// archive. The index on (host, time) lists a host's visits in text order of their times; in the
// archive's own form that is time order, so only the visits within two days of the first readable
// one can fall into an earlier local week. Times in other forms can sort anywhere: they are read
// apart, through the index that holds only them.
std::vector<std::optional<std::int64_t>> firstWeeks(Build& b, Window& w) {
    // Indexed by host id; an entry stays empty for a host without a visit that falls in a week.
    std::vector<std::optional<std::int64_t>> first(w.hosts.size());
    // Lowers the host's first week if this time falls in an earlier one, and returns the stamp so
    // the caller can also learn whether the time was readable.
    auto fold = [&](std::uint32_t host, std::string_view time) {
        Stamp stamp = w.calendar.stamp(time);
        if (!stamp.local) {
            return stamp;
        }
        if (auto week = weekOf(stamp.day)) {
            if (!first[host] || *week < *first[host]) {
                first[host] = *week;
            }
        }
        return stamp;
    };
    Statement odd(b, "SELECT " + host() + ", visit_time_utc FROM visits WHERE " + std::string(kOddTimeCondition));
    odd.run("noveltyWeekly", {}, [&](sqlite3_stmt* s) {
        auto h = textColumn(s, 0);
        if (sqlite3_column_type(s, 1) != SQLITE_TEXT) {
            throw Unusual();
        }
        auto time = textColumn(s, 1);
        if (h) {
            // The statement covers the whole archive, so hosts that do not occur in the window are
            // passed over.
            auto found = w.hostIndex.find(std::string(*h));
            if (found != w.hostIndex.end()) {
                fold(found->second, *time);
            }
        }
        return true;
    });
    // Prepared once and run again per host with a new binding. It begins at id 1, as a visit
    // without a host has no first week.
    Statement byHost(b, "SELECT visit_time_utc FROM visits WHERE " + host() +
                            " = ?1 AND visit_time_utc IS NOT NULL ORDER BY visit_time_utc");
    for (std::uint32_t host = 1; host < w.hosts.size(); ++host) {
        std::optional<std::string> bound;
        byHost.run("noveltyWeekly", {*w.hosts[host]}, [&](sqlite3_stmt* s) {
            if (sqlite3_column_type(s, 0) != SQLITE_TEXT) {
                return true; // read with the other forms
            }
            auto time = textColumn(s, 0);
            if (bound && *time >= *bound) {
                return false;
            }
            Stamp stamp = fold(host, *time);
            if (!bound && stamp.readable) {
                // Set once, from the first readable time. If that is 2024-03-10T08:00:00.000Z,
                // reading stops at the first text not below 2024-03-12T08:00:00.000Z. The
                // comparison is between texts, so the bound must be written in the canonical form.
                const auto millis = static_cast<std::int64_t>(stamp.julianDay * 86400000.0) - julianEpochMillis +
                                    2 * 86'400'000LL;
                bound = canonicalText(millis);
                if (!Calendar::canonicalMillis(*bound)) {
                    bound = std::string(1, '\x7f'); // beyond the years in that form: read them all
                }
            }
            return true;
        });
    }
    return first;
}

void windowGrowthAndTrends(Build& b, Window& w) {
    auto& r = b.report;

    // Per host and day, then what each analytic groups by.
    std::vector<std::optional<std::int32_t>> firstDay(w.hosts.size());
    for (const auto& [key, count] : w.hostDays) {
        const auto host = static_cast<std::uint32_t>(key >> 32);
        const std::int32_t day = bitsDay(static_cast<std::uint32_t>(key));
        if (day != noDay && (!firstDay[host] || day < *firstDay[host])) {
            firstDay[host] = day;
        }
    }

    // The groups are months, as the key and the label show, and the map hands them over in
    // ascending order, which the running total below depends on.
    std::map<std::int64_t, std::int64_t> newHosts;
    for (std::uint32_t host : w.hostsInOrder) {
        newHosts[firstDay[host] ? monthOrder(*firstDay[host]) : INT64_MIN] += 1;
    }
    for (const auto& [month, count] : newHosts) {
        r.newDomainsPerWeek.push_back({monthLabelOf(month), count, ""});
    }
    std::int64_t running = 0;
    for (const auto& entry : r.newDomainsPerWeek) {
        running += entry.value;
        r.cumulativeDomains.push_back({entry.label, running, ""});
    }

    // Follows r.topDomains, so the rankings must have been made. A label that equals no host's
    // stored text still gets its entry, with an empty list of months.
    for (std::size_t i = 0; i < r.topDomains.size() && i < 6; ++i) {
        ReportEngine::DomainMonthly trend{r.topDomains[i].label, {}};
        auto found = w.hostIndex.find(trend.domain);
        if (found != w.hostIndex.end()) {
            std::map<std::int64_t, std::int64_t> months;
            for (const auto& [key, count] : w.hostDays) {
                if ((key >> 32) == found->second) {
                    months[monthOrder(bitsDay(static_cast<std::uint32_t>(key)))] += count;
                }
            }
            for (const auto& [month, count] : months) {
                trend.monthly.push_back({monthLabelOf(month), count, ""});
            }
        }
        r.domainTrends.push_back(std::move(trend));
    }

    // Per source key, hours and weekdays; a source's list appears with its first readable slot.
    {
        // Hours and weekdays are kept apart because a source may have one without the other. The
        // sums are per key already, so the slots below are assigned rather than added to.
        auto hours = keyMap<std::map<int, std::int64_t>>();
        auto weekdays = keyMap<std::map<int, std::int64_t>>();
        for (const auto& [key, count] : w.cells) {
            const CellKey c = unpackCell(key);
            const Key& source = w.sources[c.source].key;
            if (c.hour >= 0) {
                hours[source][c.hour] += count;
            }
            if (c.day != noDay) {
                weekdays[source][weekdayOf(c.day)] += count;
            }
        }
        std::map<std::string, std::vector<std::int64_t>> byLabel;
        for (const auto& [source, slots] : hours) {
            auto [entry, added] = byLabel.try_emplace(labelOf(source));
            if (added) {
                entry->second.assign(24, 0);
            }
            for (const auto& [hour, count] : slots) {
                entry->second[static_cast<std::size_t>(hour)] = count;
            }
        }
        for (auto& [source, counts] : byLabel) {
            r.profileHours.push_back({source, std::move(counts)});
        }
        std::map<std::string, std::vector<std::int64_t>> daysByLabel;
        for (const auto& [source, slots] : weekdays) {
            auto [entry, added] = daysByLabel.try_emplace(labelOf(source));
            if (added) {
                entry->second.assign(7, 0);
            }
            for (const auto& [day, count] : slots) {
                entry->second[static_cast<std::size_t>(day)] = count;
            }
        }
        std::map<std::int32_t, std::int64_t> perDay;
        for (const auto& [key, count] : w.cells) {
            perDay[unpackCell(key).day] += count;
        }
        std::vector<std::pair<std::int32_t, std::int64_t>> busiest(perDay.begin(), perDay.end());
        // Days with equal totals come out latest first. Visits without a day form a group too and
        // can appear here with an empty label.
        sortDescending(busiest, [](const auto& day) { return day.second; });
        for (std::size_t i = 0; i < busiest.size() && i < 10; ++i) {
            r.busiestDays.push_back({dayLabel(busiest[i].first), busiest[i].second, ""});
        }
        for (auto& [source, counts] : daysByLabel) {
            r.dowBySource.push_back({source, std::move(counts)});
        }
    }

    // Needs r.totalVisits, b.hostList and r.dailySeries, which windowVolumes() and
    // windowTimeAndHabits() have filled by now.
    concentrationAndDays(b);

    // sharedDomains: hosts of more than one source key; the browsers in the order of their first visit.
    {
        struct Shared {
            // Holds distinct source keys, so two source ids with one key count as one source, and
            // NULL keys are not counted.
            std::set<Key, decltype(&keyLess)> keys{&keyLess};
            std::vector<std::pair<std::uint32_t, std::string>> browsers; // first position, name
            std::int64_t count = 0;
        };
        std::vector<Shared> perHost(w.hosts.size());
        for (const auto& [key, hs] : w.hostSources) {
            Shared& shared = perHost[key >> 32];
            const SourceNames& source = w.sources[key & 0xFFFFFFFF];
            shared.count += hs.count;
            if (source.key) {
                shared.keys.insert(source.key);
            }
            if (source.browser) {
                // One entry per source with the position where the host first appeared in it.
                // Sorted, first visits of "b" at 4, "a" at 9 and "b" at 12 give "b,a", the repeat
                // being dropped.
                shared.browsers.emplace_back(hs.first, *source.browser);
            }
        }
        std::vector<std::uint32_t> hosts;
        for (std::uint32_t host : w.hostsInOrder) {
            if (perHost[host].keys.size() > 1) {
                hosts.push_back(host);
            }
        }
        // Sets the order of hosts with equal counts, which the stable sort then keeps; it
        // therefore affects which hosts fall within the 15.
        if (b.filters.cutoff) {
            std::reverse(hosts.begin(), hosts.end());
        }
        std::stable_sort(hosts.begin(), hosts.end(), [&](std::uint32_t a, std::uint32_t c) { return perHost[a].count > perHost[c].count; });
        for (std::size_t i = 0; i < hosts.size() && i < 15; ++i) {
            Shared& shared = perHost[hosts[i]];
            std::sort(shared.browsers.begin(), shared.browsers.end());
            std::vector<std::string> names;
            std::string joined;
            for (const auto& [position, name] : shared.browsers) {
                if (std::find(names.begin(), names.end(), name) == names.end()) {
                    joined += (names.empty() ? "" : ",") + label(name);
                    names.push_back(name);
                }
            }
            r.sharedDomains.push_back({w.hostLabels[hosts[i]], joined, shared.count});
        }
    }

    {
        std::map<std::int64_t, KeyMap<std::int64_t>> weeks;
        std::map<std::int64_t, KeyMap<std::int64_t>> months;
        for (const auto& [key, count] : w.cells) {
            const CellKey c = unpackCell(key);
            // The nested map is passed in ready-made, since it must carry its comparator.
            weeks.try_emplace(weekOrder(c.day), keyMap<std::int64_t>()).first->second[w.sources[c.source].browser] += count;
            months.try_emplace(monthOrder(c.day), keyMap<std::int64_t>()).first->second[w.sources[c.source].browser] += count;
        }
        for (const auto& [week, browsers] : weeks) {
            for (const auto& [browser, count] : browsers) {
                r.weeklySeries.push_back({weekLabel(week), labelOf(browser), count});
            }
        }
        for (const auto& [month, browsers] : months) {
            for (const auto& [browser, count] : browsers) {
                r.monthlySeries.push_back({monthLabelOf(month), labelOf(browser), count});
            }
        }
    }

    // noveltyWeekly: against each host's first week in the whole archive; visits without a host
    // have none and count nowhere.
    {
        std::vector<std::optional<std::int64_t>> first;
        // When the window is the whole archive, the daily sums already contain each host's first
        // week and no further statement is needed.
        if (b.wholeArchive) {
            first.resize(w.hosts.size());
            for (const auto& [key, count] : w.hostDays) {
                const auto host = static_cast<std::uint32_t>(key >> 32);
                const std::int64_t week = weekOrder(bitsDay(static_cast<std::uint32_t>(key)));
                if (week != INT64_MIN && (!first[host] || week < *first[host])) {
                    first[host] = week;
                }
            }
        } else {
            first = firstWeeks(b, w);
        }
        std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>> weeks; // novel, all
        for (const auto& [key, count] : w.hostDays) {
            const auto host = static_cast<std::uint32_t>(key >> 32);
            if (host == 0) {
                continue;
            }
            const std::int64_t week = weekOrder(bitsDay(static_cast<std::uint32_t>(key)));
            auto& [novel, all] = weeks[week];
            all += count;
            // A visit is novel when its week is its host's first. If 8 of a week's 10 visits go to
            // hosts first seen that week, the figure is 80. Visits without a week count in their
            // group's total but are not novel.
            if (week != INT64_MIN && first[host] && *first[host] == week) {
                novel += count;
            }
        }
        for (const auto& [week, sums] : weeks) {
            const double p = w.calendar.round1(100.0 * static_cast<double>(sums.first) / static_cast<double>(sums.second));
            r.noveltyWeekly.push_back({weekLabel(week), truncated(p), std::to_string(sums.second) + " visits"});
        }
    }
}

void windowRecentChange(Build& b, Window& w) {
    const Periods p = periods(b);
    auto monthOfKey = [](const std::string& key) {
        // Yields the same numbering as monthKey(): "2024-03" gives 2024 * 12 + 3 - 1 = 24290. The
        // year is whatever stands before the last three characters.
        return static_cast<std::int64_t>(std::stoi(key.substr(0, key.size() - 3))) * 12 + std::stoi(key.substr(key.size() - 2)) - 1;
    };
    const std::int64_t cur = monthOfKey(p.curKey);
    const std::int64_t prev = monthOfKey(p.prevKey);
    std::vector<std::pair<std::int64_t, std::int64_t>> sums(w.hosts.size());
    std::vector<bool> present(w.hosts.size(), false);
    for (const auto& [key, count] : w.hostDays) {
        const std::int32_t day = bitsDay(static_cast<std::uint32_t>(key));
        if (day == noDay) {
            continue;
        }
        const std::int64_t month = monthKey(day);
        const auto host = static_cast<std::uint32_t>(key >> 32);
        if (month == cur) {
            sums[host].first += count;
            present[host] = true;
        } else if (month == prev) {
            present[host] = true;
            // Counts the previous month only up to today's day of the month, so that a part of one
            // month is compared with the same part of the other. On the 12th, its days 1 to 12 are
            // used.
            if (dayOfMonth(day) <= p.today) {
                sums[host].second += count;
            }
        }
    }
    std::vector<ChangedRow> changed;
    for (std::uint32_t host : w.hostsInOrder) {
        if (!present[host]) {
            continue;
        }
        const auto [c, pr] = sums[host];
        // Hosts with fewer than 20 visits in both spans together are left out, where a few visits
        // would make a large percentage. 30 against 20 gives 50; with nothing before, the change
        // is set to 100, which avoids dividing by zero.
        if (c + pr < 20) {
            continue;
        }
        double pct = pr >= 1 ? static_cast<double>(c - pr) * 100 / static_cast<double>(pr) : 100;
        changed.push_back({w.hostLabels[host], c, pr, pct});
    }
    rankChanges(b, changed);
    deepRead(b);
}

void windowDayEdgesAndRhythm(Build& b, Window& w) {
    auto& r = b.report;

    // Each local day's first and last visit by stored time; equal times in window order.
    {
        std::map<std::int32_t, std::pair<std::uint32_t, std::uint32_t>> edges;
        for (std::uint32_t i = 0; i < w.visits.size(); ++i) {
            const Visit& v = w.visits[i];
            // A new day starts with this visit as both its first and its last.
            auto [entry, added] = edges.try_emplace(v.day, i, i);
            if (added) {
                continue;
            }
            // A strict comparison for the first visit and a negated one for the last: among equal
            // times the earlier position opens the day and the later one closes it.
            if (w.timeLess(v, w.visits[entry->second.first])) {
                entry->second.first = i;
            }
            if (!w.timeLess(v, w.visits[entry->second.second])) {
                entry->second.second = i;
            }
        }
        std::map<Key, std::pair<std::int64_t, std::int64_t>, decltype(&keyLess)> counts(&keyLess);
        for (const auto& [day, pair] : edges) {
            counts[w.hosts[w.urlHost[w.visits[pair.first].url]]].first += 1;
            counts[w.hosts[w.urlHost[w.visits[pair.second].url]]].second += 1;
        }
        struct EdgeRow {
            std::string host;
            std::int64_t first;
            std::int64_t last;
        };
        std::vector<EdgeRow> rows;
        for (const auto& [h, c] : counts) {
            rows.push_back({h ? label(*h) : std::string("?"), c.first, c.second});
        }
        // Ranks the same rows by either member. Ties stay in host order, at most eight are kept,
        // and a host with 0 is left out: one that opens five days but closes none appears in the
        // first list alone.
        auto edgeList = [&](std::int64_t EdgeRow::*key) {
            std::vector<const EdgeRow*> sorted;
            for (const auto& row : rows) {
                sorted.push_back(&row);
            }
            std::stable_sort(sorted.begin(), sorted.end(), [key](auto* a, auto* c) { return a->*key > c->*key; });
            std::vector<ReportEngine::Count> list;
            for (std::size_t i = 0; i < sorted.size() && i < 8; ++i) {
                if (sorted[i]->*key > 0) {
                    list.push_back({sorted[i]->host, sorted[i]->*key, ""});
                }
            }
            return list;
        };
        r.dayStarts = edgeList(&EdgeRow::first);
        r.dayEnds = edgeList(&EdgeRow::last);
    }

    // The day's edges in local clock time; a day that is none reads 00:00.
    {
        std::map<std::int32_t, std::pair<int, int>> clocks;
        for (const auto& [key, count] : w.cells) {
            const CellKey c = unpackCell(key);
            // Enters every day that has visits, with limits that no minute can equal. Days without
            // a readable minute thus stay in the medians, and the loop below finds its day present
            // instead of creating one that starts at 0.
            clocks.try_emplace(c.day, INT_MAX, INT_MIN);
        }
        for (const Visit& v : w.visits) {
            if (v.minute >= 0) {
                auto& [earliest, latest] = clocks[v.day];
                earliest = std::min<int>(earliest, v.minute);
                latest = std::max<int>(latest, v.minute);
            }
        }
        std::vector<std::string> starts;
        std::vector<std::string> ends;
        for (const auto& [day, c] : clocks) {
            starts.push_back(c.first == INT_MAX ? "00:00" : clockText(static_cast<std::int16_t>(c.first)));
            ends.push_back(c.second == INT_MIN ? "00:00" : clockText(static_cast<std::int16_t>(c.second)));
        }
        if (!starts.empty()) {
            std::stable_sort(starts.begin(), starts.end());
            std::stable_sort(ends.begin(), ends.end());
            // Starts and ends are sorted separately, so the two medians may come from different
            // days. For an even number the upper of the middle two is taken: of 08:00, 08:30,
            // 09:00 and 10:00 it is 09:00.
            r.medianDayStart = starts[starts.size() / 2];
            r.medianDayEnd = ends[ends.size() / 2];
        }
    }

    // habitual
    {
        std::set<std::string> activeDays;
        for (const auto& point : r.dailySeries) {
            activeDays.insert(point.date);
        }
        const double base = activeDays.empty() ? 1.0 : static_cast<double>(activeDays.size());
        // A host is habitual from four fifths of the active days on, rounded down: 12 active days
        // give 9.6 and so 9.
        const std::int64_t threshold = truncated(base * 0.8);
        std::vector<std::pair<std::int64_t, std::int64_t>> perHost(w.hosts.size()); // days, visits
        for (const auto& [key, count] : w.hostDays) {
            auto& [days, visits] = perHost[key >> 32];
            // The map has one entry per host and day, so counting entries counts distinct days.
            // The entry without a day adds its visits but no day.
            days += bitsDay(static_cast<std::uint32_t>(key)) != noDay;
            visits += count;
        }
        std::vector<std::uint32_t> hosts;
        for (std::uint32_t host : w.hostsInOrder) {
            if (perHost[host].first >= threshold && perHost[host].second > 0) {
                hosts.push_back(host);
            }
        }
        std::stable_sort(hosts.begin(), hosts.end(), [&](std::uint32_t a, std::uint32_t c) {
            if (perHost[a].first != perHost[c].first) {
                return perHost[a].first > perHost[c].first;
            }
            return perHost[a].second > perHost[c].second;
        });
        for (std::size_t i = 0; i < hosts.size() && i < 10; ++i) {
            const auto [days, visits] = perHost[hosts[i]];
            std::int64_t share = truncated(static_cast<double>(days) * 100 / base);
            r.habitual.push_back({w.hostLabels[hosts[i]], days,
                                  std::to_string(visits) + " visits \u00b7 " + std::to_string(share) + "% of days"});
        }
    }

    // returnGaps: the leading hosts' visits by stored time, hosts ascending.
    if (!r.topDomains.empty()) {
        std::vector<std::uint32_t> chosen;
        for (std::size_t i = 0; i < r.topDomains.size() && i < 8; ++i) {
            auto found = w.hostIndex.find(r.topDomains[i].label);
            if (found != w.hostIndex.end() && std::find(chosen.begin(), chosen.end(), found->second) == chosen.end()) {
                chosen.push_back(found->second);
            }
        }
        // Puts the chosen hosts in text order, so that after the final stable sort equal gaps are
        // listed by host name.
        std::sort(chosen.begin(), chosen.end(), [&](std::uint32_t a, std::uint32_t c) { return w.hostRank[a] < w.hostRank[c]; });
        std::vector<std::vector<std::uint32_t>> visitsOf(chosen.size());
        for (std::uint32_t i = 0; i < w.visits.size(); ++i) {
            const std::uint32_t host = w.urlHost[w.visits[i].url];
            // At most eight hosts are chosen, so testing them in turn during a single pass over
            // the visits is enough.
            for (std::size_t k = 0; k < chosen.size(); ++k) {
                if (chosen[k] == host) {
                    visitsOf[k].push_back(i);
                }
            }
        }
        for (std::size_t k = 0; k < chosen.size(); ++k) {
            auto& list = visitsOf[k];
            // Neighbours in stored-time order make the gaps. A pair with an unreadable time gives
            // none, and a host without a single gap is left out.
            std::stable_sort(list.begin(), list.end(), [&](std::uint32_t a, std::uint32_t c) { return w.timeLess(w.visits[a], w.visits[c]); });
            std::vector<double> hours;
            for (std::size_t i = 1; i < list.size(); ++i) {
                auto now = w.julianDay(w.visits[list[i]]);
                auto before = w.julianDay(w.visits[list[i - 1]]);
                if (now && before) {
                    hours.push_back((*now - *before) * 24);
                }
            }
            if (hours.empty()) {
                continue;
            }
            std::sort(hours.begin(), hours.end());
            double median = hours[hours.size() / 2];
            char extra[64];
            std::snprintf(extra, sizeof extra, "%.1fh median gap", median);
            // The value is in minutes and sets the order, shortest first, while the text shows
            // hours: a median of 1.5 hours gives 90 and "1.5h median gap".
            r.returnGaps.push_back({w.hostLabels[chosen[k]], truncated(median * 60), extra});
        }
        std::stable_sort(r.returnGaps.begin(), r.returnGaps.end(), [](const auto& a, const auto& c) { return a.value < c.value; });
    }

    // nightShare
    {
        std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>> months; // night, all
        for (const auto& [key, count] : w.cells) {
            const CellKey c = unpackCell(key);
            auto& [night, all] = months[monthOrder(c.day)];
            all += count;
            // Night runs from 23:00 to 04:59. The test for 0 keeps visits without a time, hour -1,
            // out of the night while they still count in the month's total.
            if (c.hour == 23 || (c.hour >= 0 && c.hour <= 4)) {
                night += count;
            }
        }
        for (const auto& [month, sums] : months) {
            const double p = w.calendar.round1(100.0 * static_cast<double>(sums.first) / static_cast<double>(sums.second));
            r.nightShare.push_back({monthLabelOf(month), truncated(p), ""});
        }
    }

    focusFragmentation(b);
}

void windowCategoriesAndTopics(Build& b, Window& w, const std::unordered_map<std::string, Key>& domainTags) {
    auto& r = b.report;
    using Count = ReportEngine::Count;

    const std::vector<std::int64_t>& hostTotals = w.hostTotals;
    // A host without a tag, a tag with a NULL category and visits without a host all fall into
    // "unclassified".
    auto categoryOf = [&](std::uint32_t host) -> std::string {
        if (host == 0) {
            return "unclassified";
        }
        auto found = domainTags.find(*w.hosts[host]);
        return found != domainTags.end() && found->second ? *found->second : std::string("unclassified");
    };
    // Hosts are added in text order, which sortDescending() below needs to place equal counts
    // correctly.
    std::map<std::string, std::vector<std::uint32_t>> hostsOf; // category → hosts ascending
    for (std::uint32_t host : w.hostsInOrder) {
        if (hostTotals[host] > 0) {
            hostsOf[categoryOf(host)].push_back(host);
        }
    }
    {
        std::vector<std::pair<std::string, std::int64_t>> list;
        for (const auto& [category, hosts] : hostsOf) {
            std::int64_t n = 0;
            for (auto host : hosts) {
                n += hostTotals[host];
            }
            list.emplace_back(category, n);
        }
        sortDescending(list, [](const auto& entry) { return entry.second; });
        for (const auto& [category, n] : list) {
            r.categories.push_back({label(category), n, ""});
        }
    }
    for (const auto& [category, hosts] : hostsOf) {
        std::vector<std::uint32_t> sorted = hosts;
        sortDescending(sorted, [&](std::uint32_t host) { return hostTotals[host]; });
        std::vector<Count> domains;
        for (std::size_t i = 0; i < sorted.size() && i < 3; ++i) {
            domains.push_back({w.hostLabels[sorted[i]], hostTotals[sorted[i]], ""});
        }
        r.categoryTopDomains.push_back({label(category), std::move(domains)});
    }
    {
        // Months ascending, categories ascending within a month: the visits per host and day summed by
        // the host's category and the day's month.
        std::vector<std::uint32_t> hostCategory(w.hosts.size(), 0);
        // Points at the keys of hostsOf, which stay put as long as that map is not changed. A
        // category's number is its position in the map's order.
        std::vector<const std::string*> categoryNames;
        for (const auto& [category, hosts] : hostsOf) {
            for (auto host : hosts) {
                hostCategory[host] = static_cast<std::uint32_t>(categoryNames.size());
            }
            categoryNames.push_back(&category);
        }
        FlatMap<std::int64_t> monthOfDay; // day bits → month order
        FlatMap<std::int64_t> sums;       // (category, month's slot in `monthOrders`)
        std::vector<std::int64_t> monthOrders;
        FlatMap<std::uint32_t> monthSlot;
        for (const auto& [key, count] : w.hostDays) {
            const auto day = static_cast<std::uint32_t>(key);
            auto [month, newDay] = monthOfDay.try_emplace(day);
            if (newDay) {
                const std::int64_t order = monthOrder(bitsDay(day));
                auto [slot, newMonth] = monthSlot.try_emplace(static_cast<std::uint64_t>(order));
                if (newMonth) {
                    slot->second = static_cast<std::uint32_t>(monthOrders.size());
                    monthOrders.push_back(order);
                }
                // What is stored for the day is the month's slot in `monthOrders`, not its order.
                // The slot fits the low half of the packed key below, which the order of the month
                // without a date would not.
                month->second = slot->second;
            }
            sums[pack(hostCategory[key >> 32], static_cast<std::uint32_t>(month->second))] += count;
        }
        std::map<std::int64_t, std::map<std::string, std::int64_t>> months;
        for (const auto& [key, count] : sums) {
            months[monthOrders[key & 0xFFFFFFFF]][*categoryNames[key >> 32]] += count;
        }
        // Filled by ascending month, so each list is in time order. Categories whose labels become
        // equal after repair share one list, and the lookup below goes by label too.
        OrderedMap<std::vector<Count>> groups;
        for (const auto& [month, categories] : months) {
            for (const auto& [category, n] : categories) {
                groups[label(category)].push_back({monthLabelOf(month), n, ""});
            }
        }
        for (std::size_t i = 0; i < r.categories.size() && i < 5; ++i) {
            if (const auto* list = groups.find(r.categories[i].label)) {
                r.categoryTrends.push_back({r.categories[i].label, *list});
            }
        }
    }

    // Topics over the pages (source and URL).
    {
        // A URL has one topic: its visits over every source, URLs ascending within a topic.
        std::vector<std::int64_t> urlVisits(w.urls.size(), 0);
        std::vector<std::uint32_t> seen;
        for (const auto& [key, page] : w.pages) {
            const auto url = static_cast<std::uint32_t>(key & 0xFFFFFFFF);
            // Zero means the URL has not been met, as a page holds at least one visit. Further
            // sources of the same URL add to the sum without listing it again.
            if (urlVisits[url] == 0) {
                seen.push_back(url);
            }
            urlVisits[url] += page.count;
        }
        std::sort(
            seen.begin(), seen.end(), [&w](std::uint32_t a, std::uint32_t c) { return w.urlLess(a, c); });
        // Grouped by the topic's text, not its id, so untagged pages and pages tagged
        // "unclassified" are summed as one topic.
        std::map<std::string, std::vector<std::pair<std::uint32_t, std::int64_t>>> perTopic;
        for (std::uint32_t url : seen) {
            perTopic[w.topics[w.urlTopic[url]]].emplace_back(url, urlVisits[url]);
        }
        std::vector<std::pair<std::string, std::int64_t>> list;
        for (const auto& [topic, urls] : perTopic) {
            std::int64_t n = 0;
            for (const auto& [url, count] : urls) {
                n += count;
            }
            list.emplace_back(topic, n);
        }
        sortDescending(list, [](const auto& entry) { return entry.second; });
        for (const auto& [topic, n] : list) {
            r.topics.push_back({label(topic), n, ""});
        }
        for (const auto& [topic, urls] : perTopic) {
            std::vector<std::pair<std::uint32_t, std::int64_t>> sorted(urls.begin(), urls.end());
            sortDescending(sorted, [](const auto& entry) { return entry.second; });
            std::vector<Count> pages;
            for (std::size_t i = 0; i < sorted.size() && i < 3; ++i) {
                pages.push_back({w.urlLabel(sorted[i].first), sorted[i].second, ""});
            }
            r.topicPages.push_back({label(topic), std::move(pages)});
        }
    }
    {
        std::map<std::int64_t, std::map<std::string, std::int64_t>> months;
        for (const auto& [key, count] : w.topicMonths) {
            const auto month = static_cast<std::uint32_t>(key & 0xFFFFFFFF);
            // Restores the month from its 32 bits: all ones stand for no day and become the order
            // that sorts first, others regain their sign.
            months[month == UINT32_MAX ? INT64_MIN : static_cast<std::int64_t>(static_cast<std::int32_t>(month))]
                  [w.topics[key >> 32]] += count;
        }
        OrderedMap<std::vector<Count>> groups;
        for (const auto& [month, topics] : months) {
            for (const auto& [topic, n] : topics) {
                groups[label(topic)].push_back({monthLabelOf(month), n, ""});
            }
        }
        for (std::size_t i = 0; i < r.topics.size() && i < 5; ++i) {
            if (const auto* list = groups.find(r.topics[i].label)) {
                r.topicTrends.push_back({r.topics[i].label, *list});
            }
        }
    }

    userTags(b);
}

// The tags of pages and hosts, read before the window so each URL's topic is known as it is read.
void readTags(Build& b, Window& w, std::unordered_map<std::string, Key>& domainTags) {
    Statement pages(b, "SELECT url, category FROM page_categories");
    pages.run("topics", {}, [&](sqlite3_stmt* s) {
        auto url = textColumn(s, 0);
        auto category = textColumn(s, 1);
        if (url) {
            w.pageTopic[std::string(*url)] = w.topicOf(category ? Key(std::string(*category)) : Key());
        }
        return true;
    });
    Statement hosts(b, "SELECT host, category FROM domain_categories");
    hosts.run("categories", {}, [&](sqlite3_stmt* s) {
        auto host = textColumn(s, 0);
        auto category = textColumn(s, 1);
        if (host) {
            domainTags[std::string(*host)] = category ? Key(std::string(*category)) : Key();
        }
        return true;
    });
}

// The window's visits in the order the table build reads them, in slices so that no statement holds
// the connection long: by time (then row) through the time index when there is a cutoff, otherwise
// by row.
void readWindow(Build& b, Window& w, const std::optional<std::string>& source) {
    constexpr std::int64_t rows = 25'000;
    const std::string columns = "SELECT browser, profile, url, visit_time_utc, visit_count, typed_count, rowid FROM visits";
    const bool bySource = source && !source->empty();
    // Takes slices until the feed ends and adds their rows on the build's thread. The timer is
    // called here as well, with the seconds the slice brought along, so it is not called from the
    // reader thread.
    auto sumAll = [&](SliceFeed& feed) {
        Slice slice;
        for (bool handBack = false; feed.next(slice, handBack); handBack = true) {
            if (b.engine.statementTimer) {
                b.engine.statementTimer("window", slice.seconds);
            }
            for (const SliceRow& row : slice.rows) {
                w.add(row, slice.bytes);
            }
        }
    };
    // The visitor holds a reference to the slice, so it must not outlive the read it is made for.
    auto take = [](Slice& slice) {
        return [&slice](sqlite3_stmt* s) {
            slice.take(s);
            return true;
        };
    };
    if (b.filters.cutoff) {
        Statement first(b, columns + " WHERE likelihood(visit_time_utc >= ?1, 0.05)" +
                               (bySource ? " AND browser||'/'||profile = ?2" : "") +
                               " ORDER BY visit_time_utc, rowid LIMIT " + std::to_string(rows));
        // Continues after the last row read, by time and then rowid. Visits sharing one time may
        // be split between slices: if the last one had rowid 5, the one with rowid 9 follows
        // through the second half of the condition. The leading >= gives the index a place to
        // start from.
        Statement next(b, columns + " WHERE visit_time_utc >= ?1 AND (visit_time_utc > ?1 OR rowid > ?2)" +
                              (bySource ? " AND browser||'/'||profile = ?3" : "") +
                              " ORDER BY visit_time_utc, rowid LIMIT " + std::to_string(rows));
        first.untimed();
        next.untimed();
        const DBValue sourceValue = bySource ? DBValue(*source) : DBValue();
        // Counts without regard to the source, so it may reserve more than is needed but not less.
        // Reserving up front avoids copying the visits while they are added.
        Statement count(b, "SELECT COUNT(*) FROM visits WHERE visit_time_utc >= ?1");
        count.run("window", {*b.filters.cutoff}, [&](sqlite3_stmt* s) {
            w.visits.reserve(static_cast<std::size_t>(sqlite3_column_int64(s, 0)));
            return true;
        });
        std::optional<std::pair<std::string, std::int64_t>> after; // the last row read: time and rowid
        // The function runs on the reader thread, which alone uses `after` from here on. The
        // statements and `after` are declared before the feed, so they are destroyed after it has
        // joined its thread.
        SliceFeed feed([&](Slice& slice) {
            SmallCache small(*b.engine.db);
            if (!after) {
                slice.seconds = first.run("window", {*b.filters.cutoff, sourceValue}, take(slice));
            } else {
                slice.seconds = next.run("window", {after->first, after->second, sourceValue}, take(slice));
            }
            after.emplace(slice.lastTime, slice.lastRow);
            // A full slice means there may be more. With exactly 50000 visits a third, empty slice
            // is read to find the end.
            return static_cast<std::int64_t>(slice.rows.size()) == rows;
        });
        sumAll(feed);
        return;
    }
    std::optional<std::int64_t> low;
    std::optional<std::int64_t> high;
    Statement bounds(b, "SELECT MIN(rowid), MAX(rowid) FROM visits");
    bounds.run("window", {}, [&](sqlite3_stmt* s) {
        if (sqlite3_column_type(s, 0) == SQLITE_INTEGER) {
            low = sqlite3_column_int64(s, 0);
            high = sqlite3_column_int64(s, 1);
        }
        return true;
    });
    // MIN over an empty table is NULL, so there is nothing to read and the window stays empty.
    if (!low) {
        return;
    }
    // The span of rowids is an upper estimate, as deleted rows leave holes; the cap keeps a few
    // very large rowids from reserving huge amounts of memory.
    w.visits.reserve(static_cast<std::size_t>(std::min<std::int64_t>(*high - *low + 1, 50'000'000)));
    Statement range(b, columns + " WHERE rowid > ?1 AND rowid <= ?2" +
                           (bySource ? " AND browser||'/'||profile = ?3" : "") + " ORDER BY rowid");
    range.untimed();
    // One below the lowest rowid, because the range excludes its lower end. For rowids 1 to 60000
    // the slices end at 25000, 50000 and 75000, after which `from` is no longer below the highest.
    // Slices are cut by rowid, not by count, so one may hold few rows or none and reading still
    // goes on.
    std::int64_t from = *low - 1;
    SliceFeed feed([&](Slice& slice) {
        Values values{from, from + rows};
        if (bySource) {
            values.emplace_back(*source);
        }
        SmallCache small(*b.engine.db);
        slice.seconds = range.run("window", values, take(slice));
        from += rows;
        return from < *high;
    });
    sumAll(feed);
}

} // namespace

// Returns true with the report filled, or false when a value was met that this build does not
// reproduce. The order of the steps is fixed: tags before visits, the host ranks before the
// analytics, and the volumes and habits before the parts that read their results.
bool buildFromWindow(Build& b, const std::optional<std::string>& source) {
    try {
        Window w;
        std::unordered_map<std::string, Key> domainTags;
        // The focus and searches statements need nothing of the visits: they run while the visits are read.
        b.exec.runAhead(focusStatements(b.filters));
        readTags(b, w, domainTags);
        readWindow(b, w, source);
        w.rankHosts();
        windowVolumes(b, w);
        windowTimeAndHabits(b, w);
        windowGrowthAndTrends(b, w);
        windowRecentChange(b, w);
        windowDayEdgesAndRhythm(b, w);
        windowCategoriesAndTopics(b, w, domainTags);
        return true;
    } catch (const Unusual&) {
        // The report and the host list may be half filled at this point, so both are emptied and
        // the caller can build from a clear start. Database errors are not caught here and reach
        // the caller.
        b.report = {};
        b.hostList.clear();
        return false;
    }
}

} // namespace kestrove::report
