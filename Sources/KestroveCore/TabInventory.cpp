#include "KestroveCore/TabInventory.h"

#include "KestroveCore/DesktopWording.h"
#include "KestroveCore/JsonFields.h"
#include "KestroveCore/ScriptableBrowsers.h"
#include "KestroveCore/Text.h"

#include "KestroveCore/URLParts.h"
#include "Platform/Applications.h"
#include "Platform/Scripting.h"
#include "Platform/Workspace.h"

namespace kestrove {

using nlohmann::json;
using namespace json_fields;

namespace {

using ScriptableBrowsers::consentMissing;
using ScriptableBrowsers::consentWouldRequireUser;

// The tab list script, after its "tell application id" line.
constexpr const char* listScriptBody = "    set s to (ASCII character 31)\n"
                                       "    set out to \"\"\n"
                                       "    repeat with w from 1 to (count of windows)\n"
                                       "        if (mode of window w) is \"normal\" then\n"
                                       "        repeat with t from 1 to (count of tabs of window w)\n"
                                       "            try\n"
                                       "                set out to out & w & s & t & s & (URL of tab t of "
                                       "window w) & s & (title of tab t of window w) & linefeed\n"
                                       "            end try\n"
                                       "        end repeat\n"
                                       "        end if\n"
                                       "    end repeat\n"
                                       "    return out\n"
                                       "end tell";

std::string tellLine(BrowserKind kind) {
    return ScriptableBrowsers::tellApplication(browser_kind::bundleIdentifier(kind));
}

std::optional<platform::RunningApplication> firstRunning(const platform::Services& services,
                                                         BrowserKind kind) {
    const auto& workspace = services.workspace;
    if (!workspace)
        return std::nullopt;
    auto running = workspace->runningApplications(browser_kind::bundleIdentifier(kind));
    if (running.empty())
        return std::nullopt;
    return running.front();
}

TabSourceState unreachable() {
    return TabSourceState::failed(desktop_wording::apply("Automation couldn\u2019t connect to this browser"));
}

TabSourceState scriptFailure(const platform::BrowserReply& reply) {
    if (reply.errorNumber == consentMissing)
        return TabSourceState::needsConsent();
    if (!reply.errorMessage.empty())
        return TabSourceState::failed(reply.errorMessage);
    return TabSourceState::failed("script error " + std::to_string(reply.errorNumber));
}

// Asks for a tab action: success is an empty tab list.
TabSourceState act(const platform::Services& services, const platform::BrowserRequest& request) {
    const auto& scripting = services.scripting;
    if (!scripting)
        return TabSourceState::failed("script error 0");
    const platform::BrowserReply reply = scripting->ask(request);
    if (reply.ok)
        return TabSourceState::withTabs({});
    return scriptFailure(reply);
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

std::vector<Entry> inventory(const platform::Services& services) {
    const auto& applications = services.applications;
    if (!applications || !applications->applicationURL(browser_kind::bundleIdentifier(BrowserKind::chrome)))
        return {};
    return {{BrowserKind::chrome, state(services, BrowserKind::chrome)}};
}

TabSourceState state(const platform::Services& services, BrowserKind kind) {
    auto script = listScript(kind);
    if (!script)
        return TabSourceState::unsupported();
    auto app = firstRunning(services, kind);
    if (!app)
        return TabSourceState::notRunning();
    const auto& scripting = services.scripting;
    if (!scripting)
        return unreachable();

    const int permission = scripting->automationPermission(app->processIdentifier, false);
    if (permission == consentMissing || permission == consentWouldRequireUser)
        return TabSourceState::needsConsent();
    if (permission != 0)
        return unreachable();

    const platform::BrowserReply reply =
        scripting->ask(platform::BrowserRequest::tabList(browser_kind::bundleIdentifier(kind), *script));
    if (!reply.ok)
        return scriptFailure(reply);
    std::vector<BrowserTab> tabs = TabInventory::tabs(reply.tabs, kind);
    return tabs.empty() ? TabSourceState::noWindows() : TabSourceState::withTabs(std::move(tabs));
}

bool requestConsent(const platform::Services& services, BrowserKind kind) {
    auto app = firstRunning(services, kind);
    const auto& scripting = services.scripting;
    if (!app || !scripting)
        return false;
    return scripting->automationPermission(app->processIdentifier, true) == 0;
}

TabSourceState close(const platform::Services& services, const BrowserTab& tab) {
    return act(services,
               platform::BrowserRequest::closeTab(browser_kind::bundleIdentifier(tab.browser),
                                                  tab.window,
                                                  tab.index,
                                                  tellLine(tab.browser) + "\n" + "    close tab " +
                                                      std::to_string(tab.index) + " of window " +
                                                      std::to_string(tab.window) + "\n" + "end tell"));
}

TabSourceState focus(const platform::Services& services, const BrowserTab& tab) {
    const std::string window = std::to_string(tab.window);
    const std::string index = std::to_string(tab.index);
    std::string select;
    if (tab.browser == BrowserKind::safari) {
        select = "    set current tab of window " + window + "\n" + "        to tab " + index +
                 " of window " + window + "\n";
    } else {
        select = "    set active tab index of window " + window + "\n" + "        to " + index + "\n";
    }
    return act(services,
               platform::BrowserRequest::focusTab(browser_kind::bundleIdentifier(tab.browser),
                                                  tab.window,
                                                  tab.index,
                                                  tellLine(tab.browser) + "\n" +
                                                      "    activate\n"
                                                      "    try\n"
                                                      "        set index of window " +
                                                      window + " to 1\n" + "    end try\n" + select +
                                                      "end tell"));
}

std::optional<std::string> listScript(BrowserKind kind) {
    if (kind == BrowserKind::safari || kind == BrowserKind::firefox)
        return std::nullopt;
    return tellLine(kind) + "\n" + listScriptBody;
}

std::vector<BrowserTab> tabs(const std::vector<platform::ListedTab>& listed, BrowserKind browser) {
    std::vector<BrowserTab> kept;
    for (const platform::ListedTab& tab : listed) {
        if (tab.url.empty())
            continue;
        // Browsers pass page titles on as they found them, broken bytes and all.
        kept.push_back(
            {browser, tab.window, tab.tab, text::repairUTF8(tab.url), text::repairUTF8(tab.title)});
    }
    return kept;
}

} // namespace TabInventory

} // namespace kestrove
