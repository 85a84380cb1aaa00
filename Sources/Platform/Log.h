#pragma once

#include <string>

namespace kestrove::platform {

// One line about something the user may want to know later (a settings file set aside), on the
// standard error the desktop session keeps. Once a line could not be written for want of space, the
// rest of the run logs nothing: the log must not take the last of a full disk.
void log(const std::string& message);

} // namespace kestrove::platform
