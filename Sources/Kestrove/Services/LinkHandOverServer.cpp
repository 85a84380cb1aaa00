#include "Kestrove/Services/LinkHandOverServer.h"

#include "Kestrove/Launcher/LinkHandOver.h"
#include "Platform/AcceptFailure.h"

#include <QByteArray>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kestrove {

namespace {

// A peer that neither finishes its line nor goes away is dropped after this long; one that sends
// nothing for a while, sooner.
constexpr int patienceMs = 5000;
constexpr int quietMs = 2000;

// "<pid> " plus the longest link plus the newline.
constexpr qsizetype longestLine = static_cast<qsizetype>(LinkHandOver::maximumLineLength) + 13;
static_assert(LinkHandOverServer::bufferedLimit >= 4 * longestLine);

bool sameUser(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

// One accepted connection: reads its line, hands it over once and answers, then goes. Owned by the
// server, so connections still open end with it.
class Connection : public QObject {
public:
    Connection(int fd,
               std::function<bool(const QByteArray&)> take,
               int& connections,
               qsizetype& buffered,
               QObject* parent)
        : QObject(parent), fd_(fd), take_(std::move(take)), connections_(connections), buffered_(buffered),
          readable_(new QSocketNotifier(fd, QSocketNotifier::Read, this)), quiet_(new QTimer(this)) {
        ++connections_;
        connect(readable_, &QSocketNotifier::activated, this, &Connection::read);
        QTimer::singleShot(patienceMs, this, &Connection::end);
        quiet_->setSingleShot(true);
        connect(quiet_, &QTimer::timeout, this, &Connection::end);
        quiet_->start(quietMs);
    }
    ~Connection() override {
        // The watch goes before the descriptor it watches.
        delete readable_;
        giveBack();
    }

private:
    void read() {
        char chunk[16384];
        for (;;) {
            const ssize_t got = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                break;
            }
            if (got <= 0) {
                end(); // gone, or failed, before its line was complete
                return;
            }
            if (buffered_ + got > LinkHandOverServer::bufferedLimit) {
                end(); // the lines of others fill the budget
                return;
            }
            buffered_ += got;
            held_ += got;
            line_.append(chunk, got);
            quiet_->start(quietMs);
            if (const qsizetype newline = line_.indexOf('\n'); newline >= 0) {
                answer(newline);
                return;
            }
            if (line_.size() >= longestLine) {
                end();
                return;
            }
        }
    }

    void answer(qsizetype newline) {
        if (newline + 1 <= longestLine) {
            line_.truncate(newline);
            // Answered first: the handing process exits while the link is routed here.
            if (take_(line_)) {
                ::send(fd_, "ok\n", 3, MSG_DONTWAIT | MSG_NOSIGNAL);
            }
        }
        // One line per connection; the rest is ignored.
        end();
    }

    void end() {
        readable_->setEnabled(false);
        quiet_->stop();
        // Its descriptor and its place in the bounds are given back at once, not when it goes.
        giveBack();
        deleteLater();
    }

    void giveBack() {
        if (fd_ < 0)
            return;
        ::close(fd_);
        fd_ = -1;
        --connections_;
        buffered_ -= held_;
        held_ = 0;
        line_ = QByteArray();
    }

    int fd_;
    std::function<bool(const QByteArray&)> take_;
    int& connections_;
    qsizetype& buffered_;
    QSocketNotifier* readable_;
    QTimer* quiet_;
    QByteArray line_;
    qsizetype held_ = 0; // what this connection counts in the budget
};

} // namespace

LinkHandOverServer::LinkHandOverServer(QObject* parent) : QObject(parent) {}

LinkHandOverServer::~LinkHandOverServer() {
    close();
    // Before the counts they keep go.
    const QObjectList owned = children();
    for (QObject* child : owned) {
        delete dynamic_cast<Connection*>(child);
    }
}

bool LinkHandOverServer::listen(const std::filesystem::path& socket) {
    close();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socket.native().size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, socket.c_str(), socket.native().size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return false;
    }
    ::unlink(socket.c_str());
    // Its mode is set before it listens: no one else can connect in between.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(socket.c_str(), 0600) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        ::close(fd);
        ::unlink(socket.c_str());
        return false;
    }
    listener_ = fd;
    socket_ = socket;
    incoming_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(incoming_, &QSocketNotifier::activated, this, &LinkHandOverServer::accept);
    return true;
}

void LinkHandOverServer::close() {
    if (listener_ < 0) {
        return;
    }
    delete incoming_;
    incoming_ = nullptr;
    ::close(listener_);
    listener_ = -1;
    ::unlink(socket_.c_str());
}

void LinkHandOverServer::accept() {
    // A few at a time: under a flood of connections the ones already taken are read, and make room,
    // between turns; the socket stays ready for the rest.
    for (int turn = 0; turn < connectionLimit; ++turn) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            const auto failure = platform::acceptFailure(errno);
            if (failure == platform::AcceptFailure::retry) {
                continue;
            }
            if (failure != platform::AcceptFailure::nothingWaiting) {
                // Out of descriptors: the waiting connection keeps the socket ready, so it is looked
                // at again a little later rather than at once, over and over.
                incoming_->setEnabled(false);
                QTimer::singleShot(
                    platform::acceptPause, incoming_, [notifier = incoming_] { notifier->setEnabled(true); });
            }
            return;
        }
        if (!sameUser(fd) || connections_ >= connectionLimit) {
            ::close(fd);
            continue;
        }
        new Connection(
            fd, [this](const QByteArray& line) { return take(line); }, connections_, buffered_, this);
    }
}

bool LinkHandOverServer::take(const QByteArray& line) {
    const auto space = line.indexOf(' ');
    bool numeric = false;
    const int pid = space > 0 && space <= 10 ? line.left(space).toInt(&numeric) : 0;
    const QByteArray url = space > 0 ? line.mid(space + 1) : QByteArray();
    const bool command = url.startsWith('-');
    const std::string_view text(url.constData(), static_cast<std::size_t>(url.size()));
    if (!numeric || pid < 0 || url.contains('\0') || url.contains('\r') ||
        (command && !LinkHandOver::isCommand(text))) {
        return false;
    }
    if (url.isEmpty()) {
        QMetaObject::invokeMethod(
            this, [this] { emit reopenRequested(); }, Qt::QueuedConnection);
    } else if (command) {
        QMetaObject::invokeMethod(
            this,
            [this, text = QString::fromLatin1(url)] { emit commandReceived(text); },
            Qt::QueuedConnection);
    } else {
        QMetaObject::invokeMethod(
            this,
            [this, text = QString::fromUtf8(url), pid] { emit urlReceived(text, pid); },
            Qt::QueuedConnection);
    }
    return true;
}

} // namespace kestrove
