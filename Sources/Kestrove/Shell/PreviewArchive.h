#pragma once

#include "Kestrove/Model/AppModel.h"

#include <QList>
#include <filesystem>
#include <memory>

namespace kestrove {

class ArchiveStore;

// A small archive written afresh for each preview run, so every screen can be looked at without
// touching the user's history. The file is left in the temporary folder after the run.
namespace PreviewArchive {

// Throws the first error of any archive step; a partly written file stays behind.
std::shared_ptr<ArchiveStore> make();
// The same, in a folder of the caller's (tests).
std::shared_ptr<ArchiveStore> make(const std::filesystem::path& folder);

const QList<AppModel::TabGroup>& tabGroups();

} // namespace PreviewArchive

} // namespace kestrove
