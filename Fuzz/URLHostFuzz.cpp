// Links and hosts from pages and other programs: URL parsing, the host of a tab and the site roll-up.

#include "FuzzSupport.h"
#include "KestroveCore/Classifier.h"
#include "KestroveCore/Domain.h"
#include "KestroveCore/TabInventory.h"
#include "KestroveCore/URLParts.h"

using namespace kestrove;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::textOf(data, size);
    if (auto parts = parseURL(text)) {
        if (parts->hasHost()) {
            Domain::rollup(parts->host);
        }
    }
    percentDecoded(text);
    Domain::rollup(text);
    Classifier::pageInput(text, "title");
    BrowserTab tab;
    tab.url = std::string(text);
    tab.host();
    return 0;
}
