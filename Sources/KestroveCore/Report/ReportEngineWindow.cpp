// The report from one read of the window's visits. Each visit's host is taken once per distinct URL and
// its local day and time once per visit in code; every per-host, per-day, per-hour and per-page sum is
// filled in the same pass, and each area's analytics (in the file of that area) rank those sums in
// memory. Rows come out in the order the statements of the table build give them (groups in ascending
// key order, NULL first; equal rows as SQLite's sorter leaves them), so both builds give the same report.
// Values this build does not reproduce (a BLOB where text belongs, a count that is not an integer) end it
// with Unusual.

#include "KestroveCore/ArchiveStore.h"
#include "KestroveCore/Report/ReportEngineInternal.h"
#include "KestroveCore/Text.h"

#include <sqlite3.h>

namespace kestrove::report {

namespace {

// One statement on the archive's connection through SQLite's own interface: the window's rows are
// too many to make a Row of each.
class Statement {
public:
    Statement(const Build& b, std::string sql)
        : db_(*b.engine.db), timer_(b.engine.statementTimer), sql_(std::move(sql)) {
        if (sqlite3_prepare_v2(db_.handle(), sql_.c_str(), -1, &statement_, nullptr) != SQLITE_OK) {
            sqlite3_finalize(statement_);
            statement_ = nullptr;
            throw failure();
        }
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Leaves the timing to the caller (for statements run off the build's thread); run() returns it.
    void untimed() { timed_ = false; }

    // Runs with these values under the connection's lock; `row` returns false to stop early. Returns
    // the seconds it held the lock.
    template <typename Visitor> double run(std::string_view label, const Values& values, Visitor&& row) {
        std::lock_guard guard(db_.lock);
        const auto started = std::chrono::steady_clock::now();
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
        int index = 1;
        for (const DBValue& value : values) {
            switch (value.kind()) {
            case DBValue::Kind::text: {
                const std::string text = *value.text();
                sqlite3_bind_text(
                    statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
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
                rc = SQLITE_DONE;
                break;
            }
        }
        if (rc != SQLITE_DONE) {
            DBError error = failure();
            sqlite3_reset(statement_);
            throw error;
        }
        sqlite3_reset(statement_);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (timer_ && timed_) {
            timer_(label, seconds);
        }
        return seconds;
    }

private:
    // Through the store, so damage met by the report is noticed as any other statement's.
    DBError failure() const { return db_.failure(sql_); }

    SQLiteStore& db_;
    const ReportEngine::StatementTimer& timer_;
    std::string sql_;
    sqlite3_stmt* statement_ = nullptr;
    bool timed_ = true;
};

} // namespace

std::optional<std::string_view> textColumn(sqlite3_stmt* s, int column) {
    switch (sqlite3_column_type(s, column)) {
    case SQLITE_NULL:
        return std::nullopt;
    case SQLITE_TEXT: {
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

void eachRow(const Build& b,
             std::string_view label,
             const std::string& sql,
             const Values& values,
             const std::function<bool(sqlite3_stmt*)>& row) {
    Statement statement(b, sql);
    statement.run(label, values, row);
}

namespace {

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

} // namespace

std::string label(std::string_view raw) {
    for (unsigned char c : raw) {
        if (c >= 0x80) {
            return text::repairUTF8(raw);
        }
    }
    return std::string(raw);
}

void Slice::take(sqlite3_stmt* s) {
    SliceRow row;
    for (int c = 0; c < 4; ++c) {
        auto text = textColumn(s, c);
        if (!text) {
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
    if (!(row.nulls & 8)) {
        lastTime.assign(bytes, row.offset[3], row.length[3]);
    }
    lastRow = sqlite3_column_int64(s, 6);
    rows.push_back(row);
}

void Slice::clear() {
    bytes.clear();
    rows.clear();
}

SliceFeed::SliceFeed(std::function<bool(Slice&)> read, std::function<void()> readerWaits)
    : read_(std::move(read)), readerWaits_(std::move(readerWaits)), free_(2), thread_([this] { run(); }) {}

SliceFeed::~SliceFeed() {
    {
        std::lock_guard guard(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

bool SliceFeed::next(Slice& slice, bool handBack) {
    std::unique_lock guard(mutex_);
    if (handBack) {
        free_.push_back(std::move(slice));
        changed_.notify_all();
    }
    changed_.wait(guard, [&] { return !ready_.empty() || done_; });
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

void SliceFeed::run() {
    for (bool more = true; more;) {
        Slice slice;
        {
            std::unique_lock guard(mutex_);
            if (free_.empty() && !stop_ && readerWaits_) {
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

std::uint32_t Window::topicOf(const Key& category) {
    if (!category) {
        return 0;
    }
    auto [found, added] = topicIndex.emplace(*category, static_cast<std::uint32_t>(topics.size()));
    if (added) {
        topics.push_back(*category);
    }
    return found->second;
}

std::uint16_t Window::sourceOf(std::optional<std::string_view> browser,
                               std::optional<std::string_view> profile) {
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

std::uint16_t Window::findSource(std::optional<std::string_view> browser,
                                 std::optional<std::string_view> profile) {
    std::pair<Key, Key> names{browser ? Key(std::string(*browser)) : Key(),
                              profile ? Key(std::string(*profile)) : Key()};
    auto found = sourceIndex.find(names);
    if (found != sourceIndex.end()) {
        return found->second;
    }
    if (sources.size() >= 65535) {
        throw Unusual();
    }
    SourceNames source{names.first, names.second, Key()};
    if (names.first && names.second) {
        source.key = *names.first + "/" + *names.second;
    }
    sources.push_back(source);
    return sourceIndex.emplace(std::move(names), static_cast<std::uint16_t>(sources.size() - 1))
        .first->second;
}

std::uint32_t Window::hostOfText(const std::optional<std::string>& host) {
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

std::uint32_t Window::urlOf(std::optional<std::string_view> url) {
    if (!url) {
        return 0;
    }
    const std::uint64_t hash = std::hash<std::string_view>()(*url);
    const std::size_t mask = urlSlots.size() - 1;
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
    if (urls.size() * 2 > urlSlots.size()) {
        urlSlots.assign(urlSlots.size() * 2, 0);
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

void Window::add(const SliceRow& row, const std::string& bytes) {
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
        if (auto millis = Calendar::canonicalMillis(*time)) {
            Stamp stamp = calendar.fromMillis(*millis);
            v.kind = timeCanonical;
            v.time = *millis;
            if (stamp.local) {
                v.day = stamp.day;
                v.minute = stamp.minute;
            }
        } else {
            auto [found, added] =
                oddIndex.emplace(std::string(*time), static_cast<std::uint32_t>(odd.size()));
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
    const auto position = static_cast<std::uint32_t>(visits.size());

    Page& page = pages[pack(v.source, v.url)];
    page.count += 1;
    if (visitCount && (!page.visitCount || *visitCount > *page.visitCount)) {
        page.visitCount = visitCount;
    }
    if (typedCount && (!page.typedCount || *typedCount > *page.typedCount)) {
        page.typedCount = typedCount;
    }
    const std::uint32_t hour = v.minute < 0 ? 0 : static_cast<std::uint32_t>(v.minute / 60 + 1);
    cells[pack(static_cast<std::uint64_t>(v.source) << 8 | hour, dayBits(v.day))] += 1;
    const std::uint32_t host = urlHost[v.url];
    hostDays[pack(host, dayBits(v.day))] += 1;
    auto [hostSource, added] = hostSources.try_emplace(pack(host, v.source));
    if (added) {
        hostSource->second.first = position;
    }
    hostSource->second.count += 1;
    if (v.day != lastDay) {
        lastDay = v.day;
        lastMonth = v.day == noDay ? UINT32_MAX : static_cast<std::uint32_t>(monthKey(v.day));
    }
    topicMonths[pack(urlTopic[v.url], lastMonth)] += 1;
    visits.push_back(v);
}

void Window::rankHosts() {
    hostTotals.assign(hosts.size(), 0);
    hostsInOrder.clear();
    for (const auto& [key, hs] : hostSources) {
        hostTotals[key >> 32] += hs.count;
    }
    for (std::uint32_t i = 0; i < hosts.size(); ++i) {
        if (hostTotals[i] > 0) {
            hostsInOrder.push_back(i);
        }
    }
    std::sort(hostsInOrder.begin(), hostsInOrder.end(), [&](std::uint32_t a, std::uint32_t b) {
        return keyLess(hosts[a], hosts[b]);
    });
    hostRank.assign(hosts.size(), UINT32_MAX);
    for (std::uint32_t i = 0; i < hostsInOrder.size(); ++i) {
        hostRank[hostsInOrder[i]] = i;
    }
}

const std::vector<std::uint32_t>& Window::urlsInOrder() {
    extendSorted(
        urlOrder,
        urlOrder.size(),
        urls.size(),
        [](std::size_t id) { return static_cast<std::uint32_t>(id); },
        [this](std::uint32_t a, std::uint32_t b) { return urlLess(a, b); });
    return urlOrder;
}

const std::unordered_map<std::uint32_t, std::vector<std::uint32_t>>&
Window::visitsByTime(const std::vector<std::uint32_t>& chosen) {
    bool allKept = hostTimes.size() == chosen.size();
    for (std::uint32_t host : chosen) {
        allKept = allKept && hostTimes.contains(host);
    }
    if (!allKept) {
        hostTimes.clear();
        for (std::uint32_t host : chosen) {
            hostTimes[host];
        }
        hostTimesCovered = 0;
    }
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> added;
    for (auto i = static_cast<std::uint32_t>(hostTimesCovered); i < visits.size(); ++i) {
        auto found = hostTimes.find(urlHost[visits[i].url]);
        if (found != hostTimes.end()) {
            added[found->first].push_back(i);
        }
    }
    for (auto& entry : added) {
        const std::vector<std::uint32_t>& positions = entry.second;
        extendSorted(
            hostTimes[entry.first],
            0,
            positions.size(),
            [&](std::size_t i) { return positions[i]; },
            [this](std::uint32_t a, std::uint32_t b) { return timeLess(visits[a], visits[b]); });
    }
    hostTimesCovered = visits.size();
    return hostTimes;
}

// Each host's first week over the whole archive, for the hosts of a window that is not the whole
// archive. The index on (host, time) lists a host's visits in text order of their times; in the
// archive's own form that is time order, so only the visits within two days of the first readable
// one can fall into an earlier local week. Times in other forms can sort anywhere: they are read
// apart, through the index that holds only them.
std::vector<std::optional<std::int64_t>> firstWeeks(Build& b, Window& w) {
    std::vector<std::optional<std::int64_t>> first(w.hosts.size());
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
    Statement odd(
        b, "SELECT " + host() + ", visit_time_utc FROM visits WHERE " + std::string(kOddTimeCondition));
    odd.run("noveltyWeekly", {}, [&](sqlite3_stmt* s) {
        auto h = textColumn(s, 0);
        if (sqlite3_column_type(s, 1) != SQLITE_TEXT) {
            throw Unusual();
        }
        auto time = textColumn(s, 1);
        if (h) {
            auto found = w.hostIndex.find(std::string(*h));
            if (found != w.hostIndex.end()) {
                fold(found->second, *time);
            }
        }
        return true;
    });
    Statement byHost(b,
                     "SELECT visit_time_utc FROM visits WHERE " + host() +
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
                const auto millis = static_cast<std::int64_t>(stamp.julianDay * 86400000.0) -
                                    julianEpochMillis + 2 * 86'400'000LL;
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

namespace {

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

// Page tags read again into a kept window: every URL's topic and the topics' monthly sums as a window
// read afresh with these tags would hold them.
void retag(Build& b, Window& w, std::unordered_map<std::string, Key>& domainTags) {
    w.topics = {"unclassified"};
    w.topicIndex.clear();
    w.pageTopic.clear();
    domainTags.clear();
    readTags(b, w, domainTags);
    for (std::size_t url = 1; url < w.urls.size(); ++url) {
        auto topic = w.pageTopic.find(w.urls[url]);
        w.urlTopic[url] = topic == w.pageTopic.end() ? 0 : topic->second;
    }
    w.topicMonths = FlatMap<std::int64_t>();
    std::int32_t lastDay = noDay;
    std::uint32_t lastMonth = UINT32_MAX;
    for (const Visit& v : w.visits) {
        if (v.day != lastDay) {
            lastDay = v.day;
            lastMonth = v.day == noDay ? UINT32_MAX : static_cast<std::uint32_t>(monthKey(v.day));
        }
        w.topicMonths[pack(w.urlTopic[v.url], lastMonth)] += 1;
    }
}

// The window's visits in the order the table build reads them, in slices so that no statement holds
// the connection long: by time (then row) through the time index when there is a cutoff, otherwise
// by row, from the row after `after` when given (the rows added to a kept window). Returns the highest
// row read, or the highest row there was when reading began if that is higher.
std::int64_t
readWindow(Build& b, Window& w, const std::optional<std::string>& source, std::optional<std::int64_t> after) {
    constexpr std::int64_t rows = 25'000;
    const std::string columns =
        "SELECT browser, profile, url, visit_time_utc, visit_count, typed_count, rowid FROM visits";
    const bool bySource = source && !source->empty();
    std::int64_t lastRow = after.value_or(0);
    auto sumAll = [&](SliceFeed& feed) {
        Slice slice;
        for (bool handBack = false; feed.next(slice, handBack); handBack = true) {
            if (b.engine.statementTimer) {
                b.engine.statementTimer("window", slice.seconds);
            }
            if (!slice.rows.empty()) {
                lastRow = std::max(lastRow, slice.lastRow);
            }
            for (const SliceRow& row : slice.rows) {
                w.add(row, slice.bytes);
            }
        }
    };
    auto take = [](Slice& slice) {
        return [&slice](sqlite3_stmt* s) {
            slice.take(s);
            return true;
        };
    };
    if (b.filters.cutoff) {
        Statement first(b,
                        columns + " WHERE likelihood(visit_time_utc >= ?1, 0.05)" +
                            (bySource ? " AND browser||'/'||profile = ?2" : "") +
                            " ORDER BY visit_time_utc, rowid LIMIT " + std::to_string(rows));
        Statement next(b,
                       columns + " WHERE visit_time_utc >= ?1 AND (visit_time_utc > ?1 OR rowid > ?2)" +
                           (bySource ? " AND browser||'/'||profile = ?3" : "") +
                           " ORDER BY visit_time_utc, rowid LIMIT " + std::to_string(rows));
        first.untimed();
        next.untimed();
        const DBValue sourceValue = bySource ? DBValue(*source) : DBValue();
        Statement count(b, "SELECT COUNT(*) FROM visits WHERE visit_time_utc >= ?1");
        count.run("window", {*b.filters.cutoff}, [&](sqlite3_stmt* s) {
            w.visits.reserve(static_cast<std::size_t>(sqlite3_column_int64(s, 0)));
            return true;
        });
        std::optional<std::pair<std::string, std::int64_t>> after; // the last row read: time and rowid
        SliceFeed feed([&](Slice& slice) {
            SmallCache small(*b.engine.db);
            if (!after) {
                slice.seconds = first.run("window", {*b.filters.cutoff, sourceValue}, take(slice));
            } else {
                slice.seconds = next.run("window", {after->first, after->second, sourceValue}, take(slice));
            }
            after.emplace(slice.lastTime, slice.lastRow);
            return static_cast<std::int64_t>(slice.rows.size()) == rows;
        });
        sumAll(feed);
        return lastRow;
    }
    std::optional<std::int64_t> low;
    std::optional<std::int64_t> high;
    Statement bounds(b,
                     after ? "SELECT MIN(rowid), MAX(rowid) FROM visits WHERE rowid > ?1"
                           : "SELECT MIN(rowid), MAX(rowid) FROM visits");
    bounds.run("window", after ? Values{*after} : Values{}, [&](sqlite3_stmt* s) {
        if (sqlite3_column_type(s, 0) == SQLITE_INTEGER) {
            low = sqlite3_column_int64(s, 0);
            high = sqlite3_column_int64(s, 1);
        }
        return true;
    });
    if (!low) {
        return lastRow;
    }
    lastRow = std::max(lastRow, *high);
    // A kept window grows by what each sync adds: reserving just that would copy every visit each time.
    if (!after) {
        w.visits.reserve(static_cast<std::size_t>(std::min<std::int64_t>(*high - *low + 1, 50'000'000)));
    }
    Statement range(b,
                    columns + " WHERE rowid > ?1 AND rowid <= ?2" +
                        (bySource ? " AND browser||'/'||profile = ?3" : "") + " ORDER BY rowid");
    range.untimed();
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
    return lastRow;
}

} // namespace

bool buildFromWindow(Build& b, const std::optional<std::string>& source) {
    // Only a window of the whole archive is kept: any other moves with the clock or is read by source.
    std::optional<KeptWindow::Use> use;
    if (b.wholeArchive && b.engine.kept) {
        use.emplace(*b.engine.kept);
        if (!use->owned()) {
            use.reset();
        }
    } else if (b.engine.kept) {
        // The report now shown is another; its window and the kept one would only add up in memory.
        b.engine.kept->drop();
    }
    try {
        KeptWindow::Marks marks;
        bool tagsChanged = true;
        std::optional<std::vector<std::int64_t>> focusRows;
        std::optional<KeptWindow::Kept> kept;
        if (use) {
            kept = use->take(marks, tagsChanged, focusRows);
        }
        KeptRows rows;
        std::unique_ptr<FocusSegments> focus;
        if (kept) {
            rows = std::move(kept->rows);
            focus = std::move(kept->focus);
        }
        if (use) {
            b.exec.keepRows(&rows);
        }
        // The rows of the statements over the focus table are made from the segments kept, once those
        // written since are read again. Without them, the statements run and the segments are read;
        // segments holding values the code does not reproduce are left to the statements alone.
        if (focus && focusRows) {
            try {
                focus->reread(b, std::move(*focusRows));
                focus->keepRows(b.filters, rows);
                b.focusSegments = focus.get();
            } catch (const Unusual&) {
                focus.reset();
            }
        } else {
            focus.reset();
        }
        // The focus and searches statements need nothing of the visits: they run while the visits are
        // read and summed, unless their rows were kept; their figures are taken last.
        std::vector<Labelled> ahead = focusStatements(b.filters);
        std::erase_if(ahead, [&](const Labelled& s) { return rows.find(s.label, s.sql) != nullptr; });
        b.exec.runAhead(std::move(ahead));
        std::unique_ptr<Window> window;
        std::unordered_map<std::string, Key> domainTags;
        if (kept) {
            window = std::move(kept->window);
            domainTags = std::move(kept->domainTags);
            if (tagsChanged) {
                retag(b, *window, domainTags);
            }
            marks.lastRow = readWindow(b, *window, source, kept->marks.lastRow);
            ++b.engine.kept->continued;
        } else {
            window = std::make_unique<Window>();
            readTags(b, *window, domainTags);
            marks.lastRow = readWindow(b, *window, source, std::nullopt);
        }
        Window& w = *window;
        w.rankHosts();
        windowVolumes(b, w);
        windowTimeAndHabits(b, w);
        windowGrowthAndTrends(b, w);
        windowRecentChange(b, w);
        windowDayEdgesAndRhythm(b, w);
        windowCategoriesAndTopics(b, w, domainTags);
        if (use && !focus) {
            try {
                focus = std::make_unique<FocusSegments>();
                focus->read(b);
                b.focusSegments = focus.get();
            } catch (const Unusual&) {
                focus.reset();
            }
        }
        attentionAndSearches(b);
        focusDaily(b);
        deepRead(b);
        focusFragmentation(b);
        b.focusSegments = nullptr;
        if (use) {
            b.exec.keepRows(nullptr);
            use->keep({std::move(window), std::move(domainTags), std::move(rows), std::move(focus), marks});
        }
        return true;
    } catch (const Unusual&) {
        b.exec.keepRows(nullptr);
        b.focusSegments = nullptr;
        b.report = {};
        b.hostList.clear();
        return false;
    }
}

} // namespace kestrove::report
