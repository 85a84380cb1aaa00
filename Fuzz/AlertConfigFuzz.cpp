// The stored alert thresholds.

#include "FuzzSupport.h"
#include "KestroveCore/AlertEngine.h"

#include <nlohmann/json.hpp>

using namespace kestrove;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (auto config = AlertConfig::fromJSON(std::string(fuzz::textOf(data, size)))) {
        std::string stored;
        try {
            stored = config->toJSON();
        } catch (const nlohmann::json::exception&) {
            return 0; // a site that is not UTF-8 is not written (the caller drops the save)
        }
        fuzz::check(AlertConfig::fromJSON(stored) == config);
    }
    return 0;
}
