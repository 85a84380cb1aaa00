// The classification service's replies: whatever comes back must end as stored tags or as one of the
// failures the caller is told to expect.

#include "FuzzSupport.h"
#include "KestroveCore/ArchiveStore.h"
#include "KestroveCore/Classifier.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

using namespace kestrove;

namespace {

ArchiveStore& archive() {
    static ArchiveStore store = [] {
        ArchiveStore made(fuzz::scratchFolder() / "kestrove.db");
        HistoryVisit visit;
        visit.visitID = 1;
        visit.url = "https://news.example.com/world/today";
        visit.title = "Today's world news";
        visit.visitedAt = Date(std::chrono::seconds(1'700'000'000));
        made.merge({visit}, {"chrome", "Default", "History", HistorySource::Engine::chromium});
        return made;
    }();
    return store;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ArchiveStore& store = archive();
    FuzzedDataProvider input(data, size);
    // One reply for the domains' request, one for the pages'.
    static std::string replies[2];
    static int call = 0;
    replies[0] = input.ConsumeRandomLengthString();
    replies[1] = input.ConsumeRemainingBytesAsString();
    call = 0;
    static Classifier classifier(store.db, [](const platform::HttpRequest&, const platform::Cancellation*) {
        return platform::HttpResponse{200, replies[call++ % 2]};
    });
    const int changesBefore = sqlite3_total_changes(store.db->handle());
    try {
        classifier.run(10, {});
    } catch (const ClassifierError&) {
    } catch (const nlohmann::json::parse_error&) {
    }
    // Stored tags would leave nothing to classify for the next input.
    if (sqlite3_total_changes(store.db->handle()) != changesBefore) {
        store.db->execute("DELETE FROM domain_categories");
        store.db->execute("DELETE FROM page_categories");
    }
    return 0;
}
