#pragma once

#include <filesystem>

namespace kestrove {

class ArchiveStore;

// Copies the archive of the program's earlier generation into the current one, once.
namespace ArchiveImporter {

// "kestrove/out/kestrove.db" under the home folder.
std::filesystem::path legacyURL();
bool needsImport();
// True when an import ran and committed; false when already imported or there is no legacy file.
// Throws DBError; a failed import leaves the archive as it was.
bool importIfNeeded(ArchiveStore& archive);

} // namespace ArchiveImporter
} // namespace kestrove
