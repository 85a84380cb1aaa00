#include "KestroveCore/Models.h"

namespace kestrove {

std::string HistorySource::rawValue(Engine engine) {
    switch (engine) {
    case Engine::chromium:
        return "chromium";
    case Engine::firefox:
        return "firefox";
    case Engine::safari:
        return "safari";
    }
    return "chromium";
}

std::optional<HistorySource::Engine> HistorySource::engineFromRaw(std::string_view raw) {
    if (raw == "chromium")
        return Engine::chromium;
    if (raw == "firefox")
        return Engine::firefox;
    if (raw == "safari")
        return Engine::safari;
    return std::nullopt;
}

} // namespace kestrove
