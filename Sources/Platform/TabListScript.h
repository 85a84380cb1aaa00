#pragma once

#include <string_view>

namespace kestrove::platform {

// The script that lists the tabs of a Chromium-family browser's normal windows, after its "tell
// application id" line: the core's tab inventory sends it and the Linux scripting layer recognises it
// by this exact text, so it lives in one place.
inline constexpr std::string_view tabListScriptBody =
    "    set s to (ASCII character 31)\n"
    "    set out to \"\"\n"
    "    repeat with w from 1 to (count of windows)\n"
    "        if (mode of window w) is \"normal\" then\n"
    "        repeat with t from 1 to (count of tabs of window w)\n"
    "            try\n"
    "                set out to out & w & s & t & s & (URL of tab t of window w) & s & (title of tab t of "
    "window w) & linefeed\n"
    "            end try\n"
    "        end repeat\n"
    "        end if\n"
    "    end repeat\n"
    "    return out\n"
    "end tell";

} // namespace kestrove::platform
