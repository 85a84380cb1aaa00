#pragma once

#include "KestroveCore/ArchiveStore.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrove::bench {

// What a synthetic archive holds. The same options and seed always give the same rows.
struct GeneratorOptions {
    std::uint64_t seed = 42;
    std::size_t visits = 100'000;
    std::size_t hosts = 20'000;
    std::size_t focusSegments = 20'000;
    std::size_t searches = 10'000;
    int days = 730;                // visits spread over this many days before `now`
    double taggedHostShare = 0.02; // hosts with a user or automatic domain tag
};

// One browser profile the generator writes visits for.
struct GeneratedSource {
    HistorySource source;
    std::vector<HistoryVisit> visits;
    std::vector<HistorySearch> searches;
};

// The visits and searches of every source (three browsers, several profiles), in visit-id order.
std::vector<GeneratedSource> generateHistory(const GeneratorOptions& options, Date now);

// Fills an archive: merges every generated source, then adds focus segments and tags.
void generateArchive(ArchiveStore& archive, const GeneratorOptions& options, Date now);

} // namespace kestrove::bench
