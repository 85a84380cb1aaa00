#include "Platform/Updater.h"
#include "UpdaterBuildInformation.h"

#include <string_view>

namespace kestrove::platform {

namespace {

// "true" and "false" are Booleans; any other text stays text, so a mistyped entry is refused later
// rather than read as false.
void add(InformationDictionary& information, const char* key, std::string_view value, bool boolean) {
    if (value.empty())
        return;
    if (boolean && (value == "true" || value == "false")) {
        information.emplace(key, value == "true");
    } else {
        information.emplace(key, std::string(value));
    }
}

} // namespace

const InformationDictionary& mainBundleInformation() {
    static const InformationDictionary information = [] {
        InformationDictionary built;
        add(built, UpdaterKeys::publicKey, build::updatePublicKey, false);
        add(built, UpdaterKeys::feedURL, build::updateFeedURL, false);
        add(built, UpdaterKeys::automaticallyUpdate, build::updateAutomaticallyInstalls, true);
        add(built, UpdaterKeys::allowsAutomaticUpdates, build::updateAllowsAutomaticInstallation, true);
        add(built, UpdaterKeys::version, build::version, false);
        return built;
    }();
    return information;
}

} // namespace kestrove::platform
