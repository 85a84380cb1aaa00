#include "KestroveCore/Text.h"

#include <memory>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace kestrove::text {

std::string repairUTF8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const int32_t length = static_cast<int32_t>(bytes.size());
    // Fast path: most text is well formed and is returned as it is.
    bool wellFormed = true;
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) {
            wellFormed = false;
            break;
        }
    }
    if (wellFormed) {
        return std::string(bytes);
    }
    std::string out;
    out.reserve(bytes.size() + 8);
    for (int32_t i = 0; i < length;) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(bytes.substr(start, i - start));
        }
    }
    return out;
}

namespace {
template <typename Visit> void forEachBoundary(std::string_view utf8, Visit visit) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    if (U_FAILURE(status)) {
        return;
    }
    it->setText(unicode);
    std::size_t n = 0;
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; end = it->next()) {
        ++n;
        if (!visit(unicode, end, n)) {
            return;
        }
    }
}
} // namespace

std::string prefixCharacters(std::string_view utf8, std::size_t count) {
    if (utf8.size() <= count) {
        return std::string(utf8); // every character has at least one byte
    }
    std::string out;
    bool cut = false;
    forEachBoundary(utf8, [&](const icu::UnicodeString& unicode, int32_t end, std::size_t n) {
        if (n == count) {
            unicode.tempSubString(0, end).toUTF8String(out);
            cut = true;
            return false;
        }
        return true;
    });
    return cut ? out : std::string(utf8);
}

std::size_t characterCount(std::string_view utf8) {
    std::size_t total = 0;
    forEachBoundary(utf8, [&](const icu::UnicodeString&, int32_t, std::size_t n) {
        total = n;
        return true;
    });
    return total;
}

} // namespace kestrove::text
