#include "KestroveCore/HostExpression.h"

#include <sqlite3.h>

namespace kestrove {

std::string hostExpression(std::string_view column) {
    std::string out(kHostExpression);
    if (column == "url") {
        return out;
    }
    // Every "url" in the expression is the column reference; none is part of another word.
    std::string replaced;
    for (std::size_t at = 0; at < out.size();) {
        if (out.compare(at, 3, "url") == 0) {
            replaced += column;
            at += 3;
        } else {
            replaced += out[at++];
        }
    }
    return replaced;
}

std::optional<std::string_view> asciiHost(std::string_view url) {
    for (unsigned char c : url) {
        if (c >= 0x80 || c == 0) {
            return std::nullopt;
        }
    }
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (url.size() >= 4 && lower(url[0]) == 'h' && lower(url[1]) == 't' && lower(url[2]) == 't' &&
        lower(url[3]) == 'p') {
        const std::size_t slashes = url.find("//");
        // substr(url, instr(url,'//') + 2): from the second character when there is no "//".
        const std::size_t from = slashes == std::string_view::npos ? 1 : slashes + 2;
        std::string_view rest = from <= url.size() ? url.substr(from) : std::string_view();
        return rest.substr(0, rest.find('/'));
    }
    return url.substr(0, 40);
}

namespace {
constexpr const char* kHostFunction = "kestrove_ascii_host";

void asciiHostFunction(sqlite3_context* context, int, sqlite3_value** values) {
    if (sqlite3_value_type(values[0]) != SQLITE_TEXT) {
        return; // NULL: the expression decides
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(values[0]));
    const auto size = static_cast<std::size_t>(sqlite3_value_bytes(values[0]));
    if (auto host = asciiHost(text ? std::string_view(text, size) : std::string_view())) {
        sqlite3_result_text(context, host->data(), static_cast<int>(host->size()), SQLITE_TRANSIENT);
    }
}
} // namespace

std::string computedHostExpression(std::string_view column) {
    return "COALESCE(" + std::string(kHostFunction) + "(" + std::string(column) + "), " +
           hostExpression(column) + ")";
}

void installHostFunction(sqlite3* db) {
    sqlite3_create_function_v2(db,
                               kHostFunction,
                               1,
                               SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                               nullptr,
                               &asciiHostFunction,
                               nullptr,
                               nullptr,
                               nullptr);
}

} // namespace kestrove
