// The stored routing configuration and the matching of a clicked link against its rules.

#include "FuzzSupport.h"
#include "KestroveCore/LinkRouter.h"

#include <fuzzer/FuzzedDataProvider.h>

using namespace kestrove;
using nlohmann::json;

// Reads the same input twice: as a JSON configuration that must survive storing, then as a pattern
// and a link matched against that configuration's rules.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<RouteRule> rules;
    try {
        const auto config = json::parse(fuzz::textOf(data, size)).get<RouterConfig>();
        // What reads back is what was stored.
        fuzz::check(json::parse(json(config).dump(-1, ' ', false, json::error_handler_t::replace))
                        .get<RouterConfig>() == config);
        // Reached only once the JSON has been read; after a json exception the list stays empty
        // and matching runs with the appended rule alone.
        rules = config.rules;
    } catch (const json::exception&) {
    }

    FuzzedDataProvider input(data, size);
    const std::string pattern = input.ConsumeRandomLengthString(256);
    const std::string url = input.ConsumeRemainingBytesAsString();
    RuleEngine::matches(pattern, url);
    RuleEngine::glob(pattern, url);
    rules.push_back(RouteRule(pattern, LinkTarget(BrowserKind::chrome, "Default")));
    // The match may be a stored rule or the appended one; either way its own pattern must match
    // the link.
    if (auto rule = RuleEngine::match(url, rules)) {
        fuzz::check(RuleEngine::matches(rule->pattern, url));
    }
    return 0;
}
