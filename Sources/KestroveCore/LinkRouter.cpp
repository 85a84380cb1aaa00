#include "KestroveCore/LinkRouter.h"

#include "KestroveCore/ArchiveStore.h"
#include "KestroveCore/JsonFields.h"
#include "KestroveCore/URLParts.h"

#include <unicode/locid.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <cstdio>
#include <memory>
#include <random>

namespace kestrove {

using nlohmann::json;
using namespace json_fields;

namespace {

const char* const kConfigKey = "router.config";

std::string upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'f')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

std::string newUUID() {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    unsigned char bytes[16];
    for (int i = 0; i < 16; i += 8) {
        std::uint64_t word = generator();
        for (int j = 0; j < 8; ++j)
            bytes[i + j] = static_cast<unsigned char>(word >> (8 * j));
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    char text[37];
    std::snprintf(text,
                  sizeof text,
                  "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  bytes[0],
                  bytes[1],
                  bytes[2],
                  bytes[3],
                  bytes[4],
                  bytes[5],
                  bytes[6],
                  bytes[7],
                  bytes[8],
                  bytes[9],
                  bytes[10],
                  bytes[11],
                  bytes[12],
                  bytes[13],
                  bytes[14],
                  bytes[15]);
    return text;
}

// Only the four top-level keys may be left out; null counts as left out.
const json* optionalKey(const json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

bool isASCII(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

std::string lowercased(std::string_view text) {
    if (isASCII(text)) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

// Space separators and the tab; line breaks stay.
std::string_view trimmed(std::string_view text) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    auto blank = [](UChar32 c) { return c == '\t' || (c >= 0 && u_charType(c) == U_SPACE_SEPARATOR); };
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(s, next, length, c);
        if (!blank(c))
            break;
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(s, start, previous, c);
        if (!blank(c))
            break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

// A text cut into user-perceived characters. In ASCII text every byte is one character (but for a
// CR LF pair), so the common case needs no cutting and no memory beyond the text; other text keeps
// the offsets where its characters begin.
class Characters {
public:
    explicit Characters(std::string_view text);

    std::size_t size() const { return ascii_ ? text_.size() : starts_.size() - 1; }
    std::string_view operator[](std::size_t i) const {
        return ascii_ ? text_.substr(i, 1) : text_.substr(starts_[i], starts_[i + 1] - starts_[i]);
    }

private:
    std::string_view text_;
    bool ascii_;
    std::vector<std::size_t> starts_; // and the end, last
};

Characters::Characters(std::string_view text)
    : text_(text), ascii_(isASCII(text) && text.find('\r') == std::string_view::npos) {
    if (ascii_)
        return;
    struct Closer {
        void operator()(UBreakIterator* it) const { ubrk_close(it); }
    };
    thread_local std::unique_ptr<UBreakIterator, Closer> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        UBreakIterator* it = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
        return std::unique_ptr<UBreakIterator, Closer>(U_SUCCESS(status) ? it : nullptr);
    }();
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (iterator && U_SUCCESS(status)) {
        ubrk_setUText(iterator.get(), utext, &status);
    }
    if (!iterator || U_FAILURE(status)) {
        utext_close(utext);
        // Without ICU's segmentation, code points are the next best unit.
        const auto* s = reinterpret_cast<const uint8_t*>(text.data());
        const int32_t length = static_cast<int32_t>(text.size());
        for (int32_t i = 0; i < length;) {
            starts_.push_back(static_cast<std::size_t>(i));
            UChar32 c;
            U8_NEXT(s, i, length, c);
        }
        starts_.push_back(text.size());
        return;
    }
    starts_.push_back(static_cast<std::size_t>(ubrk_first(iterator.get())));
    for (int32_t end = ubrk_next(iterator.get()); end != UBRK_DONE; end = ubrk_next(iterator.get())) {
        starts_.push_back(static_cast<std::size_t>(end));
    }
    ubrk_setText(iterator.get(), nullptr, 0, &status); // drop the reference to the UText before closing it
    utext_close(utext);
}

} // namespace

// MARK: records

std::string LinkTarget::id() const {
    return browser_kind::rawValue(browser) + "|" + profile;
}

std::string LinkTarget::label() const {
    std::string text = browser_kind::displayName(browser);
    if (!profile.empty()) {
        text += " \u00B7 " + profile;
    }
    return text;
}

RouteRule::RouteRule() : id(newUUID()) {}

RouteRule::RouteRule(std::string pattern, LinkTarget target)
    : id(newUUID()), pattern(std::move(pattern)), target(std::move(target)) {}

void to_json(json& j, const LinkTarget& target) {
    j = json{{"browser", browser_kind::rawValue(target.browser)}, {"profile", target.profile}};
}

void from_json(const json& j, LinkTarget& target) {
    const std::string raw = requiredString(j, "browser");
    auto kind = browser_kind::fromRaw(raw);
    if (!kind)
        invalid("unknown browser " + raw);
    target.browser = *kind;
    target.profile = requiredString(j, "profile");
}

void to_json(json& j, const RouteRule& rule) {
    j = json{{"id", rule.id}, {"pattern", rule.pattern}, {"target", rule.target}};
}

void from_json(const json& j, RouteRule& rule) {
    const std::string id = requiredString(j, "id");
    if (!isUUIDText(id))
        invalid("rule id is not a UUID");
    rule.id = upper(id);
    rule.pattern = requiredString(j, "pattern");
    rule.target = required(j, "target").get<LinkTarget>();
}

void to_json(json& j, const RouterConfig& config) {
    json profiles = json::object();
    for (const auto& [browser, directories] : config.profiles) {
        profiles[browser] = directories;
    }
    j = json{{"enabled", config.enabled},
             {"fallback", config.fallback},
             {"rules", config.rules},
             {"profiles", profiles}};
}

void from_json(const json& j, RouterConfig& config) {
    if (!j.is_object())
        invalid("object expected");
    RouterConfig read;
    if (const json* enabled = optionalKey(j, "enabled")) {
        if (!enabled->is_boolean())
            invalid("enabled is not a Boolean");
        read.enabled = enabled->get<bool>();
    }
    if (const json* fallback = optionalKey(j, "fallback")) {
        read.fallback = fallback->get<LinkTarget>();
    }
    if (const json* rules = optionalKey(j, "rules")) {
        if (!rules->is_array())
            invalid("rules is not an array");
        for (const json& rule : *rules)
            read.rules.push_back(rule.get<RouteRule>());
    }
    if (const json* profiles = optionalKey(j, "profiles")) {
        if (!profiles->is_object())
            invalid("profiles is not an object");
        for (const auto& [browser, list] : profiles->items()) {
            if (!list.is_array())
                invalid("profile list is not an array");
            std::vector<std::string> directories;
            for (const json& directory : list) {
                if (!directory.is_string())
                    invalid("profile is not a string");
                directories.push_back(directory.get<std::string>());
            }
            read.profiles[browser] = std::move(directories);
        }
    }
    config = std::move(read);
}

// MARK: store

RouterConfig RouterStore::config() {
    return stored().value_or(RouterConfig());
}

std::optional<RouterConfig> RouterStore::stored() {
    auto text = store.metaGet(kConfigKey);
    if (!text)
        return std::nullopt;
    try {
        return json::parse(*text).get<RouterConfig>();
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

void RouterStore::save(const RouterConfig& config) {
    RouterConfig stored = config;
    for (RouteRule& rule : stored.rules) {
        if (!isUUIDText(rule.id))
            rule.id = newUUID();
    }
    std::string text;
    try {
        text = json(stored).dump();
    } catch (const json::exception&) {
        return; // text that is not UTF-8 cannot be written as JSON
    }
    store.metaSet(kConfigKey, text);
}

// MARK: matching

namespace {

// A whole-text match of pattern characters over text characters. Runs of stars are one star;
// matching then backtracks only to the latest star, never recursing, so long texts and patterns
// cannot exhaust the stack.
bool globCharacters(const Characters& pattern, const Characters& txt) {
    std::vector<std::string_view> pat;
    pat.reserve(pattern.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        std::string_view c = pattern[i];
        if (c == "*" && !pat.empty() && pat.back() == "*")
            continue;
        pat.push_back(c);
    }
    std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < txt.size()) {
        if (p < pat.size() && pat[p] != "*" && (pat[p] == "?" || pat[p] == txt[t])) {
            ++p;
            ++t;
        } else if (p < pat.size() && pat[p] == "*") {
            star = p++;
            mark = t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pat.size() && pat[p] == "*")
        ++p;
    return p == pat.size();
}

// One URL as the patterns compare it. Lower-casing and cutting a long URL into characters cost more
// than any single comparison, so each form is made once per URL, and only when a pattern needs it.
class Subject {
public:
    explicit Subject(std::string_view url) : url_(url) {}
    Subject(const Subject&) = delete;
    Subject& operator=(const Subject&) = delete;

    const std::optional<URLParts>& parts() {
        if (!parsed_) {
            parts_ = parseURL(url_);
            parsed_ = true;
        }
        return parts_;
    }
    // The whole URL text, lower-cased, in characters.
    const Characters& whole() {
        if (!whole_)
            whole_.emplace(lowercased(url_));
        return whole_->characters;
    }
    // The host followed by the path, lower-cased, in characters.
    const Characters& hostAndPath() {
        if (!hostAndPath_) {
            const auto& p = parts();
            hostAndPath_.emplace(lowercased(p ? p->host + p->path : std::string()));
        }
        return hostAndPath_->characters;
    }
    // The lower-cased host; empty when the URL has none.
    const std::string& host() {
        if (!host_) {
            const auto& p = parts();
            host_ = p && p->hasHost() ? lowercased(p->host) : std::string();
        }
        return *host_;
    }
    const Characters& hostCharacters() {
        if (!hostText_)
            hostText_.emplace(host());
        return hostText_->characters;
    }

private:
    // The views point into the text, which therefore never moves once cut.
    struct Cut {
        explicit Cut(std::string value) : text(std::move(value)), characters(text) {}
        Cut(const Cut&) = delete;
        Cut& operator=(const Cut&) = delete;
        std::string text;
        Characters characters;
    };

    std::string_view url_;
    bool parsed_ = false;
    std::optional<URLParts> parts_;
    std::optional<Cut> whole_;
    std::optional<Cut> hostAndPath_;
    std::optional<std::string> host_;
    std::optional<Cut> hostText_;
};

bool matchesSubject(std::string_view pattern, Subject& url) {
    const std::string p = lowercased(trimmed(pattern));
    if (p.empty())
        return false;

    if (p.find('/') != std::string::npos) {
        const Characters pat(p);
        return globCharacters(pat, url.whole()) || globCharacters(pat, url.hostAndPath());
    }

    const std::string& h = url.host();
    if (h.empty())
        return false;
    if (p.find_first_of("*?") != std::string::npos)
        return globCharacters(Characters(p), url.hostCharacters());
    return h == p || (h.size() > p.size() && h.compare(h.size() - p.size(), p.size(), p) == 0 &&
                      h[h.size() - p.size() - 1] == '.');
}

} // namespace

namespace RuleEngine {

std::optional<RouteRule> match(std::string_view url, const std::vector<RouteRule>& rules) {
    Subject subject(url);
    for (const RouteRule& rule : rules) {
        if (matchesSubject(rule.pattern, subject))
            return rule;
    }
    return std::nullopt;
}

bool matches(std::string_view pattern, std::string_view url) {
    Subject subject(url);
    return matchesSubject(pattern, subject);
}

bool glob(std::string_view pattern, std::string_view text) {
    return globCharacters(Characters(pattern), Characters(text));
}

} // namespace RuleEngine

} // namespace kestrove
