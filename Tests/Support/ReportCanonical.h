#pragma once

#include "KestroveCore/Report/ReportEngine.h"

#include <string>

namespace kestrove::testing {

// Every field of the report as text, in declaration order: equal texts are equal reports.
std::string canonicalReport(const ReportEngine::Report& report);

} // namespace kestrove::testing
