#pragma once

#include <filesystem>

namespace kestrove {

class ArchiveStore;

namespace platform {
class Paths;
struct Services;
} // namespace platform

// Copies the archive of the program's earlier generation into the current one, once.
namespace ArchiveImporter {

// "kestrove/out/kestrove.db" under the home folder.
std::filesystem::path legacyURL(const platform::Paths& paths);
// Whether the services' file system holds the legacy file in their home folder.
bool needsImport(const platform::Services& services);
// True when an import ran and committed; false when already imported or there is no legacy file.
// Throws DBError; a failed import leaves the archive as it was.
bool importIfNeeded(ArchiveStore& archive, const platform::Services& services);

} // namespace ArchiveImporter
} // namespace kestrove
