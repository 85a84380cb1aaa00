#pragma once

#include <filesystem>
#include <string_view>

namespace tabferry {

// Writes the bytes to a temporary file beside the target and renames it over the target, so a reader
// sees the old content or the new, never a part. False when anything failed; the target is then as
// it was.
bool writeAtomically(const std::filesystem::path& target, std::string_view bytes);

} // namespace tabferry
