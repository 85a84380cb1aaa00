// The Safari tab channel's files and names, as written by the other program.

#include "FuzzSupport.h"
#include "KestroveCore/SafariTabWire.h"

#include <cstring>

using namespace kestrove;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::textOf(data, size);
    if (auto snapshot = SafariTabWire::decodeSnapshot(text)) {
        // What the reader accepts, the writer writes back in a form the reader accepts again.
        auto again = SafariTabWire::decodeSnapshot(SafariTabWire::encode(*snapshot));
        fuzz::check(again && again->requestID == snapshot->requestID &&
                    again->tabs.size() == snapshot->tabs.size());
    }
    if (auto result = SafariTabWire::decodeActionResult(text)) {
        auto again = SafariTabWire::decodeActionResult(SafariTabWire::encode(*result));
        fuzz::check(again && again->requestID == result->requestID && again->applied == result->applied);
    }
    if (auto name = SafariTabWire::actionFileName(text)) {
        // A name from the other program never leaves the container folder.
        fuzz::check(name->find('/') == std::string::npos && name->find("..") == std::string::npos);
    }
    if (size >= sizeof(double)) {
        double seconds;
        std::memcpy(&seconds, data, sizeof seconds);
        if (auto date = SafariTabWire::dateFromReferenceSeconds(seconds)) {
            SafariTabWire::referenceSeconds(*date);
        }
    }
    return 0;
}
