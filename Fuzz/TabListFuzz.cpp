// The tab list a browser answers with, and the drag form of each tab.

#include "FuzzSupport.h"
#include "KestroveCore/TabInventory.h"

using namespace kestrove;
using nlohmann::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::textOf(data, size);
    for (const BrowserTab& tab : TabInventory::tabs(platform::readTabList(text), BrowserKind::chrome)) {
        tab.id();
        tab.host();
        // A listed tab can be dragged: its JSON reads back as the same tab.
        const std::string dragged = json(tab).dump();
        fuzz::check(json::parse(dragged).get<BrowserTab>() == tab);
    }
    try {
        json::parse(text).get<BrowserTab>();
    } catch (const json::exception&) {
    }
    return 0;
}
