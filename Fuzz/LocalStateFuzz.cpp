// A Chromium-family browser's "Local State" file.

#include "FuzzSupport.h"
#include "KestroveCore/BrowserOpener.h"
#include "Platform/Linux/LinuxFileSystem.h"

using namespace kestrove;

// Overwrites one file in the scratch folder with the input, then passes the folder, not the file,
// to the profile discovery.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::writeFile(fuzz::scratchFolder() / "Local State", data, size);
    ProfileDiscovery::chromiumProfiles(platform::LinuxFileSystem(), fuzz::scratchFolder());
    return 0;
}
