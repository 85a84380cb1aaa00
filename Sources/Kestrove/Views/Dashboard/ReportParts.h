#pragma once

#include "KestroveCore/Report/ReportEngine.h"

#include <functional>

namespace kestrove::ReportParts {

using Report = ReportEngine::Report;

// Whether two reports agree on the parts one view reads: a view whose parts are the same keeps
// what it shows instead of being built again.
using Same = std::function<bool(const Report&, const Report&)>;

// The parts named by `members`, e.g. parts<&Report::topSites, &Report::totalVisits>().
template <auto... members> Same parts() {
    return [](const Report& a, const Report& b) { return ((a.*members == b.*members) && ...); };
}

} // namespace kestrove::ReportParts
