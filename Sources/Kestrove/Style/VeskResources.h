#pragma once

#include <QString>

#include <optional>

namespace kestrove {

// Where the application's bundled images live: the Qt resources under ":/Kestrove".
namespace VeskResources {

// The path of the PNG resource `name` (given without extension), or nothing when there is none.
std::optional<QString> url(const QString& name);

// Registers the resources compiled into the style library; safe to call any number of times.
void initialize();

} // namespace VeskResources

} // namespace kestrove
