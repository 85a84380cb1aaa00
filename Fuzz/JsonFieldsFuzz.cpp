// The strict readers of JSON objects that the stored settings and the wire records share.

#include "FuzzSupport.h"
#include "KestroveCore/JsonFields.h"

using namespace kestrove;
using nlohmann::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::textOf(data, size);
    json_fields::isUUIDText(text);
    const json value = json::parse(text, nullptr, false);
    if (value.is_discarded()) {
        return 0;
    }
    for (const char* key : {"id", "window", "index", "url", "capturedAt"}) {
        try {
            json_fields::requiredString(value, key);
        } catch (const json::exception&) {
        }
        try {
            json_fields::requiredInteger(value, key);
        } catch (const json::exception&) {
        }
    }
    return 0;
}
