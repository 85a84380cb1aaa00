// The settings file, as any program or a damaged disk may leave it.

#include "FuzzSupport.h"
#include "Platform/Linux/FileUserDefaults.h"

using namespace kestrove;

// Replaces the settings file with each input and opens it through a new FileUserDefaults, so no
// object carries over between inputs.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path file = fuzz::scratchFolder() / "settings.json";
    fuzz::writeFile(file, data, size);
    platform::FileUserDefaults defaults(file);
    const std::string key = "kestrove.browser-folder-grants.v1";
    if (auto value = defaults.value(key)) {
        value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    defaults.data(key);
    // The same key is read as text and as a boolean, so a value of one type also meets the other's
    // reader.
    defaults.string("notifyOnBackgroundCompletion");
    defaults.boolean("notifyOnBackgroundCompletion");
    return 0;
}
