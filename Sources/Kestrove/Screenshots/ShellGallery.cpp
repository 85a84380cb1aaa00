// The main window's root view over the preview archive.
#include "KestroveCore/ArchiveStore.h"
#include "Screenshots.h"
#include "Shell/AppStartup.h"
#include "Shell/KestroveApp.h"

#include <stdexcept>

namespace kestrove::screenshots {

namespace {

AppStartup& previewStartup() {
    // Lives as long as the program: the model it holds is the one every shown window reads.
    static auto* startup =
        new AppStartup(QStringList{QStringLiteral("kestrove"), QString::fromLatin1(AppStartup::previewFlag)},
                       QStringLiteral("kestrove"));
    return *startup;
}

const Gallery gallery([] {
    add({"shell-root-history",
         [] { return new KestroveContent(previewStartup(), Workspace::history); },
         1240});
    add({"shell-archive-unavailable",
         [] {
             static auto* startup = new AppStartup(
                 QStringList{QStringLiteral("kestrove")},
                 QStringLiteral("kestrove"),
                 []() -> std::shared_ptr<ArchiveStore> { throw std::runtime_error("no archive"); });
             return new KestroveContent(*startup, Workspace::attention);
         },
         1240});
});

} // namespace

} // namespace kestrove::screenshots
