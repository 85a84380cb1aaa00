/*
 * A first instance lives inside the test: it claims a folder's lock, then listens on the folder's
 * socket. Links, commands and plain starts come to it from a probe process, from raw bytes on the
 * socket or from a direct call of the forwarding code. The server answers only while the test's
 * thread runs its event loop, so senders work on another thread or process and the test pumps
 * events until they finish. The probe reports its fate by exit status: 0 handed over, 2 instance
 * shown, 3 became the instance, 4 refused. What arrived is read from signal spies on the server.
 */
#include "EventualExpectations.h"
#include "Kestrove/Launcher/LinkHandOver.h"
#include "Kestrove/Services/LinkHandOverServer.h"
#include "TestPlatform.h"
#include "VirtualDisplay.h"

#include "DescriptorsTaken.h"
#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>
#include <QUrl>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <future>

#include <gtest/gtest.h>
#include <iostream>
#include <malloc.h>
#include <poll.h>
#include <set>
#include <sstream>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace kestrove;
using kestrove::testing::runProgram;
using kestrove::testing::TempDir;
namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

using Outcome = LinkHandOver::Claim::Outcome;

// The probe's exit status, while this thread keeps serving the instance's socket.
int startSecondProcess(const fs::path& folder, const std::vector<std::string>& arguments) {
    // The probe gets the folder first, so it looks at the same lock and socket as the test, and
    // then the arguments under test.
    std::vector<std::string> command{LINK_HAND_OVER_PROBE, folder.string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    // The command is captured by copy, so the worker thread shares nothing with this one.
    auto status = std::async(std::launch::async, [command] { return runProgram(command).status; });
    // Blocking on the result here would leave the probe waiting for an answer that only this
    // thread's event loop can give. Waking every 5 ms keeps both going.
    while (status.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
        QCoreApplication::processEvents();
    }
    return status.get();
}

// The order of the members matters: the claim needs the folder's path, and the spy needs the
// server. They are destroyed in reverse, so the spy goes before the server it watches, and the
// folder goes last.
struct Instance {
    TempDir folder;
    LinkHandOver::Claim claim = LinkHandOver::claimOrForward(folder.path(), std::nullopt, 0);
    LinkHandOverServer server;
    QSignalSpy received{&server, &LinkHandOverServer::urlReceived};

    // The lock is a bare descriptor and is given back by hand. A negative value means the claim
    // holds none. This body runs before the members are destroyed, so the lock is released while
    // the folder still exists.
    ~Instance() {
        if (claim.lock >= 0)
            close(claim.lock);
    }
    bool listen() {
        // The outcome is checked first, so the server never touches the socket path unless this
        // process won the lock.
        return claim.outcome == Outcome::becameInstance &&
               server.listen(LinkHandOver::socketPath(folder.path()));
    }
    // Each record of the spy holds the link as argument 0 and the sender's process identifier as
    // argument 1. The index must be below the spy's size, hence the ASSERT on the size before most
    // uses.
    QString url(int i) const { return received.at(i).at(0).toString(); }
};

// Writes raw bytes to the socket from another thread; what came back.
std::string sendRaw(const fs::path& socket, const std::string& bytes) {
    // An empty answer stands both for a connection closed without a reply and for one that could
    // not be made, so a test that expects "" should also show elsewhere that the server is
    // reachable.
    auto exchange = std::async(std::launch::async, [socket, bytes] {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address was zeroed and one byte is left out of the copy, so the path stays
        // terminated. A path longer than the field would be cut short, which is why the folder's
        // path has to be short.
        std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
        std::string answer;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            std::size_t sent = 0;
            // A stream socket may take only part of the bytes, so the rest is sent in further
            // rounds. When the server cuts the sender off, MSG_NOSIGNAL turns the signal that
            // would end the test program into a plain error, and the loop stops.
            while (sent < bytes.size()) {
                ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += static_cast<std::size_t>(n);
            }
            ::shutdown(fd, SHUT_WR);
            // The writing side is shut down by now, so the server sees the end of the input even
            // when no line end was sent. Reading goes on until the server closes the connection or
            // an error ends it.
            char buffer[64];
            ssize_t n;
            while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
                answer.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fd);
        return answer;
    });
    // The server runs on this thread, so its side of the exchange only moves inside processEvents.
    while (exchange.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
        QCoreApplication::processEvents();
    }
    return exchange.get();
}

} // namespace

TEST(LinkHandOver, ASecondProcessHandsItsLinkToTheRunningInstanceAndExits) {
    Instance instance;
    ASSERT_TRUE(instance.listen());
    struct stat info {};
    ASSERT_EQ(stat(LinkHandOver::socketPath(instance.folder.path()).c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: only the owner may read or
    // write, and on Linux connecting to a socket file needs write permission.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The option and its value in front are passed over, and the space inside the link has to
    // arrive unchanged.
    EXPECT_EQ(startSecondProcess(instance.folder.path(), {"-platform", "xcb", "https://example.org/a?b=c d"}),
              0);
    ASSERT_EVENTUALLY_EQ(instance.received.size(), 1);
    EXPECT_EQ(instance.url(0), "https://example.org/a?b=c d");
    EXPECT_EQ(instance.received.at(0).at(1).toInt(), getpid())
        << "the sender is the one who started the process";

    // Started without a link while the instance runs: nothing to hand over, but the user opened the
    // program again, so the instance is asked to show itself.
    QSignalSpy reopened(&instance.server, &LinkHandOverServer::reopenRequested);
    // Status 2 says the instance was shown. An argument that begins with a dash is no link even
    // after "--", so the second start counts as one without a link, and the two together give two
    // reopen requests.
    EXPECT_EQ(startSecondProcess(instance.folder.path(), {}), 2);
    EXPECT_EQ(startSecondProcess(instance.folder.path(), {"--", "-https://x"}), 2);
    EXPECT_EVENTUALLY_EQ(reopened.size(), 2);
    EXPECT_EQ(instance.received.size(), 1) << "no link was handed over";
    // Any scheme is handed over; the instance judges it.
    EXPECT_EQ(startSecondProcess(instance.folder.path(), {"mailto:a@example.org"}), 0);
    ASSERT_EVENTUALLY_EQ(instance.received.size(), 2);
    EXPECT_EQ(instance.url(1), "mailto:a@example.org");
}

TEST(LinkHandOver, WithNoInstanceTheProcessBecomesItAndReplacesAStaleSocket) {
    TempDir folder;
    // A crashed instance left its socket file behind.
    {
        // Binding creates the socket file and closing the descriptor does not remove it. What
        // stays is a path that exists but has nobody listening.
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(
            address.sun_path, LinkHandOver::socketPath(folder.path()).c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    EXPECT_EQ(startSecondProcess(folder.path(), {"https://example.org/"}), 3) << "it becomes the instance";

    // The probe above has exited, and its lock went with it, so this process can win the claim.
    // The link passed in is not forwarded to anyone, since there is no instance to take it.
    auto claim = LinkHandOver::claimOrForward(folder.path(), std::string("https://example.org/"), 0);
    ASSERT_EQ(claim.outcome, Outcome::becameInstance);
    LinkHandOverServer server;
    QSignalSpy received(&server, &LinkHandOverServer::urlReceived);
    // Binding to a path that still exists fails, so listening can only succeed if the leftover
    // file has been cleared away by now.
    ASSERT_TRUE(server.listen(LinkHandOver::socketPath(folder.path())));
    EXPECT_EQ(startSecondProcess(folder.path(), {"https://example.org/b"}), 0);
    EXPECT_EVENTUALLY_EQ(received.size(), 1);
    close(claim.lock);
}

TEST(LinkHandOver, FloodsGarbageAndOverlongLinesAreCutOffWithoutHarm) {
    Instance instance;
    ASSERT_TRUE(instance.listen());
    const auto socket = LinkHandOver::socketPath(instance.folder.path());

    // Ten megabytes without a line end: the sender gets no answer, and the instance has to be
    // alive for the lines that follow.
    EXPECT_EQ(sendRaw(socket, std::string(10 * 1024 * 1024, 'x')), "");
    EXPECT_EQ(sendRaw(socket, "no pid here\n"), "");
    // The s suffix makes a string of the literal's full length. Without it the text would stop at
    // the NUL, and the test would send an unfinished line instead of one with a NUL inside.
    EXPECT_EQ(sendRaw(socket, "12 https://a.example/\0b\n"s), "");
    // Only the shutdown of the writing side tells the server that nothing more follows here.
    EXPECT_EQ(sendRaw(socket, "12 "), "") << "no line end";
    EXPECT_EQ(sendRaw(socket, "-5 https://a.example/\n"), "");
    // A link of 100 KB is still a link; beyond the bound the line is refused.
    const std::string longLink = "https://example.org/" + std::string(100 * 1024, 'a');
    // The link is 20 + 102400 characters long. This "ok" also shows that the refusals before it
    // came from a server that was still answering.
    EXPECT_EQ(sendRaw(socket, "7 " + longLink + "\n"), "ok\n");
    // The filler alone is as long as the bound, and the 22 characters in front of it take the line
    // past it.
    EXPECT_EQ(
        sendRaw(socket, "7 https://example.org/" + std::string(LinkHandOver::maximumLineLength, 'a') + "\n"),
        "");

    // Of the seven lines sent, one was accepted, so there is exactly one record, with the process
    // identifier that was written before the link.
    ASSERT_EVENTUALLY_EQ(instance.received.size(), 1);
    EXPECT_EQ(instance.url(0).toStdString(), longLink);
    EXPECT_EQ(instance.received.at(0).at(1).toInt(), 7);
}

TEST(LinkHandOver, ALinkWithALineBreakArrivesEncodedAsTheInstanceWouldOpenItsOwn) {
    Instance instance;
    ASSERT_TRUE(instance.listen());
    // A message on the socket ends at its line break, so a raw one inside a link would cut it in
    // two. Each one travels percent-encoded instead: "\r\n" becomes "%0D%0A", and a trailing "\n"
    // becomes "%0A" rather than being trimmed.
    const std::vector<std::pair<std::string, QString>> cases{
        {"https://a.example/\nsecond", "https://a.example/%0Asecond"},
        {"https://a.example/x\r\ny?q=1\n", "https://a.example/x%0D%0Ay?q=1%0A"},
    };
    // Each probe is waited for before the next starts, so the links arrive in the order of the
    // table and can be compared by index below.
    for (const auto& [link, wire] : cases) {
        EXPECT_EQ(startSecondProcess(instance.folder.path(), {link}), 0) << link;
    }
    ASSERT_EVENTUALLY_EQ(instance.received.size(), static_cast<qsizetype>(cases.size()));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& [link, wire] = cases[i];
        EXPECT_EQ(instance.url(static_cast<int>(i)), wire);
        // A first instance opens the link it was started with through the same parser.
        EXPECT_EQ(QUrl(instance.url(static_cast<int>(i))).toEncoded(),
                  QUrl(QString::fromStdString(link)).toEncoded());
    }
}

TEST(LinkHandOver, TheHotKeysCommandsReachTheRunningInstanceOverItsSocket) {
    Instance instance;
    ASSERT_TRUE(instance.listen());
    QSignalSpy commands(&instance.server, &LinkHandOverServer::commandReceived);
    QSignalSpy reopened(&instance.server, &LinkHandOverServer::reopenRequested);
    EXPECT_EQ(startSecondProcess(instance.folder.path(), {"--open-clipboard-link"}), 0);
    // The command is what the start asks for, even beside a link.
    EXPECT_EQ(startSecondProcess(instance.folder.path(), {"https://example.org/", "--move-current-tab"}), 0);
    ASSERT_EVENTUALLY_EQ(commands.size(), 2);
    EXPECT_EQ(commands.at(0).at(0).toString(), "--open-clipboard-link");
    EXPECT_EQ(commands.at(1).at(0).toString(), "--move-current-tab");
    // The link given beside the second command was dropped, not handed over as well.
    EXPECT_EQ(instance.received.size(), 0);

    // Only those two: any other option on the wire is refused.
    const auto socket = LinkHandOver::socketPath(instance.folder.path());
    // The line has the right form, a process identifier and a text, so what gets it refused is the
    // option itself. The accepted line after it differs only in the option's name.
    EXPECT_EQ(sendRaw(socket, "7 --remove-everything\n"), "");
    EXPECT_EQ(sendRaw(socket, "7 --move-current-tab\n"), "ok\n");
    ASSERT_EVENTUALLY_EQ(commands.size(), 3);
    // A command is not also taken as a request to show the instance.
    EXPECT_EQ(reopened.size(), 0);

    // With no instance running the start becomes it, and runs the command itself.
    TempDir none;
    // This folder has neither a lock holder nor a socket, so the start wins the claim and ends
    // with status 3 instead of 0.
    EXPECT_EQ(startSecondProcess(none.path(), {"--move-current-tab"}), 3);
}

TEST(LinkHandOver, AStartWhileTheInstanceEndsWaitsForItsLockAndNeverRunsBesideIt) {
    TempDir folder;
    auto first = LinkHandOver::claimOrForward(folder.path(), std::nullopt, 0);
    ASSERT_EQ(first.outcome, Outcome::becameInstance);
    // The instance has stopped listening but still holds the lock: its last write is ending.
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, LinkHandOver::lockPath(folder.path()).c_str(), IN_OPEN), 0);
    // No server listens in this test, so nothing has to be pumped while the probe runs and a plain
    // wait for the result is enough.
    auto second = std::async(std::launch::async, [path = folder.path()] {
        return runProgram({LINK_HAND_OVER_PROBE, path.string(), "https://example.org/later"}).status;
    });
    // Once the later start has looked at the lock, the instance ends.
    pollfd opened{watch, POLLIN, 0};
    // The call returns 1 when the lock file was opened and 0 when 30 seconds pass without it.
    // Releasing the lock before that moment would let the probe find it free, and its waiting
    // would not be tested.
    EXPECT_EQ(poll(&opened, 1, 30000), 1) << "the later start never looked at the lock";
    close(watch);
    // Closing the descriptor releases the lock. Until then the probe can neither forward, as
    // nobody listens, nor become the instance.
    close(first.lock);
    EXPECT_EQ(second.get(), 3) << "it becomes the instance once the first has ended";
}

TEST(LinkHandOver, APreviewNeverRunsBesideTheUsersArchiveNorHandsItAnything) {
    using Archive = LinkHandOver::Archive;
    // One start beside a running instance: which archive that instance holds, what the start is
    // given, and what should come of it.
    struct Case {
        const char* name;
        Archive running;
        std::vector<std::string> arguments;
        int status; // the probe's: 2 shown, 0 forwarded, 4 refused
        int reopened;
        int received;
    };
    // Only a preview beside the user's archive is refused, and then nothing arrives, not even the
    // link it was given. In the other direction a link is handed over (status 0, one link) and a
    // plain start shows the instance (status 2, one reopen request).
    const Case cases[] = {
        {"preview beside the user's archive", Archive::user, {"--preview-fixture"}, 4, 0, 0},
        {"preview with a link beside it",
         Archive::user,
         {"--preview-fixture", "https://a.example/"},
         4,
         0,
         0},
        {"preview beside a preview shows it", Archive::preview, {"--preview-fixture"}, 2, 1, 0},
        {"a plain start beside a preview shows it", Archive::preview, {}, 2, 1, 0},
        {"a link beside a preview is routed", Archive::preview, {"https://a.example/"}, 0, 0, 1},
        {"a plain start beside the user's archive", Archive::user, {}, 2, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        // The claim is made by hand because Instance has no way to name the archive. A new folder
        // for each case keeps one case's lock and socket away from the next.
        auto claim = LinkHandOver::claimOrForward(folder.path(), std::nullopt, 0, c.running);
        ASSERT_EQ(claim.outcome, Outcome::becameInstance);
        LinkHandOverServer server;
        QSignalSpy received(&server, &LinkHandOverServer::urlReceived);
        QSignalSpy reopened(&server, &LinkHandOverServer::reopenRequested);
        ASSERT_TRUE(server.listen(LinkHandOver::socketPath(folder.path())));
        EXPECT_EQ(startSecondProcess(folder.path(), c.arguments), c.status);
        EXPECT_EVENTUALLY_EQ(reopened.size(), c.reopened);
        EXPECT_EVENTUALLY_EQ(received.size(), c.received);
        close(claim.lock);
    }
    // The identifier of a preview build asks for the preview as the flag does.
    TempDir folder;
    // No archive is named here. The refusal expected below therefore also shows that a claim
    // without one counts as the user's archive.
    auto claim = LinkHandOver::claimOrForward(folder.path(), std::nullopt, 0);
    LinkHandOverServer server;
    ASSERT_TRUE(server.listen(LinkHandOver::socketPath(folder.path())));
    // The variable is set in this process for the probe to inherit, and removed right after, or
    // the probes of later tests would ask for the preview too.
    qputenv("KESTROVE_APP_ID", "org.kestrove.preview");
    EXPECT_EQ(startSecondProcess(folder.path(), {}), 4);
    qunsetenv("KESTROVE_APP_ID");
    close(claim.lock);
}

TEST(LinkHandOver, ABurstOfLinksArrivesOnceEachInOrder) {
    Instance instance;
    ASSERT_TRUE(instance.listen());
    const auto socket = LinkHandOver::socketPath(instance.folder.path());
    // The forwarding code is called directly, without a probe, and waits for the server's answer.
    // It has to run off this thread, which serves the other end.
    auto sender = std::async(std::launch::async, [socket] {
        int taken = 0;
        for (int i = 0; i < 100; ++i)
            taken += LinkHandOver::forward(socket, "https://example.org/" + std::to_string(i), 1);
        return taken;
    });
    while (sender.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents();
    // The sum reaches 100 only if each call reported its link as taken. The size and the loop
    // below then rule out losses, doubles and changes of order.
    EXPECT_EQ(sender.get(), 100);
    ASSERT_EVENTUALLY_EQ(instance.received.size(), 100);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(instance.url(i), QString("https://example.org/%1").arg(i));
}

TEST(LinkHandOver, TheLinkArgumentIsTheLastWithAScheme) {
    // The program's name goes in first because the arguments are laid out as main receives them.
    // The list is taken by value, so the insertion stays in this helper. The cast only fits the
    // parameter's type: the strings are literals and must not be written to.
    auto url = [](std::vector<const char*> arguments) {
        arguments.insert(arguments.begin(), "kestrove");
        return LinkHandOver::urlArgument(static_cast<int>(arguments.size()),
                                         const_cast<char**>(arguments.data()));
    };
    EXPECT_EQ(url({}), std::nullopt);
    EXPECT_EQ(url({"--preview-fixture"}), std::nullopt);
    EXPECT_EQ(url({"https://a/"}), "https://a/");
    // The link need not be the last argument: what follows it here is an option without a scheme,
    // and "xcb" has none either.
    EXPECT_EQ(url({"-platform", "xcb", "https://a/", "--reverse"}), "https://a/");
    EXPECT_EQ(url({"-platform", "xcb"}), std::nullopt);
    EXPECT_EQ(url({"-https://a/"}), std::nullopt);
    EXPECT_EQ(url({"--", "-https://a/"}), std::nullopt);
    // A scheme has to begin with a letter, so "1x:y" does not displace the earlier link, which is
    // returned with its capitals kept.
    EXPECT_EQ(url({"HTTPS://A/", "1x:y"}), "HTTPS://A/");
}

TEST(LinkHandOver, AnotherUsersLinkIsRefusedEvenWhereTheSocketCanBeReached) {
    if (getuid() != 0)
        GTEST_SKIP() << "needs to act as another user";
    Instance instance;
    ASSERT_TRUE(instance.listen());
    const auto socket = LinkHandOver::socketPath(instance.folder.path());
    // As if the folder and socket had been left open to everyone.
    chmod(instance.folder.path().c_str(), 0755);
    // With the usual permissions the kernel would already turn the other user away at connect.
    // Opening them up leaves the refusal to the server itself, which is what this test is about.
    chmod(socket.c_str(), 0666);
    auto answer = std::async(std::launch::async, [socket] {
        // Everything the child needs is made before the fork: it only makes system calls.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
        static const char line[] = "1 https://intruder.example/\n";
        // The pipe carries the child's verdict back, since the child shares no memory with the
        // test after the fork.
        int fds[2];
        if (pipe(fds) != 0)
            return std::string("no pipe");
        pid_t child = fork();
        if (child == 0) {
            // The group is changed before the user: once the process has given up root it may no
            // longer change its group. If either fails the child leaves without a verdict, so it
            // never connects as root by mistake.
            close(fds[0]);
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(2);
            int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
                _exit(3);
            // The instance may close the connection before the line is sent: refused as well.
            char reply[8];
            // Only a reply counts as taken. A failed send, an end of the stream or a read error
            // all mean refused.
            const bool taken =
                ::send(fd, line, sizeof line - 1, MSG_NOSIGNAL) >= 0 && ::read(fd, reply, sizeof reply) > 0;
            ssize_t written = ::write(fds[1], taken ? "taken" : "refused", taken ? 5 : 7);
            _exit(written > 0 ? 0 : 1);
        }
        // The parent's copy of the writing end has to go. Otherwise the read below would never see
        // the end of the pipe if the child exits without writing, and the test would hang.
        close(fds[1]);
        char buffer[16] = {};
        ssize_t n = read(fds[0], buffer, sizeof buffer - 1);
        close(fds[0]);
        int status = 0;
        // The child is collected so that it does not stay behind as a zombie. Its status is not
        // judged: a child that failed early wrote nothing, which gives "no answer" and fails the
        // comparison.
        waitpid(child, &status, 0);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string("no answer");
    });
    while (answer.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents();
    EXPECT_EQ(answer.get(), "refused");
    // One more turn of the event loop, so that a link signalled late would still be counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(instance.received.size(), 0);
}

TEST(LinkHandOver, OutOfDescriptorsTheInstanceWaitsWithoutSpinningAndTakesTheLinkOnceSomeFree) {
    Instance instance;
    ASSERT_TRUE(instance.listen());
    const auto socket = LinkHandOver::socketPath(instance.folder.path());
    // The sender's socket is made first; then every descriptor left is taken.
    const int sender = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(sender, 0);
    kestrove::testing::DescriptorsTaken taken;
    ASSERT_TRUE(taken.lowered());
    // EMFILE is the limit of this process, the error that accepting a connection will now meet as
    // well.
    ASSERT_EQ(taken.error(), EMFILE);

    // Connecting and sending need no further descriptor: the kernel queues the connection and its
    // bytes before the server accepts it. The thread then blocks in recv until the server has a
    // descriptor to accept with.
    auto answer = std::async(std::launch::async, [sender, socket] {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
        std::string reply;
        static const char line[] = "7 https://late.example/\n";
        if (::connect(sender, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::send(sender, line, sizeof line - 1, MSG_NOSIGNAL) == sizeof line - 1) {
            char buffer[16];
            for (ssize_t n; (n = ::recv(sender, buffer, sizeof buffer, 0)) > 0;)
                reply.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(sender);
        return reply;
    });
    // A second of the event loop while the connection waits: looking at it again at once, over and
    // over, would take most of that second's processor time.
    timespec before{};
    // This clock counts the processor time of the calling thread alone. That thread runs the
    // server, so the sender's thread does not blur the figure.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
    QEventLoop loop;
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
    timespec after{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
    // Both parts are turned into milliseconds, and the nanoseconds may well come out negative:
    // from 0.95 s to 1.00 s is 1000 - 950 = 50 ms.
    const double cpuMs = (after.tv_sec - before.tv_sec) * 1e3 + (after.tv_nsec - before.tv_nsec) / 1e6;
    EXPECT_LT(cpuMs, 100.0);

    // Nothing is sent again after this, so the "ok" below answers the connection that has been
    // queued all along.
    taken.giveBack();
    while (answer.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents();
    EXPECT_EQ(answer.get(), "ok\n");
    ASSERT_EVENTUALLY_EQ(instance.received.size(), 1);
    EXPECT_EQ(instance.url(0), QStringLiteral("https://late.example/"));
}

namespace {

// The server's own end of each connection it holds open: sockets of this process bound to the
// path that are not the listener itself. Counted by inode: the kernel's table, read while the flood
// changes it, can list one socket twice.
int acceptedDescriptors(const fs::path& socket) {
    std::set<std::string> ours;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        // Other threads open and close descriptors meanwhile, so an entry may be gone before its
        // link is read. With the error code that gives an empty target instead of an exception.
        std::error_code error;
        const std::string target = fs::read_symlink(entry.path(), error).string();
        // Searching backwards from position 0 tests for a prefix. From "socket:[12345]", 14
        // characters long, the 5 characters after the first 8 are kept: "12345".
        if (target.rfind("socket:[", 0) == 0)
            ours.insert(target.substr(8, target.size() - 9));
    }
    std::ifstream table("/proc/net/unix");
    std::string line;
    // The first line of the table holds the column titles.
    std::getline(table, line);
    std::set<std::string> accepted;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, references, protocol, flags, type, state, inode, path;
        // A socket without a path leaves the last field empty. The senders' ends are such sockets,
        // so they don't match although they belong to this process too.
        fields >> slot >> references >> protocol >> flags >> type >> state >> inode >> path;
        // The listener shares the path and is told apart by its flags. The check against our own
        // inodes leaves out connections that are still queued, for which this process has no
        // descriptor yet.
        if (path == socket.string() && flags != "00010000" && ours.count(inode))
            accepted.insert(inode);
    }
    return static_cast<int>(accepted.size());
}

// Many connections from a few threads at once, each sending `bytes` of one unfinished line (none:
// only connecting and going), all held open until every one has sent all or was cut off.
void flood(const fs::path& socket, int threads, int each, std::size_t bytes) {
    const std::string payload = "7 https://example.org/" + std::string(bytes, 'a');
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t) {
        // The threads use the parameters and the payload by reference, which holds because they
        // are all joined before this function returns.
        senders.emplace_back([&] {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
            std::vector<pollfd> open;
            std::vector<std::size_t> sent;
            for (int i = 0; i < each; ++i) {
                // Non-blocking sockets let one thread feed all its connections: one that the
                // server does not read from cannot hold up the rest.
                const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
                if (fd < 0)
                    break;
                // A connection that fails, for instance because the listener's queue is full, is
                // dropped and the next one tried. With no bytes to send, every connection ends
                // here and the list stays empty.
                if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || bytes == 0) {
                    ::close(fd);
                    continue;
                }
                open.push_back({fd, POLLOUT, 0});
                sent.push_back(0);
            }
            // Counts the connections still being fed. Each one leaves the count once, when it has
            // sent everything or was cut off, so the loop ends when none is left.
            for (std::size_t left = open.size(); left > 0;) {
                ::poll(open.data(), open.size(), 100);
                for (std::size_t i = 0; i < open.size(); ++i) {
                    // Skips connections that are done, and those with nothing to report in this
                    // round, such as all of them after a timeout of the poll.
                    if (open[i].fd < 0 || open[i].revents == 0)
                        continue;
                    const ssize_t n =
                        ::send(open[i].fd, payload.data() + sent[i], payload.size() - sent[i], MSG_NOSIGNAL);
                    if (n > 0)
                        sent[i] += static_cast<std::size_t>(n);
                    // EAGAIN only means the socket's buffer is full, so that connection is tried
                    // again. Any other error means the server has cut it off.
                    if ((n < 0 && errno != EAGAIN) || sent[i] == payload.size()) {
                        // The descriptor is stored as a negative number, which poll ignores, and
                        // can be restored: 5 becomes -6, and -1 - (-6) is 5 again. Starting from
                        // -1 makes it work for descriptor 0 too.
                        open[i].fd = -1 - open[i].fd; // done: kept open, no longer watched
                        --left;
                    }
                }
            }
            // Every entry is negative by now, as the loop above ends only when all are done, so
            // the same sum gives back each descriptor.
            for (const pollfd& entry : open)
                ::close(-1 - entry.fd);
        });
    }
    for (auto& sender : senders)
        sender.join();
}

} // namespace

TEST(LinkHandOver, ConnectionsAndTheirUnfinishedLinesStayWithinBoundsUnderAFlood) {
    const struct {
        const char* name;
        int threads;
        int each;
        std::size_t bytes;
    } floods[] = {
        {"connecting and going", 8, 1000, 0},
        {"half lines", 4, 100, LinkHandOver::maximumLineLength - 1024},
    };
    for (const auto& c : floods) {
        SCOPED_TRACE(c.name);
        Instance instance;
        ASSERT_TRUE(instance.listen());
        const auto socket = LinkHandOver::socketPath(instance.folder.path());
        // Taken after the server listens and before the flood starts, so that the peak covers only
        // what the flood adds.
        const std::size_t heapBefore = mallinfo2().uordblks;
        int descriptors = 0;
        std::size_t heap = 0;
        auto done = std::async(std::launch::async, [&] { flood(socket, c.threads, c.each, c.bytes); });
        while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
            QCoreApplication::processEvents();
            // Both peaks are sampled between turns of the event loop, when the server has just
            // dealt with what was waiting.
            descriptors = std::max(descriptors, acceptedDescriptors(socket));
            heap = std::max(heap, mallinfo2().uordblks);
        }
        // The sizes are unsigned, so a heap that shrank below its start would otherwise wrap round
        // to a huge number.
        const std::size_t heapPeak = heap > heapBefore ? heap - heapBefore : 0;
        std::cout << c.name << ": at most " << descriptors << " connections held, heap at most "
                  << heapPeak / 1024 << " KB above its start\n";
        EXPECT_LE(descriptors, LinkHandOverServer::connectionLimit);
        // Lines grow by doubling: twice the bytes held, and a little for the connections themselves.
        EXPECT_LE(heapPeak,
                  2 * static_cast<std::size_t>(LinkHandOverServer::bufferedLimit) + 4 * 1024 * 1024);
        // Once the flood is over, a link is taken as ever. Connections of the flood still queued may
        // fill the bounds for a moment, so it is sent until answered: one refused is not taken.
        ASSERT_TRUE(kestrove::testing::eventually(
            [&] { return sendRaw(socket, "7 https://after.example/\n") == "ok\n"; }));
        ASSERT_EVENTUALLY_EQ(instance.received.size(), 1);
    }
}
