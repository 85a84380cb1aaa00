#include "Platform/JsonText.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <string>

// Every allocation through operator new in this program goes through here; those of the thread that
// asks are counted while it asks, in the bytes the allocator really hands out.
namespace {
thread_local bool counting = false;
thread_local std::int64_t live = 0;
thread_local std::int64_t peak = 0;
} // namespace

void* operator new(std::size_t size) {
    void* memory = std::malloc(size ? size : 1);
    if (!memory)
        throw std::bad_alloc();
    if (counting) {
        live += static_cast<std::int64_t>(malloc_usable_size(memory));
        peak = std::max(peak, live);
    }
    return memory;
}

void operator delete(void* memory) noexcept {
    if (memory && counting)
        live -= static_cast<std::int64_t>(malloc_usable_size(memory));
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept {
    operator delete(memory);
}

// The library frees what these hand out through the plain delete above (a temporary buffer, for one):
// they must take from the same allocator, or a sanitizer's own new is freed here.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void operator delete(void* memory, const std::nothrow_t&) noexcept {
    operator delete(memory);
}

void* operator new[](std::size_t size) {
    return operator new(size);
}

void operator delete[](void* memory) noexcept {
    operator delete(memory);
}

void operator delete[](void* memory, std::size_t) noexcept {
    operator delete(memory);
}

namespace kestrove::platform {
namespace {

// The most the heap held at once while the text was parsed, beyond what it held before.
std::size_t parsePeak(const std::string& text) {
    live = 0;
    peak = 0;
    counting = true;
    {
        const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
        EXPECT_FALSE(parsed.is_discarded());
    }
    counting = false;
    return static_cast<std::size_t>(peak);
}

TEST(JsonParsedSize, BoundsWhatParsingOneLongStringTakes) {
    // Lengths just past a doubling of the parser's buffer are the worst: the old and the new buffer
    // are both held as it grows.
    for (const std::size_t length : {std::size_t{100},
                                     std::size_t{4097},
                                     std::size_t{65537},
                                     std::size_t{1} << 20,
                                     (std::size_t{1} << 20) + 1,
                                     (std::size_t{4} << 20) - 64}) {
        for (const std::string& text : {"\"" + std::string(length, 's') + "\"",
                                        R"({"id":1,"result":")" + std::string(length, 's') + "\"}"}) {
            SCOPED_TRACE(text.substr(0, 24) + "… of " + std::to_string(text.size()) + " bytes");
            EXPECT_GE(jsonTextParsedSize(text), parsePeak(text));
        }
    }
}

} // namespace
} // namespace kestrove::platform
