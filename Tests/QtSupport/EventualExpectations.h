#pragma once

// Waits that report to GoogleTest. QTest's own try-and-compare macros report to QTest's logger and
// only `return` on failure, so inside a GoogleTest test they pass silently; these fail the test.
// The bound is generous on purpose: machines here can be several times oversubscribed, and a
// condition that holds returns at once.

#include <QTest>
#include <gtest/gtest.h>

namespace kestrove::testing {

constexpr int eventualTimeoutMs = 30000;

// Runs the event loop until `predicate` holds or `timeoutMs` passes; says which.
template <typename Predicate> bool eventually(Predicate predicate, int timeoutMs = eventualTimeoutMs) {
    return QTest::qWaitFor([&] { return static_cast<bool>(predicate()); }, timeoutMs);
}

} // namespace kestrove::testing

#define EXPECT_EVENTUALLY(condition)                                                                         \
    EXPECT_TRUE(::kestrove::testing::eventually([&] { return static_cast<bool>(condition); }))               \
        << "never became true: " #condition
#define ASSERT_EVENTUALLY(condition)                                                                         \
    ASSERT_TRUE(::kestrove::testing::eventually([&] { return static_cast<bool>(condition); }))               \
        << "never became true: " #condition

// Waits for the values to compare equal, then compares them through GoogleTest so a failure
// prints both. Both are read again for that: an expression with an effect (a send) does it twice.
#define EXPECT_EVENTUALLY_EQ(actual, expected)                                                               \
    do {                                                                                                     \
        ::kestrove::testing::eventually([&] { return (actual) == (expected); });                             \
        EXPECT_EQ(actual, expected);                                                                         \
    } while (false)
#define ASSERT_EVENTUALLY_EQ(actual, expected)                                                               \
    do {                                                                                                     \
        ::kestrove::testing::eventually([&] { return (actual) == (expected); });                             \
        ASSERT_EQ(actual, expected);                                                                         \
    } while (false)
