// What opens after the first window waits for its first frame, and waits for nothing without one.
#include "EventualExpectations.h"
#include "Kestrove/Shell/FirstFrame.h"

#include <QPaintEvent>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace kestrove;

namespace {

// Keeps a reference to the caller's vector, so that vector has to be declared before the widget
// and outlive it.
class Recorded : public QWidget {
public:
    explicit Recorded(std::vector<const char*>& order) : order_(order) {}

protected:
    void paintEvent(QPaintEvent*) override { order_.push_back("painted"); }

private:
    std::vector<const char*>& order_;
};

} // namespace

TEST(FirstFrame, RunsAfterTheShownWindowDrewAndAtOnceWithoutOne) {
    std::vector<const char*> order;
    QObject context;
    {
        Recorded window(order);
        window.resize(200, 100);
        window.show();
        FirstFrame::after(&context, [&] { order.push_back("next"); });
        // Comparing with a std::string checks the characters; two const char* values would be
        // compared by address. With "next" last and at least two entries, a paint must have come
        // before it.
        ASSERT_EVENTUALLY(!order.empty() && order.back() == std::string("next"));
        ASSERT_GE(order.size(), 2u);
        EXPECT_STREQ(order.front(), "painted") << "ran before the window drew its first frame";
    }

    order.clear();
    FirstFrame::after(&context, [&] { order.push_back("next"); });
    EXPECT_TRUE(order.empty()) << "ran inside the call, not from the event loop";
    ASSERT_EVENTUALLY_EQ(order.size(), 1u);

    // Gone with its context, it never runs.
    bool ran = false;
    auto shortLived = std::make_unique<QObject>();
    FirstFrame::after(shortLived.get(), [&] { ran = true; });
    shortLived.reset();
    // This second request is the marker: it is made after the first one's context was destroyed,
    // so once it has run, the first has had its turn and a false `ran` means it was dropped.
    QObject settled;
    bool after = false;
    FirstFrame::after(&settled, [&] { after = true; });
    ASSERT_EVENTUALLY(after);
    EXPECT_FALSE(ran);
}
