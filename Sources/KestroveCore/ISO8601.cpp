#include "KestroveCore/ISO8601.h"

#include <algorithm>
#include <cstdio>

namespace kestrove::ISO8601 {

using namespace std::chrono;

std::string format(Date date) {
    auto ms = floor<milliseconds>(std::clamp(date, earliest, latest));
    auto day = floor<days>(ms);
    year_month_day ymd{day};
    hh_mm_ss<milliseconds> time{ms - day};
    char buffer[40];
    std::snprintf(buffer,
                  sizeof buffer,
                  "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ",
                  static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()),
                  static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()),
                  static_cast<int>(time.subseconds().count()));
    return buffer;
}

namespace {
bool digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
    if (at + count > text.size()) {
        return false;
    }
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        char c = text[i];
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    return true;
}
} // namespace

std::optional<Date> parse(std::string_view text) {
    int y, mo, d, h, mi, s;
    if (!digits(text, 0, 4, y) || text.size() < 20 || text[4] != '-' || !digits(text, 5, 2, mo) ||
        text[7] != '-' || !digits(text, 8, 2, d) || text[10] != 'T' || !digits(text, 11, 2, h) ||
        text[13] != ':' || !digits(text, 14, 2, mi) || text[16] != ':' || !digits(text, 17, 2, s)) {
        return std::nullopt;
    }
    std::size_t at = 19;
    if (at >= text.size() || text[at] != '.') {
        return std::nullopt;
    }
    ++at;
    long long fractionMs = 0;
    std::size_t fractionDigits = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        if (fractionDigits < 3) {
            fractionMs = fractionMs * 10 + (text[at] - '0');
        }
        ++fractionDigits;
        ++at;
    }
    if (fractionDigits == 0 || fractionDigits > 9) {
        return std::nullopt;
    }
    for (std::size_t k = fractionDigits; k < 3; ++k) {
        fractionMs *= 10;
    }
    int offsetMinutes = 0;
    if (at < text.size() && text[at] == 'Z') {
        ++at;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        int oh, om;
        int sign = text[at] == '-' ? -1 : 1;
        if (!digits(text, at + 1, 2, oh) || at + 3 >= text.size() || text[at + 3] != ':' ||
            !digits(text, at + 4, 2, om) || oh > 23 || om > 59) {
            return std::nullopt;
        }
        offsetMinutes = sign * (oh * 60 + om);
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != text.size()) {
        return std::nullopt;
    }
    year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    if (!ymd.ok() || h > 23 || mi > 59 || s > 59) {
        return std::nullopt;
    }
    const Date instant = sys_days{ymd} + hours{h} + minutes{mi} + seconds{s} + milliseconds{fractionMs} -
                         minutes{offsetMinutes};
    if (!holds(instant)) {
        return std::nullopt;
    }
    return instant;
}

} // namespace kestrove::ISO8601
