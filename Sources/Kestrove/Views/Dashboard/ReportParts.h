#pragma once

#include "KestroveCore/Report/ReportEngine.h"

#include <functional>
#include <tuple>
#include <utility>
#include <vector>

namespace kestrove::ReportParts {

using Report = ReportEngine::Report;

// Whether two reports agree on the parts one view reads: a view whose parts are the same keeps
// what it shows instead of being built again.
using Same = std::function<bool(const Report&, const Report&)>;

// The fields of each record of the report, in one tuple of references.
inline auto fields(const ReportEngine::Count& v) {
    return std::tie(v.label, v.value, v.extra);
}
inline auto fields(const ReportEngine::SourceSummary& v) {
    return std::tie(v.name, v.visits, v.first, v.last);
}
inline auto fields(const ReportEngine::Session& v) {
    return std::tie(v.source, v.visits, v.domains, v.spanSeconds, v.start);
}
inline auto fields(const ReportEngine::DayPoint& v) {
    return std::tie(v.date, v.browser, v.count);
}
inline auto fields(const ReportEngine::FocusDay& v) {
    return std::tie(v.date, v.activeSeconds, v.ticks);
}
inline auto fields(const ReportEngine::DomainMonthly& v) {
    return std::tie(v.domain, v.monthly);
}
inline auto fields(const ReportEngine::SourceHours& v) {
    return std::tie(v.source, v.hours);
}
inline auto fields(const ReportEngine::SourceWeekdays& v) {
    return std::tie(v.source, v.days);
}
inline auto fields(const ReportEngine::SharedDomain& v) {
    return std::tie(v.domain, v.sources, v.visits);
}
inline auto fields(const ReportEngine::ChangedHost& v) {
    return std::tie(v.host, v.cur, v.prev, v.pct);
}
inline auto fields(const ReportEngine::CategoryDomains& v) {
    return std::tie(v.category, v.domains);
}
inline auto fields(const ReportEngine::CategoryMonthly& v) {
    return std::tie(v.category, v.monthly);
}
inline auto fields(const ReportEngine::TopicPages& v) {
    return std::tie(v.topic, v.pages);
}
inline auto fields(const ReportEngine::TopicMonthly& v) {
    return std::tie(v.topic, v.monthly);
}

template <typename T> bool same(const T& a, const T& b);

template <typename T> bool same(const std::vector<T>& a, const std::vector<T>& b) {
    return std::equal(
        a.begin(), a.end(), b.begin(), b.end(), [](const T& x, const T& y) { return same(x, y); });
}

// A record field by field; anything else (numbers, text, sets of text) by its own equality.
template <typename T> bool same(const T& a, const T& b) {
    if constexpr (requires { fields(a); }) {
        return std::apply(
            [&](const auto&... left) {
                return std::apply([&](const auto&... right) { return (same(left, right) && ...); },
                                  fields(b));
            },
            fields(a));
    } else {
        return a == b;
    }
}

// The parts named by `members`, e.g. parts<&Report::topSites, &Report::totalVisits>().
template <auto... members> Same parts() {
    return [](const Report& a, const Report& b) { return (same(a.*members, b.*members) && ...); };
}

} // namespace kestrove::ReportParts
