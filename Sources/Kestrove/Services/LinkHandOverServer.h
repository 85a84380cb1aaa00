#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>
#include <filesystem>

class QSocketNotifier;

namespace kestrove {

// The running instance's end of the link hand-over: accepts links and commands from later processes
// of the same user, one bounded line per connection, and reports each on the main thread.
//
// A plain local socket watched by the event loop: the network module would add a dozen libraries to
// every start for one listening socket.
class LinkHandOverServer : public QObject {
    Q_OBJECT

public:
    // Lines are links: a few connections at once, holding a few longest lines between them, are
    // plenty. A connection beyond either bound is closed unanswered, as is one that goes quiet.
    static constexpr int connectionLimit = 32;
    static constexpr qsizetype bufferedLimit = 3 * 1024 * 1024;

    explicit LinkHandOverServer(QObject* parent = nullptr);
    ~LinkHandOverServer() override;

    // Call only while holding the instance lock: a socket file left at the path belongs to an
    // instance that is gone and is replaced. The socket is readable and writable by the user only.
    bool listen(const std::filesystem::path& socket);
    // Stops taking requests and removes the socket; later starts then wait for the instance lock.
    void close();

signals:
    // A link and the process id of the application that handed it over (0 when unknown).
    void urlReceived(const QString& url, int senderPid);
    // The program was started again without a link: the user wants to see it.
    void reopenRequested();
    // One of the hot keys' commands, as the program was started with it ("--move-current-tab").
    void commandReceived(const QString& command);

private:
    void accept();
    // Acts on one connection's line: false when the line is refused.
    bool take(const QByteArray& line);

    int listener_ = -1;
    std::filesystem::path socket_;
    QSocketNotifier* incoming_ = nullptr;
    // Open connections and the bytes of their unfinished lines, kept by the connections themselves.
    int connections_ = 0;
    qsizetype buffered_ = 0;
};

} // namespace kestrove
