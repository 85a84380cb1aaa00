// The history readers over any database file a connected folder could hold.

#include "FuzzSupport.h"
#include "KestroveCore/HistoryExtractor.h"
#include "KestroveCore/SQLiteStore.h"

using namespace kestrove;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path file = fuzz::scratchFolder() / "History";
    fuzz::writeFile(file, data, size);
    for (auto engine :
         {HistorySource::Engine::chromium, HistorySource::Engine::firefox, HistorySource::Engine::safari}) {
        const HistorySource source{"chrome", "Default", file, engine};
        try {
            HistoryExtractor::extract(file, source);
        } catch (const DBError& error) {
            // A damaged or foreign database fails its source; nothing else may escape. A file SQLite
            // cannot read at all fails every reader alike.
            if (error.message.rfind("no such ", 0) != 0 && error.message.rfind("not a table", 0) != 0) {
                break;
            }
        }
    }
    return 0;
}
