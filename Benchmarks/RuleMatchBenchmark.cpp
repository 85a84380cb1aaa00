// Rule matching against long URLs: one match of a 1 MB URL over 100 rules (the URL is lower-cased and
// cut into characters once per match), the same 100 rules tried one by one with matches() (once per
// rule), and the hostile patterns of the rule engine's tests, each of which must stay far below a
// second.
#include "KestroveCore/LinkRouter.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace kestrove;

namespace {

const std::string& longURL() {
    static const std::string url = "https://Example.com/" + std::string(1 << 20, 'a');
    return url;
}

// Path patterns, host globs and domain patterns, none of which matches the long URL, so every rule
// is tried.
std::vector<RouteRule> hundredRules() {
    std::vector<RouteRule> rules;
    for (int i = 0; i < 100; ++i) {
        std::string n = std::to_string(i);
        std::string pattern = i % 3 == 0   ? "example.com/" + n + "*"
                              : i % 3 == 1 ? "*.site" + n + ".example"
                                           : "site" + n + ".example";
        rules.emplace_back(pattern, LinkTarget(BrowserKind::chrome, ""));
    }
    return rules;
}

void BM_MatchLongURLOverHundredRules(benchmark::State& state) {
    const auto rules = hundredRules();
    for (auto _ : state) {
        benchmark::DoNotOptimize(RuleEngine::match(longURL(), rules));
    }
}
BENCHMARK(BM_MatchLongURLOverHundredRules)->Unit(benchmark::kMillisecond);

void BM_EachRuleOnItsOwn(benchmark::State& state) {
    const auto rules = hundredRules();
    for (auto _ : state) {
        for (const auto& rule : rules)
            benchmark::DoNotOptimize(RuleEngine::matches(rule.pattern, longURL()));
    }
}
BENCHMARK(BM_EachRuleOnItsOwn)->Unit(benchmark::kMillisecond);

void BM_HostilePattern(benchmark::State& state) {
    const std::string url = "https://example.com/" + std::string(200000, 'a');
    std::string manyStars;
    for (int i = 0; i < 2000; ++i)
        manyStars += "a*";
    const std::string patterns[] = {
        std::string(100000, '*'),
        "*/" + manyStars + "b",
        "*/" + manyStars,
        "example.com/" + std::string(200000, '?'),
        "example.com/" + std::string(199999, '?'),
        std::string(300000, 'x'),
    };
    const std::string& pattern = patterns[state.range(0)];
    for (auto _ : state) {
        benchmark::DoNotOptimize(RuleEngine::matches(pattern, url));
    }
}
BENCHMARK(BM_HostilePattern)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
