/*
 * Fixes the JSON format and the file names through which tab snapshots and action results are
 * exchanged, and the rule for which tabs may go into a snapshot. Encoding and decoding are checked
 * against each other and against hand-written text, so that a change made to both sides at once
 * still shows. The decoders answer with an empty optional for a malformed record instead of
 * throwing or returning part of it.
 */
#include "KestroveCore/SafariTabWire.h"

#include <gtest/gtest.h>

using namespace kestrove;
using namespace std::chrono;
namespace wire = kestrove::SafariTabWire;

namespace {
const std::string requestID = "1B4E28BA-2FA1-11D2-883F-0016D3CCA427";
// The Unix time of 2001-01-01 00:00:00 UTC, the zero point of capturedAt.
const system_clock::time_point reference = system_clock::time_point(seconds(978307200));
} // namespace

TEST(SafariTabWireTest, NamesAndIdentifiers) {
    EXPECT_EQ(wire::groupID, "group.com.plumhallow.kestrove");
    EXPECT_EQ(wire::fileName, "safari-tabs.json");
    EXPECT_EQ(wire::extensionID("com.plumhallow.kestrove"), "com.plumhallow.kestrove.safaritabs");
    EXPECT_EQ(wire::extensionID("a"), "a.safaritabs");
    EXPECT_EQ(wire::actionFileName(requestID), "safari-tab-action-" + requestID + ".json");
    // The ID keeps the case it was given. Writer and reader must therefore use the same spelling,
    // or they name different files on a case-sensitive file system.
    EXPECT_EQ(wire::actionFileName("1b4e28ba-2fa1-11d2-883f-0016d3cca427"),
              "safari-tab-action-1b4e28ba-2fa1-11d2-883f-0016d3cca427.json");
}

TEST(SafariTabWireTest, ActionFileNameAcceptsOnlyUUIDText) {
    // The ID becomes part of a path, so it has to be 36 characters of hex digits with hyphens in
    // their fixed places. The list covers separators, a missing or extra character, letters beyond
    // F and absent hyphens; a refused ID gives no name at all.
    for (const char* bad : {"",
                            "../../etc/passwd",
                            "1B4E28BA-2FA1-11D2-883F-0016D3CCA42",
                            "1B4E28BA/2FA1-11D2-883F-0016D3CCA427",
                            "1B4E28BA-2FA1-11D2-883F-0016D3CCA427/..",
                            "1B4E28BA-2FA1-11D2-883F-0016D3CCA4ZZ",
                            "x1B4E28BA-2FA1-11D2-883F-0016D3CCA427",
                            "1B4E28BA2FA111D2883F0016D3CCA427"}) {
        EXPECT_FALSE(wire::actionFileName(bad)) << bad;
    }
}

TEST(SafariTabWireTest, RegularEntryRule) {
    const std::optional<std::string> url = "https://example.com/a";
    struct Case {
        const char* name;
        std::int64_t window, index;
        // Three states matter here: just an explicit false lets a tab through. Unknown privacy is
        // treated like a private window.
        std::optional<bool> isPrivate;
        std::optional<std::string> url, title;
        bool shared;
    } cases[] = {
        {"regular", 1, 2, false, url, "T", true},
        {"privacy unknown", 1, 1, std::nullopt, url, "T", false},
        {"private", 1, 1, true, url, "T", false},
        {"window 0", 0, 1, false, url, "T", false},
        {"index 0", 1, 0, false, url, "T", false},
        {"negative index", 1, -3, false, url, "T", false},
        {"no URL", 1, 1, false, std::nullopt, "T", false},
        {"upper-case scheme", 1, 1, false, "HTTP://EXAMPLE.com/", "T", true},
        {"local file", 1, 1, false, "file:///Users/me/a.html", "T", false},
        {"browser page", 1, 1, false, "favorites://", "T", false},
        {"no scheme", 1, 1, false, "example.com/a", "T", false},
        {"httpx", 1, 1, false, "httpx://example.com/", "T", false},
        {"no title", 3, 4, false, url, std::nullopt, true},
    };
    for (const auto& c : cases) {
        auto entry = wire::regularEntry(c.window, c.index, c.isPrivate, c.url, c.title);
        ASSERT_EQ(entry.has_value(), c.shared) << c.name;
        if (entry) {
            EXPECT_EQ(entry->window, c.window);
            EXPECT_EQ(entry->index, c.index);
            EXPECT_EQ(entry->url, *c.url);
            EXPECT_EQ(entry->title, c.title.value_or(""));
        }
    }
}

TEST(SafariTabWireTest, SnapshotRoundTripKeepsTheMoment) {
    // The moment is written as 800000000.123457 seconds. Doubles of that size lie about 0.12
    // microseconds apart and the nearest one is slightly too small, so cutting off to whole
    // microseconds would give 123456. The equality below needs rounding when the text is read.
    SafariTabSnapshot snapshot{requestID, reference + seconds(800000000) + microseconds(123457), {}};
    snapshot.tabs.push_back({1, 1, "https://a.example/", "A — ü"});
    snapshot.tabs.push_back({2, 5, "http://b.example/?q=1", ""});
    const std::string text = wire::encode(snapshot);
    // The record stays on a single line.
    EXPECT_EQ(text.find('\n'), std::string::npos);

    auto read = wire::decodeSnapshot(text);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->requestID, requestID);
    EXPECT_EQ(read->capturedAt, snapshot.capturedAt);
    ASSERT_EQ(read->tabs.size(), 2u);
    EXPECT_EQ(read->tabs[0].title, "A — ü");
    EXPECT_EQ(read->tabs[1].index, 5);

    auto parsed = nlohmann::json::parse(text);
    EXPECT_TRUE(parsed["capturedAt"].is_number());
}

TEST(SafariTabWireTest, CapturedAtCountsSecondsSince2001) {
    auto ten = wire::decodeSnapshot(R"({"requestID":"r","capturedAt":10,"tabs":[]})");
    ASSERT_TRUE(ten);
    EXPECT_EQ(ten->capturedAt, reference + seconds(10));
    EXPECT_TRUE(ten->tabs.empty());
    // Half a second must survive as a fraction: 10500 milliseconds become 10.5, not 10 or 11.
    EXPECT_DOUBLE_EQ(nlohmann::json::parse(wire::encode(
                         SafariTabSnapshot{"r", reference + milliseconds(10500), {}}))["capturedAt"]
                         .get<double>(),
                     10.5);
}

TEST(SafariTabWireTest, InvalidRecordsAreRejected) {
    // Fields are required and strictly typed, with no conversion from "1" to 1. 1e300 is a valid
    // double but far outside the clock's range, 1e999 does not even fit a double, and
    // 18446744073709551615 is above the signed 64-bit maximum. One bad tab rejects the whole
    // snapshot.
    const char* snapshots[] = {
        "",
        "not json",
        "[]",
        R"({"requestID":"r","tabs":[]})",
        R"({"capturedAt":1,"tabs":[]})",
        R"({"requestID":"r","capturedAt":1})",
        R"({"requestID":"r","capturedAt":"1","tabs":[]})",
        R"({"requestID":7,"capturedAt":1,"tabs":[]})",
        R"({"requestID":"r","capturedAt":1e300,"tabs":[]})",
        R"({"requestID":"r","capturedAt":1e999,"tabs":[]})",
        R"({"requestID":"r","capturedAt":1,"tabs":{}})",
        R"({"requestID":"r","capturedAt":1,"tabs":[{"window":1,"index":1,"url":"u"}]})",
        R"({"requestID":"r","capturedAt":1,"tabs":[{"window":"1","index":1,"url":"u","title":""}]})",
        R"({"requestID":"r","capturedAt":1,"tabs":[{"window":1.5,"index":1,"url":"u","title":""}]})",
        R"({"requestID":"r","capturedAt":1,"tabs":[{"window":18446744073709551615,"index":1,"url":"u","title":""}]})",
    };
    for (const char* text : snapshots) {
        EXPECT_FALSE(wire::decodeSnapshot(text)) << text;
    }
    // Unknown keys are ignored at both levels, so a newer writer may add fields. The URL "u"
    // passes because decoding does not apply regularEntry's scheme rule.
    EXPECT_TRUE(wire::decodeSnapshot(
        R"({"requestID":"r","capturedAt":1,"extra":0,"tabs":[{"window":1,"index":1,"url":"u","title":"","x":2}]})"));

    auto result = wire::decodeActionResult(wire::encode(SafariTabActionResult{requestID, true}));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->requestID, requestID);
    EXPECT_TRUE(result->applied);
    // Both fields are needed, and the number 1 does not stand in for true.
    for (const char* bad :
         {R"({"requestID":"r"})", R"({"applied":true})", R"({"requestID":"r","applied":1})"}) {
        EXPECT_FALSE(wire::decodeActionResult(bad)) << bad;
    }
}
