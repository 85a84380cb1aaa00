#pragma once

#include "KestroveCore/BrowserKind.h"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrove {

class ArchiveStore;

// Where a link opens: a browser and, for the Chromium family, a profile directory ("" lets the
// browser choose).
struct LinkTarget {
    BrowserKind browser = BrowserKind::safari;
    std::string profile;

    LinkTarget() = default;
    LinkTarget(BrowserKind browser, std::string profile) : browser(browser), profile(std::move(profile)) {}

    // "chrome|Profile 1"; always joined, so "safari|" when no profile is named.
    std::string id() const;
    // "Google Chrome · Profile 1", or the display name alone.
    std::string label() const;

    bool operator==(const LinkTarget&) const = default;
};

// One user rule: links matching the pattern open in the target.
struct RouteRule {
    std::string id; // an upper-case hyphenated UUID
    std::string pattern;
    LinkTarget target;

    // New rules, however made, have a fresh random identity.
    RouteRule();
    RouteRule(std::string pattern, LinkTarget target);

    bool operator==(const RouteRule&) const = default;
};

// The whole routing configuration.
struct RouterConfig {
    bool enabled = true;
    LinkTarget fallback{BrowserKind::safari, ""};
    std::vector<RouteRule> rules;
    // Profile directories added by hand, keyed by the browser's raw value.
    std::map<std::string, std::vector<std::string>> profiles;

    bool operator==(const RouterConfig&) const = default;
};

// JSON forms. Reading is strict: a missing required key, a wrong type, an unknown browser or a rule
// identity that is not UUID text throws nlohmann::json::exception.
void to_json(nlohmann::json& json, const LinkTarget& target);
void from_json(const nlohmann::json& json, LinkTarget& target);
void to_json(nlohmann::json& json, const RouteRule& rule);
void from_json(const nlohmann::json& json, RouteRule& rule);
void to_json(nlohmann::json& json, const RouterConfig& config);
void from_json(const nlohmann::json& json, RouterConfig& config);

// Keeps the routing configuration as JSON in the archive's meta table under "router.config".
class RouterStore {
public:
    explicit RouterStore(ArchiveStore& store) : store(store) {}

    // Never fails: anything unreadable gives the defaults as a whole.
    RouterConfig config();
    // The saved configuration; none when none was ever saved or it cannot be read.
    std::optional<RouterConfig> stored();
    // Never fails: a configuration that cannot be encoded is not written. A rule whose id is not
    // UUID text is stored with a fresh one, since reading refuses it and every rule with it.
    void save(const RouterConfig& config);

    ArchiveStore& store;
};

namespace RuleEngine {
// The first rule, in list order, whose pattern matches the URL.
std::optional<RouteRule> match(std::string_view url, const std::vector<RouteRule>& rules);
// A path pattern (contains "/"), a host glob (contains "*" or "?") or a domain pattern.
bool matches(std::string_view pattern, std::string_view url);
// Whether the wildcard pattern covers the whole text: "*" any run of characters, "?" exactly one,
// everything else itself. Characters are user-perceived characters.
bool glob(std::string_view pattern, std::string_view text);
} // namespace RuleEngine

} // namespace kestrove
