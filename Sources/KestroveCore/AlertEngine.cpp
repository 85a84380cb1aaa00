#include "KestroveCore/AlertEngine.h"

#include "KestroveCore/ArchiveStore.h"
#include "KestroveCore/FocusWatcher.h"
#include "KestroveCore/HostExpression.h"
#include "KestroveCore/ISO8601.h"
#include "KestroveCore/URLParts.h"
#include "Platform/Clock.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>
#include <vector>

namespace kestrove {

namespace {

const char* const configKey = "alerts.config";
const char* const firedKey = "alerts.fired";

// The local date of the platform clock's present, as SQLite's own local calendar sees it.
const char* const todaySQL = "SELECT strftime('%Y-%m-%d',?,'localtime')";
const char* const dailySQL = "SELECT SUM(active_s) FROM focus\n"
                             "WHERE strftime('%Y-%m-%d',start_utc,'localtime') = ?";
const char* const daySegmentsSQL = "SELECT app, url, start_utc, end_utc, ticks, active_s FROM focus\n"
                                   "WHERE strftime('%Y-%m-%d',start_utc,'localtime') = ?\n"
                                   "ORDER BY start_utc";
const char* const latestSegmentSQL = "SELECT id, app, url, start_utc, end_utc FROM focus\n"
                                     "ORDER BY id DESC LIMIT 1";

const std::string& siteSQL() {
    static const std::string sql = "SELECT SUM(active_s) FROM focus\n"
                                   "WHERE strftime('%Y-%m-%d',start_utc,'localtime') = ?\n"
                                   "  AND (" +
                                   std::string(kHostExpression) +
                                   " = ?\n"
                                   "    OR substr(" +
                                   std::string(kHostExpression) +
                                   ", -(length(?) + 1))\n"
                                   "       = '.' || ?)";
    return sql;
}

// The sum in the first column of the first row; none for NULL, text, no row.
std::optional<double> seconds(const Rows& rows) {
    if (rows.empty() || rows.front().size() == 0)
        return std::nullopt;
    return rows.front().at(0).doubleValue();
}

bool reached(double seconds, std::int64_t minutes) {
    return seconds >= static_cast<double>(minutes) * 60.0;
}

std::string wholeMinutes(double seconds) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.0f", std::trunc(seconds / 60.0));
    return buffer;
}

// Keys are joined with "," in the stored fired state; a site typed with a comma (or a percent sign)
// is escaped so that it reads back as the same key.
std::string escapeKey(const std::string& key) {
    std::string out;
    for (char c : key) {
        if (c == '%')
            out += "%25";
        else if (c == ',')
            out += "%2C";
        else
            out += c;
    }
    return out;
}

std::string unescapeKey(const std::string& key) {
    std::string out;
    for (std::size_t i = 0; i < key.size(); ++i) {
        if (key[i] == '%' && i + 2 < key.size()) {
            std::string code = key.substr(i + 1, 2);
            if (code == "25") {
                out += '%';
                i += 2;
                continue;
            }
            if (code == "2C" || code == "2c") {
                out += ',';
                i += 2;
                continue;
            }
        }
        out += key[i];
    }
    return out;
}

Date currentTime(const std::shared_ptr<platform::Clock>& clock) {
    return dateOf(clock ? clock->now() : std::chrono::system_clock::now());
}

} // namespace

std::string AlertConfig::toJSON() const {
    nlohmann::json object = {
        {"enabled", enabled},
        {"dailyMinutes", dailyMinutes},
        {"streakMinutes", streakMinutes},
        {"agentMinutes", agentMinutes},
        {"siteCaps", siteCaps},
    };
    return object.dump();
}

std::optional<AlertConfig> AlertConfig::fromJSON(const std::string& text) {
    nlohmann::json object = nlohmann::json::parse(text, nullptr, false);
    if (object.is_discarded() || !object.is_object())
        return std::nullopt;

    auto integer = [&](const char* key) -> std::optional<std::int64_t> {
        auto it = object.find(key);
        if (it == object.end() || !it->is_number_integer())
            return std::nullopt;
        if (it->is_number_unsigned() &&
            it->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return it->get<std::int64_t>();
    };

    AlertConfig config;
    auto enabled = object.find("enabled");
    if (enabled == object.end() || !enabled->is_boolean())
        return std::nullopt;
    config.enabled = enabled->get<bool>();
    auto daily = integer("dailyMinutes");
    auto streak = integer("streakMinutes");
    auto agent = integer("agentMinutes");
    if (!daily || !streak || !agent)
        return std::nullopt;
    config.dailyMinutes = *daily;
    config.streakMinutes = *streak;
    config.agentMinutes = *agent;

    auto sites = object.find("siteCaps");
    if (sites == object.end() || !sites->is_object())
        return std::nullopt;
    for (const auto& [site, minutes] : sites->items()) {
        if (!minutes.is_number_integer())
            return std::nullopt;
        if (minutes.is_number_unsigned() &&
            minutes.get<std::uint64_t>() >
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        config.siteCaps[site] = minutes.get<std::int64_t>();
    }
    return config;
}

AlertEngine::AlertEngine(ArchiveStore& store, std::shared_ptr<platform::Clock> clock)
    : store(store), clock_(std::move(clock)) {
    loadFired();
}

AlertConfig AlertEngine::config() {
    auto text = store.metaGet(configKey);
    if (!text)
        return {};
    return AlertConfig::fromJSON(*text).value_or(AlertConfig{});
}

void AlertEngine::saveConfig(const AlertConfig& config) {
    std::string text;
    try {
        text = config.toJSON();
    } catch (const std::exception&) {
        return;
    }
    store.metaSet(configKey, text);
}

void AlertEngine::loadFired() {
    auto text = store.metaGet(firedKey);
    if (!text)
        return;
    auto bar = text->find('|');
    if (bar == std::string::npos)
        return;
    firedDay_ = text->substr(0, bar);
    std::size_t start = bar + 1;
    while (start <= text->size()) {
        auto comma = text->find(',', start);
        if (comma == std::string::npos)
            comma = text->size();
        if (comma > start)
            fired_.insert(unescapeKey(text->substr(start, comma - start)));
        start = comma + 1;
    }
}

void AlertEngine::persistFired() {
    std::string text = firedDay_ + "|";
    bool first = true;
    for (const auto& key : fired_) {
        if (!first)
            text += ",";
        text += escapeKey(key);
        first = false;
    }
    store.metaSet(firedKey, text);
}

void AlertEngine::evaluate(Date now) {
    {
        std::lock_guard guard(lock_);
        if (evaluating_)
            return;
        evaluating_ = true;
    }
    struct Finish {
        AlertEngine& engine;
        ~Finish() {
            std::lock_guard guard(engine.lock_);
            engine.evaluating_ = false;
        }
    } finish{*this};

    struct Notice {
        std::string key, title, body;
    };
    std::vector<Notice> kept;
    try {
        AlertConfig cfg = config();
        if (!cfg.enabled)
            return;

        std::string today;
        try {
            Rows rows = store.db->query(todaySQL, {ISO8601::format(currentTime(clock_))});
            if (rows.empty() || rows.front().size() == 0)
                return;
            auto text = rows.front().at(0).text();
            if (!text)
                return;
            today = *text;
        } catch (const DBError&) {
            return;
        }

        std::set<std::string> snapshot;
        {
            std::lock_guard guard(lock_);
            if (firedDay_ != today) {
                firedDay_ = today;
                fired_.clear();
            }
            snapshot = fired_;
        }

        auto query = [&](const std::string& sql, const Values& values) -> std::optional<double> {
            try {
                return seconds(store.db->query(sql, values));
            } catch (const DBError&) {
                return std::nullopt;
            }
        };

        std::vector<Notice> pending;
        if (cfg.dailyMinutes >= 1 && !snapshot.count("daily")) {
            auto total = query(dailySQL, {today});
            if (total && reached(*total, cfg.dailyMinutes)) {
                pending.push_back({"daily",
                                   "Focused browsing cap reached",
                                   wholeMinutes(*total) + " focused minutes today (cap " +
                                       std::to_string(cfg.dailyMinutes) + ")"});
            }
        }
        for (const auto& [site, minutes] : cfg.siteCaps) {
            std::string key = "site:" + site;
            if (minutes < 1 || snapshot.count(key))
                continue;
            auto total = query(siteSQL(), {today, site, site, site});
            if (total && reached(*total, minutes)) {
                pending.push_back({key,
                                   "Site cap reached",
                                   wholeMinutes(*total) + " focused minutes on " + site + " today (cap " +
                                       std::to_string(minutes) + ")"});
            }
        }
        if (cfg.agentMinutes >= 1 && !snapshot.count("agent")) {
            double total = suspectedAgentSeconds(today);
            if (reached(total, cfg.agentMinutes)) {
                pending.push_back({"agent",
                                   "Agent-driven browsing cap reached",
                                   wholeMinutes(total) + " suspected agent minutes today (cap " +
                                       std::to_string(cfg.agentMinutes) + ")"});
            }
        }
        if (cfg.streakMinutes >= 1) {
            if (auto streak = currentStreak(now); streak && reached(streak->seconds, cfg.streakMinutes)) {
                std::string key = "streak:" + std::to_string(streak->id);
                if (!snapshot.count(key)) {
                    pending.push_back(
                        {key,
                         "Still on " + streak->label,
                         wholeMinutes(streak->seconds) + " minutes straight without switching"});
                }
            }
        }
        if (pending.empty())
            return;

        {
            std::lock_guard guard(lock_);
            for (auto& notice : pending) {
                if (fired_.insert(notice.key).second)
                    kept.push_back(std::move(notice));
            }
            persistFired();
        }
    } catch (...) {
        return;
    }

    for (const auto& notice : kept) {
        try {
            deliver(notice.title, notice.body);
        } catch (...) {
        }
    }
}

double AlertEngine::suspectedAgentSeconds(const std::string& day) {
    Rows rows;
    try {
        rows = store.db->query(daySegmentsSQL, {day});
    } catch (const DBError&) {
        return 0;
    }

    std::set<std::string> browsers;
    for (const auto& [bundleID, name] : FocusWatcher::scriptableBrowsers)
        browsers.insert(name);

    struct Run {
        std::string app;
        std::set<std::string> urls;
        double ticks = 0;
        double active = 0;
        std::optional<Date> lastEnd;
    } run;
    double total = 0;
    auto close = [&] {
        double wall = run.ticks * FocusWatcher::interval;
        if (browsers.count(run.app) && static_cast<std::int64_t>(run.urls.size()) >= suspicionMinURLs &&
            run.active < wall * suspicionInputRatio) {
            total += wall;
        }
        run = Run{};
    };

    for (const auto& row : rows) {
        std::string app = row["app"].text().value_or("");
        std::string url = row["url"].text().value_or("");
        auto startText = row["start_utc"].text();
        auto endText = row["end_utc"].text();
        std::optional<Date> parsedStart = startText ? ISO8601::parse(*startText) : std::nullopt;
        Date start = parsedStart ? *parsedStart : currentTime(clock_);
        std::optional<Date> parsedEnd = endText ? ISO8601::parse(*endText) : std::nullopt;
        Date end = parsedEnd ? *parsedEnd : start;

        if (app != run.app || (run.lastEnd && start - *run.lastEnd > std::chrono::seconds(30)))
            close();
        run.ticks += static_cast<double>(row["ticks"].intValue().value_or(0));
        run.active += row["active_s"].doubleValue().value_or(0);
        if (!url.empty())
            run.urls.insert(url);
        run.lastEnd = end;
        run.app = app;
    }
    close();
    return total;
}

std::optional<AlertEngine::Streak> AlertEngine::currentStreak(Date now) {
    Rows rows;
    try {
        rows = store.db->query(latestSegmentSQL);
    } catch (const DBError&) {
        return std::nullopt;
    }
    if (rows.empty())
        return std::nullopt;
    const Row& row = rows.front();
    auto app = row["app"].text();
    auto startText = row["start_utc"].text();
    auto endText = row["end_utc"].text();
    if (!app || app->empty() || !startText || !endText)
        return std::nullopt;
    auto start = ISO8601::parse(*startText);
    auto end = ISO8601::parse(*endText);
    if (!start || !end)
        return std::nullopt;
    if (!(now - *end < std::chrono::seconds(6)))
        return std::nullopt;

    std::string label = *app;
    if (auto url = row["url"].text(); url && !url->empty()) {
        if (auto parts = parseURL(*url); parts && parts->hasHost())
            label += " · " + parts->host;
    }
    return Streak{
        row["id"].intValue().value_or(0), label, std::chrono::duration<double>(*end - *start).count()};
}

} // namespace kestrove
