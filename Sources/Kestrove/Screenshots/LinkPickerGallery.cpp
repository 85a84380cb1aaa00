// The floating link picker, with and without a matched rule.
#include "Kestrove/Screenshots/Screenshots.h"
#include "Kestrove/Views/Router/LinkPickerPanel.h"

#include <QHBoxLayout>

namespace kestrove::screenshots {

namespace {

QWidget* picker(std::optional<RouteRule> rule, int selection) {
    // The view is given a reference to the state, so the state must live as long as the view;
    // making it the view's child below also frees it with the view.
    auto* state = new LinkPickerState;
    state->url =
        QStringLiteral("https://github.com/kestrove/kestrove/pull/128/files?diff=split&w=1#diff-4f1c");
    state->targets = {LinkTarget(BrowserKind::chrome, "Default"),
                      LinkTarget(BrowserKind::chrome, "Profile 1"),
                      LinkTarget(BrowserKind::firefox, ""),
                      LinkTarget(BrowserKind::brave, "Profile 2"),
                      LinkTarget(BrowserKind::chromium, "")};
    state->profileNames = {{QStringLiteral("chrome|Default"), QStringLiteral("Personal")},
                           {QStringLiteral("chrome|Profile 1"), QStringLiteral("Work")}};
    // The selection counts from 0 in the targets above. In the rule shot, github.com is the URL's
    // host and the rule's target, Chrome's Profile 1, is at index 1, so rule and selection must
    // change together.
    state->matchedRule = std::move(rule);
    state->selection = selection;
    auto* view = new LinkPickerView(*state, [] {});
    state->setParent(view);
    return view;
}

const Gallery gallery([] {
    add({QStringLiteral("link-picker"), [] { return page(picker(std::nullopt, 0)); }});
    add({QStringLiteral("link-picker-rule"), [] {
             return page(picker(RouteRule("github.com", LinkTarget(BrowserKind::chrome, "Profile 1")), 1));
         }});
});

} // namespace

} // namespace kestrove::screenshots
