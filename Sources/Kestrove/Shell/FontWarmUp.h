#pragma once

namespace kestrove::FontWarmUp {

// Reads the system's font configuration on a background thread, once per process, while the
// rest of the start-up runs. The first window measures its menu bar's text before it can be shown,
// and the configuration with its caches takes milliseconds to read; read here, the fonts' first use
// finds it loaded. Nothing waits for it: a first use that comes earlier reads the configuration
// itself.
void start();

} // namespace kestrove::FontWarmUp
