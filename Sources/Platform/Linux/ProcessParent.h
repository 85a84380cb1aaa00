#pragma once

namespace kestrove::platform {

// The parent of a process as /proc tells it; 0 when it cannot be read.
int parentProcessOf(int pid);

} // namespace kestrove::platform
