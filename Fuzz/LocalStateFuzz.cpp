// A Chromium-family browser's "Local State" file.

#include "FuzzSupport.h"
#include "KestroveCore/BrowserOpener.h"

using namespace kestrove;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::writeFile(fuzz::scratchFolder() / "Local State", data, size);
    ProfileDiscovery::chromiumProfiles(fuzz::scratchFolder());
    return 0;
}
