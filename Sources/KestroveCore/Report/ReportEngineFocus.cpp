// The focus segments kept with a whole-archive window, and the rows of the report's statements over the
// focus table made from them as SQLite would give them.

#include "KestroveCore/Report/ReportEngineInternal.h"

#include <sqlite3.h>

#include <cmath>

namespace kestrove::report {

namespace {

// SQLite's SUM() as this SQLite computes it: integers exactly while no real came, every value also added
// to a real in the order given, NULLs left out.
struct Sum {
    std::int64_t count = 0;
    // Holds the exact sum while `approximate` is false; after that it is no longer read.
    std::int64_t integer = 0;
    // Adding reals in another order can change the last bits, so callers must feed the values in
    // the order in which the statement would read its rows.
    double real = 0;
    bool approximate = false;
    bool overflow = false;

    // A value of this kind: NULL (0), an integer (1) or a real (2).
    template <typename Number> void add(std::uint8_t kind, const Number& value) {
        if (kind == 0) {
            return;
        }
        ++count;
        if (kind == 1) {
            // Integers go into the real sum as well, so it is already complete when a first real
            // turns up: 1, 2, 0.5 give 3.5.
            real += static_cast<double>(value.integer);
            // Integers can overflow only before the first real, since from then on the exact sum
            // is left alone. Both flags are set together, and value() has to test `overflow`
            // first.
            if (!approximate && !overflow && __builtin_add_overflow(integer, value.integer, &integer)) {
                approximate = overflow = true;
            }
        } else {
            real += value.real;
            approximate = true;
        }
    }

    // The result column: NULL, an integer or a real (a real that is not a number is NULL).
    DBValue value() const {
        // No rows and nothing but NULLs both give NULL, not 0.
        if (count == 0) {
            return DBValue();
        }
        if (overflow) {
            // SQLite fails the statement; the table build reports it.
            throw Unusual();
        }
        if (approximate) {
            return std::isnan(real) ? DBValue() : DBValue(real);
        }
        return DBValue(integer);
    }
};

// The value times 2.0, as SQL multiplies a sum by a real.
DBValue twice(const DBValue& value) {
    // The result is a real even for an integer sum: 7 becomes 14.0. NULL stays NULL.
    const auto number = value.doubleValue();
    if (!number || std::isnan(*number * 2.0)) {
        return DBValue();
    }
    return DBValue(*number * 2.0);
}

// Numbers in SQLite's order, NULL below every one.
bool greater(const DBValue& a, const DBValue& b) {
    // Two NULLs compare as equal, which the sort needs for a consistent order.
    if (b.isNull()) {
        return !a.isNull();
    }
    if (a.isNull()) {
        return false;
    }
    // Doubles would merge large neighbouring integers such as 2^53 and 2^53 + 1. A long double
    // with a 64-bit significand keeps them apart.
    auto exact = [](const DBValue& v) {
        if (auto i = v.intValue(); i && v.kind() == DBValue::Kind::integer) {
            return static_cast<long double>(*i);
        }
        // Dereferenced without a check: NULL is dealt with above, so the column compared must hold
        // nothing but numbers and NULL.
        return static_cast<long double>(*v.doubleValue());
    };
    return exact(a) > exact(b);
}

DBValue textValue(const Key& key) {
    return key ? DBValue(label(*key)) : DBValue();
}

// A statement's rows: groups in key order, then by their sum descending, equal sums as SQLite's sorter
// leaves the groups of one statement, at most `limit`.
Rows byValueDescending(Rows rows, std::size_t valueColumn, std::size_t limit) {
    // Reversing first makes the stable sort leave equal sums in descending key order. Groups a =
    // 5, b = 9, c = 5 become c, b, a and then b, c, a. The rows must therefore arrive in ascending
    // key order.
    std::reverse(rows.begin(), rows.end());
    std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
        return greater(a.at(valueColumn), b.at(valueColumn));
    });
    if (rows.size() > limit) {
        rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(limit), rows.end());
    }
    return rows;
}

// One list of names is shared by all rows of a result; the callers hold it in a static, so it is
// built once.
std::shared_ptr<const std::vector<std::string>> names(std::vector<std::string> columns) {
    return std::make_shared<const std::vector<std::string>>(std::move(columns));
}

} // namespace

// Reads the columns by position, so a statement passed here must select exactly what `columns`
// lists, in that order.
FocusSegments::Segment FocusSegments::take(sqlite3_stmt* s) {
    Segment segment;
    segment.row = sqlite3_column_int64(s, 0);
    segment.startKind = timeNull;
    if (auto start = textColumn(s, 1)) {
        if (auto millis = Calendar::canonicalMillis(*start)) {
            segment.start = *millis;
            segment.startKind = timeCanonical;
        } else {
            // For an odd time `start` is an index into odd_ and not a moment, so it means nothing
            // without startKind. The index is taken before the text is appended: the first odd
            // text gets 0. Texts must stay in place while segments refer to them, and so those of
            // replaced segments remain too.
            segment.start = static_cast<std::int64_t>(odd_.size());
            segment.startKind = timeOdd;
            odd_.emplace_back(*start);
        }
    }
    auto app = textColumn(s, 2);
    segment.app = keyOf(app ? Key(std::string(*app)) : Key());
    // The host statements keep the segments with a page: a URL that is not empty.
    auto url = textColumn(s, 3);
    // UINT32_MAX means no page at all. A page whose host expression gives NULL gets id 0 instead
    // and still forms a group of its own.
    segment.host = url && !url->empty() ? keyOf(hostOf(*url, *zone_)) : UINT32_MAX;
    // Anything but NULL, an integer or a real SUM() reads in a way of its own.
    auto number = [&](int column, Number& value, std::uint8_t& kind) {
        switch (sqlite3_column_type(s, column)) {
        case SQLITE_NULL:
            kind = numberNull;
            break;
        case SQLITE_INTEGER:
            kind = numberInteger;
            value.integer = sqlite3_column_int64(s, column);
            break;
        case SQLITE_FLOAT:
            kind = numberReal;
            value.real = sqlite3_column_double(s, column);
            break;
        default:
            throw Unusual();
        }
    };
    number(4, segment.seconds, segment.secondsKind);
    number(5, segment.ticks, segment.ticksKind);
    // Has to come after the start and its kind are set, since the local day and hour are worked
    // out from them.
    locate(segment);
    return segment;
}

// Id 0 stands for NULL, so keys_ must already hold an entry there before the first real key is
// added. Apps and hosts share these ids, which is why the per-group arrays elsewhere are sized by
// keys_ for both.
std::uint32_t FocusSegments::keyOf(const Key& key) {
    if (!key) {
        return 0;
    }
    // The id given out is the index the key is about to take in keys_, so the map and the vector
    // must grow together.
    auto [found, added] = keyIndex_.try_emplace(*key, static_cast<std::uint32_t>(keys_.size()));
    if (added) {
        keys_.push_back(key);
    }
    return found->second;
}

// Can be run again on a segment already placed: it rewrites the day and hour and leaves the start
// alone, which is what sameZone() relies on.
void FocusSegments::locate(Segment& segment) {
    segment.day = noDay;
    segment.hour = noHour;
    try {
        Stamp stamp;
        if (segment.startKind == timeCanonical) {
            stamp = zone_->fromMillis(segment.start);
        } else if (segment.startKind == timeOdd) {
            stamp = zone_->stamp(odd_[static_cast<std::size_t>(segment.start)]);
        }
        // A NULL start leaves the stamp at its defaults, so such a segment keeps noDay and noHour.
        if (stamp.local) {
            segment.day = stamp.day;
            segment.hour = static_cast<std::uint8_t>(stamp.minute / 60);
        }
    } catch (const Unusual&) {
        // One such time marks the whole set: keepRows() then leaves out the daily rows,
        // attentionRows() refuses, and sameZone() tries the placing again.
        zoneUnknown_ = true;
    }
}

bool FocusSegments::less(const Segment& a, const Segment& b) const {
    // The start's order in the index on it, NULL first and texts byte by byte; then the row.
    if (a.startKind == timeNull || b.startKind == timeNull) {
        // With one NULL the NULL goes first; with two, the row below decides.
        if (a.startKind != b.startKind) {
            return a.startKind == timeNull;
        }
    } else if (a.startKind == timeCanonical && b.startKind == timeCanonical) {
        // Comparing the numbers gives the same order as comparing the texts, because the archive's
        // form has fixed widths from the year down to the milliseconds.
        if (a.start != b.start) {
            return a.start < b.start;
        }
    } else {
        // Once an odd text is involved the moment no longer counts, since the index orders by
        // text. The canonical side is turned back into its text for the comparison.
        auto text = [&](const Segment& segment) {
            return segment.startKind == timeCanonical ? canonicalText(segment.start)
                                                      : odd_[static_cast<std::size_t>(segment.start)];
        };
        if (const int order = text(a).compare(text(b)); order != 0) {
            return order < 0;
        }
    }
    return a.row < b.row;
}

namespace {
// take() depends on this column order; read() and reread() append their own WHERE.
const std::string columns = "SELECT id, start_utc, app, url, active_s, ticks FROM focus";
}

void FocusSegments::read(Build& b) {
    // By row, in slices so that no statement holds the connection long; then in the fragmentation
    // statement's order, which the watcher's rows mostly have already.
    std::optional<std::int64_t> low;
    std::int64_t high = 0;
    eachRow(
        b, "focus fragmentation", "SELECT MIN(id), MAX(id), COUNT(*) FROM focus", {}, [&](sqlite3_stmt* s) {
            // MIN() over an empty table is NULL, which leaves `low` unset, and the loop below then
            // reads nothing.
            if (sqlite3_column_type(s, 0) == SQLITE_INTEGER) {
                low = sqlite3_column_int64(s, 0);
                high = sqlite3_column_int64(s, 1);
                segments_.reserve(static_cast<std::size_t>(sqlite3_column_int64(s, 2)));
            }
            return true;
        });
    constexpr std::int64_t slice = 25'000;
    // The lower bound is exclusive, so the first slice starts one below the lowest id. Ids 1 to
    // 60000 are read as 0–25000, 25000–50000 and 50000–75000, and the loop stops as 75000 is not
    // below 60000.
    for (std::int64_t from = low.value_or(0) - 1; low && from < high; from += slice) {
        eachRow(b,
                "focus fragmentation",
                columns + " WHERE id > ?1 AND id <= ?2",
                {from, from + slice},
                [&](sqlite3_stmt* s) {
                    segments_.push_back(take(s));
                    return true;
                });
    }
    auto byStart = [this](const Segment& x, const Segment& y) { return less(x, y); };
    // The linear check spares the sort when the rows already come in order. The order itself is a
    // must: reread() merges into it and attentionRows() searches it by halves.
    if (!std::is_sorted(segments_.begin(), segments_.end(), byStart)) {
        std::sort(segments_.begin(), segments_.end(), byStart);
    }
}

// Takes the ids of rows that were added, changed or deleted. Their old segments go first and
// whatever the table still holds for them is read back, so a deleted row simply does not return.
// Duplicate ids are harmless.
void FocusSegments::reread(Build& b, std::vector<std::int64_t> rows) {
    if (rows.empty()) {
        return;
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // The removal keeps the rest in order, which the merge at the end needs. The ids have to be
    // sorted for the binary search.
    std::erase_if(segments_, [&](const Segment& segment) {
        return std::binary_search(rows.begin(), rows.end(), segment.row);
    });
    // The ids travel as a single JSON parameter, so their number does not run into the limit on
    // bound parameters: 7, 3, 7 become "[3,7]".
    std::string list = "[";
    for (std::int64_t row : rows) {
        list += (list.size() > 1 ? "," : "") + std::to_string(row);
    }
    list += "]";
    std::vector<Segment> written;
    eachRow(b,
            "focus fragmentation",
            columns + " WHERE id IN (SELECT value FROM json_each(?1))",
            {list},
            [&](sqlite3_stmt* s) {
                written.push_back(take(s));
                return true;
            });
    auto byStart = [this](const Segment& x, const Segment& y) { return less(x, y); };
    std::sort(written.begin(), written.end(), byStart);
    // Kept as an offset because the insert may reallocate and would invalidate an iterator.
    const auto before = static_cast<std::ptrdiff_t>(segments_.size());
    segments_.insert(segments_.end(), written.begin(), written.end());
    // Both halves are sorted by the same comparison, so one merge restores the full order without
    // sorting everything again.
    std::inplace_merge(segments_.begin(), segments_.begin() + before, segments_.end(), byStart);
}

std::vector<std::uint32_t> FocusSegments::groupsInKeyOrder(const std::vector<bool>& seen) const {
    // Groups in the order of their keys, NULL first.
    std::vector<std::uint32_t> ids;
    // Ids follow first appearance and not key order, hence the sort below. An id without a segment
    // in this pass gives no row, as GROUP BY would give none.
    for (std::uint32_t id = 0; id < seen.size(); ++id) {
        if (seen[id]) {
            ids.push_back(id);
        }
    }
    std::sort(ids.begin(), ids.end(), [&](std::uint32_t x, std::uint32_t y) {
        return keyLess(keys_[x], keys_[y]);
    });
    return ids;
}

// No segment is left out by the filters here, so they must be those of the whole archive. Each
// result is filed under the statement's own text and parameters. A sum that overflows throws
// Unusual, with the statements filed before it remaining in `kept`.
void FocusSegments::keepRows(const Filters& filters, KeptRows& kept) const {
    const Sql appsSql = attentionAppsSql(filters);
    const Sql sitesSql = attentionSitesSql(filters);
    const Sql daysSql = focusDailySql(filters);
    const Sql deepSql = deepReadSql(filters);
    // Rows that are already kept are not replaced, and the pass over the segments is skipped when
    // nothing is wanted.
    const bool apps = !kept.find("attentionApps", appsSql);
    const bool sites = !kept.find("attentionSites", sitesSql);
    // A local day the report's code does not reproduce is left to the statement.
    const bool days = !zoneUnknown_ && !kept.find("focusDaily", daysSql);
    const bool deep = !kept.find("deepRead", deepSql);
    if (!apps && !sites && !days && !deep) {
        return;
    }

    // The table is scanned by row and each group's rows summed in that order; the segments are kept by
    // start, which for the watcher's rows is the same order.
    std::vector<std::uint32_t> byRow;
    const bool inRowOrder = std::is_sorted(
        segments_.begin(), segments_.end(), [](const Segment& x, const Segment& y) { return x.row < y.row; });
    if (!inRowOrder) {
        // A list of indexes is sorted instead of the segments, which must stay in start order.
        // Rows 5, 3, 9 give the indexes 1, 0, 2.
        byRow.resize(segments_.size());
        for (std::uint32_t i = 0; i < byRow.size(); ++i) {
            byRow[i] = i;
        }
        std::sort(byRow.begin(), byRow.end(), [&](std::uint32_t x, std::uint32_t y) {
            return segments_[x].row < segments_[y].row;
        });
    }
    std::vector<Sum> appSeconds(keys_.size());
    std::vector<Sum> appTicks(keys_.size());
    std::vector<bool> appSeen(keys_.size(), false);
    std::vector<Sum> hostSeconds(keys_.size());
    std::vector<bool> hostSeen(keys_.size(), false);
    std::map<std::int32_t, std::pair<Sum, Sum>> daySums; // noDay, NULL, first
    // Neighbouring segments mostly share a day, so the last entry is remembered to save a lookup.
    // The pointer stays valid because inserting into a std::map does not move its other elements.
    std::pair<Sum, Sum>* lastDay = nullptr;
    std::int32_t lastDayKey = noDay;
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        const Segment& s = segments_[inRowOrder ? i : byRow[i]];
        appSeconds[s.app].add(s.secondsKind, s.seconds);
        appTicks[s.app].add(s.ticksKind, s.ticks);
        appSeen[s.app] = true;
        if (s.host != UINT32_MAX) {
            hostSeconds[s.host].add(s.secondsKind, s.seconds);
            hostSeen[s.host] = true;
        }
        if (!lastDay || s.day != lastDayKey) {
            lastDay = &daySums[s.day];
            lastDayKey = s.day;
        }
        lastDay->first.add(s.secondsKind, s.seconds);
        lastDay->second.add(s.ticksKind, s.ticks);
    }
    if (apps) {
        static const auto appColumns = names({"app", "a", "o"});
        Rows rows;
        for (std::uint32_t id : groupsInKeyOrder(appSeen)) {
            rows.emplace_back(appColumns,
                              std::vector<DBValue>{
                                  textValue(keys_[id]), appSeconds[id].value(), twice(appTicks[id].value())});
        }
        // Column 1 is the seconds, by which the statement ranks its 15 rows.
        kept.add("attentionApps", appsSql, byValueDescending(std::move(rows), 1, 15));
    }
    if (sites || deep) {
        static const auto hostColumns = names({"h", "a"});
        Rows rows;
        for (std::uint32_t id : groupsInKeyOrder(hostSeen)) {
            rows.emplace_back(hostColumns,
                              std::vector<DBValue>{textValue(keys_[id]), hostSeconds[id].value()});
        }
        if (sites) {
            // This passes a copy, because the deepRead rows below need every host, still in key
            // order. The move must therefore come last.
            kept.add("attentionSites", sitesSql, byValueDescending(rows, 1, 15));
        }
        if (deep) {
            kept.add("deepRead", deepSql, std::move(rows));
        }
    }
    if (days) {
        static const auto dayColumns = names({"d", "a", "t"});
        Rows rows;
        // The map already runs in ascending day order.
        for (const auto& [day, sums] : daySums) {
            rows.emplace_back(dayColumns,
                              std::vector<DBValue>{day == noDay ? DBValue() : DBValue(dayText(day)),
                                                   sums.first.value(),
                                                   sums.second.value()});
        }
        kept.add("focusDaily", daysSql, std::move(rows));
    }
}

std::vector<double> FocusSegments::seconds() const {
    // Each value as a row's value is read as a real: NULL as 0.
    std::vector<double> seconds;
    // One value per segment in the kept order, by start and then row, so positions match
    // segments_.
    seconds.reserve(segments_.size());
    for (const Segment& segment : segments_) {
        const Number& n = segment.seconds;
        seconds.push_back(segment.secondsKind == numberInteger ? static_cast<double>(n.integer)
                          : segment.secondsKind == numberReal  ? n.real
                                                               : 0.0);
    }
    return seconds;
}

// Without a cutoff every segment counts, those with a NULL start included. `byStart` tells which
// order the statements would read the rows in; it matters for sums of reals and for which of
// several equal longest values is kept.
AttentionRows FocusSegments::attentionRows(const std::optional<std::string>& cutoff, bool byStart) const {
    if (zoneUnknown_) {
        throw Unusual();
    }
    // The window's segments: those whose start is at or after the cutoff as text, which is the order
    // they are kept in. A NULL start is in no window.
    auto before = [&](const Segment& segment) {
        switch (segment.startKind) {
        case timeCanonical:
            return canonicalText(segment.start) < *cutoff;
        case timeOdd:
            return odd_[static_cast<std::size_t>(segment.start)] < *cutoff;
        default:
            return true;
        }
    };
    const auto first =
        cutoff ? static_cast<std::size_t>(std::partition_point(segments_.begin(), segments_.end(), before) -
                                          segments_.begin())
               : std::size_t{0};
    // Left empty when the segments can be taken as they lie.
    std::vector<std::uint32_t> byRow;
    if (!byStart && !std::is_sorted(segments_.begin() + static_cast<std::ptrdiff_t>(first),
                                    segments_.end(),
                                    [](const Segment& x, const Segment& y) { return x.row < y.row; })) {
        for (auto i = static_cast<std::uint32_t>(first); i < segments_.size(); ++i) {
            byRow.push_back(i);
        }
        std::sort(byRow.begin(), byRow.end(), [&](std::uint32_t x, std::uint32_t y) {
            return segments_[x].row < segments_[y].row;
        });
    }

    struct Group {
        Sum seconds;
        Sum ticks;
        std::int64_t count = 0;
        std::uint8_t longestKind = numberNull;
        Number longest{0};
    };
    auto valueOf = [](std::uint8_t kind, const Number& n) {
        return kind == numberInteger ? DBValue(n.integer) : kind == numberReal ? DBValue(n.real) : DBValue();
    };
    std::vector<Group> apps(keys_.size());
    std::vector<Group> hosts(keys_.size());
    std::vector<bool> appSeen(keys_.size(), false);
    std::vector<bool> hostSeen(keys_.size(), false);
    // One slot for each hour and a last one, at noHour, for segments without a local time.
    std::vector<Sum> hours(noHour + 1);
    std::vector<bool> hourSeen(noHour + 1, false);
    std::vector<std::int32_t> days;
    for (std::size_t i = first; i < segments_.size(); ++i) {
        // byRow covers only the window, so its positions count from `first`: with first = 3,
        // segment position 3 reads byRow[0].
        const Segment& s = segments_[byRow.empty() ? i : byRow[i - first]];
        Group& app = apps[s.app];
        app.seconds.add(s.secondsKind, s.seconds);
        app.ticks.add(s.ticksKind, s.ticks);
        ++app.count;
        // MAX() keeps the first of equal values; numbers compare by value whatever their kind.
        auto exact = [](std::uint8_t kind, const Number& n) {
            return kind == numberInteger ? static_cast<long double>(n.integer)
                                         : static_cast<long double>(n.real);
        };
        // A strict comparison keeps the earlier of equal values together with its kind: 3 followed
        // by 3.0 stays the integer 3.
        if (s.secondsKind != numberNull &&
            (app.longestKind == numberNull ||
             exact(s.secondsKind, s.seconds) > exact(app.longestKind, app.longest))) {
            app.longestKind = s.secondsKind;
            app.longest = s.seconds;
        }
        appSeen[s.app] = true;
        if (s.host != UINT32_MAX) {
            Group& host = hosts[s.host];
            host.seconds.add(s.secondsKind, s.seconds);
            host.ticks.add(s.ticksKind, s.ticks);
            ++host.count;
            hostSeen[s.host] = true;
        }
        hours[s.hour].add(s.secondsKind, s.seconds);
        hourSeen[s.hour] = true;
        // Skips only repeats that follow one another; the sort and unique further down remove the
        // rest.
        if (days.empty() || days.back() != s.day) {
            days.push_back(s.day);
        }
    }

    AttentionRows rows;
    static const auto appColumns = names({"app", "a", "o"});
    static const auto appDetailColumns = names({"app", "a", "o", "n", "longest"});
    static const auto hostColumns = names({"h", "a"});
    static const auto hostDetailColumns = names({"h", "a", "o", "n"});
    static const auto hourColumns = names({"h", "a"});
    static const auto dayColumns = names({"d"});
    for (std::uint32_t id : groupsInKeyOrder(appSeen)) {
        const Group& g = apps[id];
        const DBValue text = textValue(keys_[id]);
        rows.apps.emplace_back(appColumns,
                               std::vector<DBValue>{text, g.seconds.value(), twice(g.ticks.value())});
        rows.appsDetailed.emplace_back(appDetailColumns,
                                       std::vector<DBValue>{text,
                                                            g.seconds.value(),
                                                            twice(g.ticks.value()),
                                                            DBValue(g.count),
                                                            valueOf(g.longestKind, g.longest)});
    }
    for (std::uint32_t id : groupsInKeyOrder(hostSeen)) {
        const Group& g = hosts[id];
        const DBValue text = textValue(keys_[id]);
        rows.sites.emplace_back(hostColumns, std::vector<DBValue>{text, g.seconds.value()});
        rows.sitesDetailed.emplace_back(
            hostDetailColumns,
            std::vector<DBValue>{text, g.seconds.value(), twice(g.ticks.value()), DBValue(g.count)});
    }
    // All four rank by column 1, the seconds. The detailed apps are not cut, and SIZE_MAX stands
    // for no limit.
    rows.apps = byValueDescending(std::move(rows.apps), 1, 15);
    rows.appsDetailed = byValueDescending(std::move(rows.appsDetailed), 1, SIZE_MAX);
    rows.sites = byValueDescending(std::move(rows.sites), 1, 15);
    rows.sitesDetailed = byValueDescending(std::move(rows.sitesDetailed), 1, 20);
    // Hours in their order, NULL first.
    if (hourSeen[noHour]) {
        rows.hourly.emplace_back(hourColumns, std::vector<DBValue>{DBValue(), hours[noHour].value()});
    }
    for (std::uint8_t hour = 0; hour < noHour; ++hour) {
        if (hourSeen[hour]) {
            rows.hourly.emplace_back(
                hourColumns,
                std::vector<DBValue>{DBValue(static_cast<std::int64_t>(hour)), hours[hour].value()});
        }
    }
    // Days as texts, newest first, NULL last.
    std::sort(days.begin(), days.end());
    days.erase(std::unique(days.begin(), days.end()), days.end());
    std::vector<std::string> texts;
    bool noneDay = false;
    for (std::int32_t day : days) {
        if (day == noDay) {
            noneDay = true;
        } else {
            texts.push_back(dayText(day));
        }
    }
    // Sorted as texts because that is what the column holds; for years of four digits this is also
    // the order of the days.
    std::sort(texts.begin(), texts.end(), std::greater<>());
    for (std::string& text : texts) {
        rows.days.emplace_back(dayColumns, std::vector<DBValue>{DBValue(std::move(text))});
    }
    if (noneDay) {
        rows.days.emplace_back(dayColumns, std::vector<DBValue>{DBValue()});
    }
    return rows;
}

// Returns false when the segments were placed anew, in which case rows made from the earlier days
// and hours no longer match them.
bool FocusSegments::sameZone() {
    if (!zoneUnknown_ && zone_->sameZone()) {
        return true;
    }
    // A fresh Calendar is needed because the old one remembers the offsets of the former zone. The
    // flag is cleared before the loop, as locate() raises it again if a time still cannot be
    // placed. Starts and rows do not change, so the segments need no new sort.
    zone_ = std::make_unique<Calendar>();
    zoneUnknown_ = false;
    for (Segment& segment : segments_) {
        locate(segment);
    }
    return false;
}

} // namespace kestrove::report
