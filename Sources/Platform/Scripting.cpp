#include "Platform/Scripting.h"

#include <limits>
#include <optional>

namespace kestrove::platform {

namespace {

constexpr char unitSeparator = '\x1f';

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

} // namespace

std::vector<ListedTab> readTabList(std::string_view reply) {
    std::vector<ListedTab> tabs;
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
        auto tab = decimal(fields[1]);
        if (!window || !tab)
            continue;

        ListedTab listed{*window, *tab, std::string(fields[2]), {}};
        if (fields.size() > 3) {
            // The title is everything after the URL, so a separator inside it survives.
            const std::size_t titleStart = static_cast<std::size_t>(fields[3].data() - line.data());
            listed.title = std::string(line.substr(titleStart));
        }
        tabs.push_back(std::move(listed));
    }
    return tabs;
}

BrowserReply readScriptReply(BrowserRequest::Kind kind, std::string_view reply) {
    BrowserReply read = BrowserReply::success();
    switch (kind) {
    case BrowserRequest::Kind::frontTab:
        if (const std::size_t separator = reply.find(unitSeparator); separator != std::string_view::npos) {
            read.url = std::string(reply.substr(0, separator));
            read.title = std::string(reply.substr(separator + 1));
        }
        break;
    case BrowserRequest::Kind::frontURL:
        read.url = std::string(reply);
        break;
    case BrowserRequest::Kind::tabList:
        read.tabs = readTabList(reply);
        break;
    case BrowserRequest::Kind::closeTab:
    case BrowserRequest::Kind::focusTab:
        break;
    }
    return read;
}

BrowserReply Scripting::ask(const BrowserRequest& request) {
    const ScriptOutcome outcome = run(request.script);
    if (!outcome.ok)
        return BrowserReply::failure(outcome.errorNumber, outcome.errorMessage);
    return readScriptReply(request.kind, outcome.text);
}

} // namespace kestrove::platform
