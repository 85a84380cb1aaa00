#pragma once

#include "KestroveCore/BrowserKind.h"
#include "KestroveCore/Models.h"

#include <filesystem>
#include <vector>

namespace kestrove {

namespace platform {
class FileSystem;
} // namespace platform

// Finds the history databases inside a connected browser folder and makes private copies of them,
// so that a browser's live database is never opened in place. Stateless: every file is reached through
// the file system given.
namespace BrowserDiscovery {

// The databases under the folder, in name order of their profile folders; empty when the folder
// cannot be listed or holds nothing.
std::vector<HistorySource> discover(const platform::FileSystem& files, const BrowserRoot& root);
// Every root's sources, root after root, as found.
std::vector<HistorySource> discover(const platform::FileSystem& files, const std::vector<BrowserRoot>& roots);
bool isValid(const platform::FileSystem& files, const BrowserRoot& root);

// Copies the database with its "-wal" and "-shm" companions into the folder and returns the copy.
// The copy's name is unique within the folder. Throws the file system's error when the database
// itself cannot be copied; a companion that cannot be copied is left out.
std::filesystem::path
snapshot(const platform::FileSystem& files, const HistorySource& source, const std::filesystem::path& folder);

// True when the file, with every link resolved, lies inside the folder and is readable.
bool isReadableDescendant(const platform::FileSystem& files,
                          const std::filesystem::path& file,
                          const std::filesystem::path& folder);

} // namespace BrowserDiscovery

} // namespace kestrove
