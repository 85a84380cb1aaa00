#include "KestroveCore/TabInventory.h"

#include "KestroveCore/JsonFields.h"
#include "KestroveCore/ScriptableBrowsers.h"
#include "KestroveCore/Text.h"

#include "KestroveCore/URLParts.h"
#include "Platform/Applications.h"
#include "Platform/Scripting.h"
#include "Platform/Services.h"
#include "Platform/TabListScript.h"
#include "Platform/Workspace.h"

#include <cmath>
#include <limits>

namespace kestrove {

using nlohmann::json;
using namespace json_fields;

namespace {

using ScriptableBrowsers::consentMissing;
using ScriptableBrowsers::consentWouldRequireUser;
using ScriptableBrowsers::unitSeparator;

// A decimal integer with an optional sign, as the browser writes window and tab numbers.
std::optional<std::int64_t> decimal(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i == text.size())
        return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        const int digit = c - '0';
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

std::string tellLine(BrowserKind kind) {
    return ScriptableBrowsers::tellApplication(browser_kind::bundleIdentifier(kind));
}

std::optional<platform::RunningApplication> firstRunning(BrowserKind kind) {
    const auto& workspace = platform::services().workspace;
    if (!workspace)
        return std::nullopt;
    auto running = workspace->runningApplications(browser_kind::bundleIdentifier(kind));
    if (running.empty())
        return std::nullopt;
    return running.front();
}

TabSourceState scriptFailure(const platform::ScriptOutcome& outcome) {
    if (outcome.errorNumber == consentMissing)
        return TabSourceState::needsConsent();
    if (!outcome.errorMessage.empty())
        return TabSourceState::failed(outcome.errorMessage);
    return TabSourceState::failed("script error " + std::to_string(outcome.errorNumber));
}

// Runs an action script: success is an empty tab list.
TabSourceState run(const std::string& source) {
    const auto& scripting = platform::services().scripting;
    if (!scripting)
        return TabSourceState::failed("script error 0");
    const platform::ScriptOutcome outcome = scripting->run(source);
    if (outcome.ok)
        return TabSourceState::withTabs({});
    return scriptFailure(outcome);
}

} // namespace

std::string BrowserTab::id() const {
    return browser_kind::rawValue(browser) + "|" + std::to_string(window) + "|" + std::to_string(index);
}

std::string BrowserTab::host() const {
    auto parts = parseURL(url);
    return parts && parts->hasHost() ? parts->host : url;
}

void to_json(json& j, const BrowserTab& tab) {
    // Tabs come from other programs: text that is not UTF-8 would make the whole drag unencodable.
    j = json{{"browser", browser_kind::rawValue(tab.browser)},
             {"window", tab.window},
             {"index", tab.index},
             {"url", text::repairUTF8(tab.url)},
             {"title", text::repairUTF8(tab.title)}};
}

void from_json(const json& j, BrowserTab& tab) {
    const std::string raw = requiredString(j, "browser");
    auto kind = browser_kind::fromRaw(raw);
    if (!kind)
        invalid("unknown browser " + raw);
    tab.browser = *kind;
    tab.window = requiredInteger(j, "window");
    tab.index = requiredInteger(j, "index");
    tab.url = requiredString(j, "url");
    tab.title = requiredString(j, "title");
}

namespace TabInventory {

std::vector<Entry> inventory() {
    const auto& applications = platform::services().applications;
    if (!applications || !applications->applicationURL(browser_kind::bundleIdentifier(BrowserKind::chrome)))
        return {};
    return {{BrowserKind::chrome, state(BrowserKind::chrome)}};
}

TabSourceState state(BrowserKind kind) {
    auto script = listScript(kind);
    if (!script)
        return TabSourceState::unsupported();
    auto app = firstRunning(kind);
    if (!app)
        return TabSourceState::notRunning();
    const auto& scripting = platform::services().scripting;
    if (!scripting)
        return TabSourceState::failed("Automation couldn\u2019t connect to this browser");

    const int permission = scripting->automationPermission(app->processIdentifier, false);
    if (permission == consentMissing || permission == consentWouldRequireUser)
        return TabSourceState::needsConsent();
    if (permission != 0)
        return TabSourceState::failed("Automation couldn\u2019t connect to this browser");

    const platform::ScriptOutcome outcome = scripting->run(*script);
    if (!outcome.ok)
        return scriptFailure(outcome);
    std::vector<BrowserTab> tabs = parse(outcome.text, kind);
    return tabs.empty() ? TabSourceState::noWindows() : TabSourceState::withTabs(std::move(tabs));
}

bool requestConsent(BrowserKind kind) {
    auto app = firstRunning(kind);
    const auto& scripting = platform::services().scripting;
    if (!app || !scripting)
        return false;
    return scripting->automationPermission(app->processIdentifier, true) == 0;
}

TabSourceState close(const BrowserTab& tab) {
    return run(tellLine(tab.browser) + "\n" + "    close tab " + std::to_string(tab.index) + " of window " +
               std::to_string(tab.window) + "\n" + "end tell");
}

TabSourceState focus(const BrowserTab& tab) {
    const std::string window = std::to_string(tab.window);
    const std::string index = std::to_string(tab.index);
    std::string select;
    if (tab.browser == BrowserKind::safari) {
        select = "    set current tab of window " + window + "\n" + "        to tab " + index +
                 " of window " + window + "\n";
    } else {
        select = "    set active tab index of window " + window + "\n" + "        to " + index + "\n";
    }
    return run(tellLine(tab.browser) + "\n" +
               "    activate\n"
               "    try\n"
               "        set index of window " +
               window + " to 1\n" + "    end try\n" + select + "end tell");
}

std::optional<std::string> listScript(BrowserKind kind) {
    if (kind == BrowserKind::safari || kind == BrowserKind::firefox)
        return std::nullopt;
    return tellLine(kind) + "\n" + std::string(platform::tabListScriptBody);
}

std::vector<BrowserTab> parse(std::string_view reply, BrowserKind browser) {
    std::vector<BrowserTab> tabs;
    std::size_t start = 0;
    while (start <= reply.size()) {
        std::size_t end = reply.find('\n', start);
        if (end == std::string_view::npos)
            end = reply.size();
        const std::string_view line = reply.substr(start, end - start);
        start = end + 1;
        if (line.empty())
            continue;

        std::vector<std::string_view> fields;
        for (std::size_t from = 0;;) {
            const std::size_t separator = line.find(unitSeparator, from);
            fields.push_back(line.substr(
                from, separator == std::string_view::npos ? std::string_view::npos : separator - from));
            if (separator == std::string_view::npos)
                break;
            from = separator + 1;
        }
        if (fields.size() < 3)
            continue;
        auto window = decimal(fields[0]);
        auto index = decimal(fields[1]);
        if (!window || !index || fields[2].empty())
            continue;

        // Browsers pass page titles on as they found them, broken bytes and all.
        BrowserTab tab{browser, *window, *index, text::repairUTF8(fields[2]), {}};
        if (fields.size() > 3) {
            // The title is everything after the URL, so a separator inside it survives.
            const std::size_t titleStart = static_cast<std::size_t>(fields[3].data() - line.data());
            tab.title = text::repairUTF8(line.substr(titleStart));
        }
        tabs.push_back(std::move(tab));
    }
    return tabs;
}

} // namespace TabInventory

} // namespace kestrove
