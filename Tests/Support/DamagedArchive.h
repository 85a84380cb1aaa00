#pragma once

#include <filesystem>
#include <string>

namespace kestrove::testing {

// A real archive file, onboarded and holding a few thousand visits over many pages, closed so that
// everything is in the file itself and no log is left beside it.
void writeArchiveToDamage(const std::filesystem::path& file);

// Where page-level damage lands: the page holding the `meta` table, a leaf page in the middle of
// `visits`, or one of an index over the visits.
enum class DamagedPage { meta, visits, index };
const char* nameOf(DamagedPage page);

// Overwrites that whole page of the closed file with bytes no page can hold.
void damagePage(const std::filesystem::path& file, DamagedPage page);

// The file's bytes, to show that nothing changed them.
std::string fileBytes(const std::filesystem::path& file);

} // namespace kestrove::testing
