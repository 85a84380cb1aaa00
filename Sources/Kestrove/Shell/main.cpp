#include "Kestrove/Launcher/LinkHandOver.h"
#include "Kestrove/Shell/AppRoot.h"
#include "Kestrove/Shell/KestroveRuntime.h"

#include <QApplication>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace kestrove;

int main(int argc, char** argv) {
#ifdef __GLIBC__
    // Reports over a large archive work in buffers of many megabytes. Fixing the threshold gives each
    // one pages of its own, handed back when it is freed; left alone, glibc raises the threshold after
    // the first such free and serves later ones from heaps it never shrinks to their former size.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
#endif
    // One instance per user: a later start with a link or a command hands it over and ends here.
    const auto folder = LinkHandOver::runtimeFolder();
    const auto link = LinkHandOver::urlArgument(argc, argv);
    const auto command = LinkHandOver::commandArgument(argc, argv);
    LinkHandOver::Claim claim;
    claim.outcome = LinkHandOver::Claim::Outcome::becameInstance;
    if (folder) {
        claim = LinkHandOver::claimOrForward(*folder,
                                             LinkHandOver::request(argc, argv),
                                             static_cast<int>(getppid()),
                                             LinkHandOver::archiveArgument(argc, argv));
    }
    switch (claim.outcome) {
    case LinkHandOver::Claim::Outcome::forwarded:
    case LinkHandOver::Claim::Outcome::alreadyRunning:
        return 0;
    case LinkHandOver::Claim::Outcome::failed:
        return 1;
    case LinkHandOver::Claim::Outcome::userArchiveRunning:
        std::fprintf(stderr, "%s\n", LinkHandOver::previewBesideUserArchive);
        return 1;
    case LinkHandOver::Claim::Outcome::becameInstance:
        break;
    }
    // Let go of last, once nothing of this process writes the archive any more.
    struct InstanceLock {
        int fd;
        ~InstanceLock() {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    } instanceLock{claim.lock};
    // Started from a terminal, the program runs on long after it: it reads nothing from it.
    if (const int none = ::open("/dev/null", O_RDONLY | O_CLOEXEC); none >= 0) {
        ::dup2(none, STDIN_FILENO);
        ::close(none);
    }
    // The small entry that started this program is what desktop entries are to start.
    const QByteArray launcher = qgetenv(KestroveRuntime::launcherVariable);
    qunsetenv(KestroveRuntime::launcherVariable);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrove"));
    QApplication::setApplicationDisplayName(QStringLiteral("Kestrove"));
    QApplication::setDesktopFileName(QStringLiteral("kestrove"));
    QApplication::setQuitOnLastWindowClosed(false);
    AppRoot root(app, folder, launcher);
    return root.run(command, link);
}
