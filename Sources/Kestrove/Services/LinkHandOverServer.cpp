#include "Services/LinkHandOverServer.h"

#include "Launcher/LinkHandOver.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QMetaObject>
#include <QTimer>
#include <QVariant>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrove {

namespace {

// A peer that neither finishes its line nor goes away is dropped after this long.
constexpr int patienceMs = 5000;

bool sameUser(QLocalSocket* socket) {
    ucred peer{};
    socklen_t size = sizeof peer;
    auto fd = static_cast<int>(socket->socketDescriptor());
    return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

} // namespace

LinkHandOverServer::LinkHandOverServer(QObject* parent) : QObject(parent), server_(new QLocalServer(this)) {
    connect(server_, &QLocalServer::newConnection, this, &LinkHandOverServer::accept);
}

LinkHandOverServer::~LinkHandOverServer() = default;

bool LinkHandOverServer::listen(const std::filesystem::path& socket) {
    const QString path = QString::fromStdString(socket.string());
    QLocalServer::removeServer(path);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path))
        return false;
    ::chmod(socket.c_str(), 0600);
    return true;
}

void LinkHandOverServer::close() {
    server_->close();
}

void LinkHandOverServer::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (!sameUser(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setReadBufferSize(static_cast<qint64>(LinkHandOver::maximumLineLength) + 64);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(patienceMs, socket, [socket] { socket->abort(); });
        read(socket);
    }
}

void LinkHandOverServer::read(QLocalSocket* socket) {
    if (socket->property("done").toBool()) {
        socket->readAll(); // one line per connection; the rest is ignored
        return;
    }
    if (!socket->canReadLine()) {
        // "<pid> " plus the longest link plus the newline.
        if (socket->bytesAvailable() > static_cast<qint64>(LinkHandOver::maximumLineLength) + 12)
            socket->abort();
        return;
    }
    QByteArray line = socket->readLine(static_cast<qint64>(LinkHandOver::maximumLineLength) + 13);
    socket->setProperty("done", true);
    if (!line.endsWith('\n')) {
        socket->abort();
        return;
    }
    line.chop(1);
    const auto space = line.indexOf(' ');
    bool numeric = false;
    const int pid = space > 0 && space <= 10 ? line.left(space).toInt(&numeric) : 0;
    const QByteArray url = space > 0 ? line.mid(space + 1) : QByteArray();
    const bool command = url.startsWith('-');
    const std::string_view text(url.constData(), static_cast<std::size_t>(url.size()));
    if (!numeric || pid < 0 || url.contains('\0') || url.contains('\r') ||
        (command && !LinkHandOver::isCommand(text))) {
        socket->abort();
        return;
    }
    socket->write("ok\n");
    socket->flush();
    socket->disconnectFromServer();
    // Answered first: the handing process exits while the link is routed here.
    if (url.isEmpty()) {
        QMetaObject::invokeMethod(
            this, [this] { emit reopenRequested(); }, Qt::QueuedConnection);
        return;
    }
    if (command) {
        QMetaObject::invokeMethod(
            this,
            [this, text = QString::fromLatin1(url)] { emit commandReceived(text); },
            Qt::QueuedConnection);
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, text = QString::fromUtf8(url), pid] { emit urlReceived(text, pid); },
        Qt::QueuedConnection);
}

} // namespace kestrove
