#pragma once

#include <QIcon>

#include <functional>

namespace kestrove {

// An icon made only when it is first drawn or measured, then kept: for an icon a widget asks for
// when it is made but shows rarely. Reports itself as not null without making the icon.
QIcon deferredIcon(std::function<QIcon()> make);

} // namespace kestrove
