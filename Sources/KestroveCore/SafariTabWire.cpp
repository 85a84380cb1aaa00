#include "KestroveCore/SafariTabWire.h"

#include "KestroveCore/JsonFields.h"

#include <cmath>

namespace kestrove {

using nlohmann::json;
using namespace json_fields;

namespace {

// 2001-01-01T00:00:00Z in Unix seconds.
constexpr std::int64_t kReferenceUnixSeconds = 978307200;

// The scheme of an absolute URL: letters, digits, "+", "-", "." before the first ":".
std::optional<std::string> lowerScheme(std::string_view url) {
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    std::string scheme;
    for (std::size_t i = 0; i < colon; ++i) {
        char c = url[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!letter && (i == 0 || !other))
            return std::nullopt;
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        scheme.push_back(c);
    }
    return scheme;
}

} // namespace

namespace SafariTabWire {

std::string extensionID(std::string_view hostBundleID) {
    return std::string(hostBundleID) + ".safaritabs";
}

bool isRequestID(std::string_view text) {
    return isUUIDText(text);
}

std::optional<std::string> actionFileName(std::string_view requestID) {
    if (!isRequestID(requestID))
        return std::nullopt;
    return "safari-tab-action-" + std::string(requestID) + ".json";
}

std::optional<SafariTabEntry> regularEntry(std::int64_t window,
                                           std::int64_t index,
                                           std::optional<bool> isPrivate,
                                           const std::optional<std::string>& url,
                                           const std::optional<std::string>& title) {
    if (!isPrivate || *isPrivate)
        return std::nullopt;
    if (window < 1 || index < 1)
        return std::nullopt;
    if (!url)
        return std::nullopt;
    auto scheme = lowerScheme(*url);
    if (!scheme || (*scheme != "http" && *scheme != "https"))
        return std::nullopt;
    return SafariTabEntry{window, index, *url, title.value_or("")};
}

double referenceSeconds(std::chrono::system_clock::time_point date) {
    using namespace std::chrono;
    const auto sinceReference = date - system_clock::time_point(seconds(kReferenceUnixSeconds));
    return duration<double>(sinceReference).count();
}

std::optional<std::chrono::system_clock::time_point> dateFromReferenceSeconds(double value) {
    using namespace std::chrono;
    if (!std::isfinite(value))
        return std::nullopt;
    // Microseconds survive the trip through a double for any date of this era.
    const double micros = std::round(value * 1e6);
    const double limit =
        static_cast<double>(duration_cast<microseconds>(system_clock::duration::max()).count()) / 2;
    if (std::fabs(micros) > limit)
        return std::nullopt;
    const auto sinceReference =
        duration_cast<system_clock::duration>(microseconds(static_cast<std::int64_t>(micros)));
    return system_clock::time_point(seconds(kReferenceUnixSeconds)) + sinceReference;
}

std::string encode(const SafariTabSnapshot& snapshot) {
    return json(snapshot).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string encode(const SafariTabActionResult& result) {
    return json(result).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<SafariTabSnapshot> decodeSnapshot(std::string_view text) {
    try {
        return json::parse(text).get<SafariTabSnapshot>();
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

std::optional<SafariTabActionResult> decodeActionResult(std::string_view text) {
    try {
        return json::parse(text).get<SafariTabActionResult>();
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

} // namespace SafariTabWire

void to_json(json& j, const SafariTabEntry& entry) {
    j = json{{"window", entry.window}, {"index", entry.index}, {"url", entry.url}, {"title", entry.title}};
}

void from_json(const json& j, SafariTabEntry& entry) {
    entry.window = requiredInteger(j, "window");
    entry.index = requiredInteger(j, "index");
    entry.url = requiredString(j, "url");
    entry.title = requiredString(j, "title");
}

void to_json(json& j, const SafariTabSnapshot& snapshot) {
    j = json{{"requestID", snapshot.requestID},
             {"capturedAt", SafariTabWire::referenceSeconds(snapshot.capturedAt)},
             {"tabs", snapshot.tabs}};
}

void from_json(const json& j, SafariTabSnapshot& snapshot) {
    snapshot.requestID = requiredString(j, "requestID");
    const json& captured = required(j, "capturedAt");
    if (!captured.is_number())
        invalid("number expected for capturedAt");
    auto date = SafariTabWire::dateFromReferenceSeconds(captured.get<double>());
    if (!date)
        invalid("capturedAt out of range");
    snapshot.capturedAt = *date;
    const json& tabs = required(j, "tabs");
    if (!tabs.is_array())
        invalid("array expected for tabs");
    snapshot.tabs.clear();
    for (const json& tab : tabs)
        snapshot.tabs.push_back(tab.get<SafariTabEntry>());
}

void to_json(json& j, const SafariTabActionResult& result) {
    j = json{{"requestID", result.requestID}, {"applied", result.applied}};
}

void from_json(const json& j, SafariTabActionResult& result) {
    result.requestID = requiredString(j, "requestID");
    const json& applied = required(j, "applied");
    if (!applied.is_boolean())
        invalid("Boolean expected for applied");
    result.applied = applied.get<bool>();
}

} // namespace kestrove
