// The stored time form: parsing any text, formatting any instant.

#include "FuzzSupport.h"
#include "KestroveCore/ISO8601.h"

#include <cstring>

using namespace kestrove;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::textOf(data, size);
    if (auto date = ISO8601::parse(text)) {
        // Whatever is accepted is written back in the one stored form and reads back the same.
        const std::string stored = ISO8601::format(*date);
        fuzz::check(stored.size() == 24);
        fuzz::check(ISO8601::parse(stored) == date);
    }
    if (size >= sizeof(std::int64_t)) {
        std::int64_t micros;
        std::memcpy(&micros, data, sizeof micros);
        fuzz::check(ISO8601::format(Date(std::chrono::microseconds(micros))).size() == 24);
    }
    return 0;
}
