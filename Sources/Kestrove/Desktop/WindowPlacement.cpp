/*
 * Keeps one process-wide placement rule, which setRule replaces and place asks; while it is empty,
 * place returns nullopt.
 */
#include "Kestrove/Desktop/WindowPlacement.h"

namespace kestrove::WindowPlacement {

namespace {

Rule& rule() {
    static Rule current;
    return current;
}

} // namespace

void setRule(Rule replacement) {
    rule() = std::move(replacement);
}

std::optional<QPoint> place(const QString& title, QPoint pointer, const QRect& available) {
    return rule() ? rule()(title, pointer, available) : std::nullopt;
}

} // namespace kestrove::WindowPlacement
