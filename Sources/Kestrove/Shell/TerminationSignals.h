#pragma once

#include <QObject>

class QSocketNotifier;

namespace kestrove {

// SIGTERM, SIGINT and SIGHUP turned into a signal on the main thread, so that a termination from
// the session or a terminal goes the same way as the quit item.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    // Once per process, for the life of the process; later calls return the same instance. Null
    // when the pipe cannot be made.
    static TerminationSignals* install();

signals:
    void requested();

private:
    explicit TerminationSignals(int readEnd);
    void drain();

    int readEnd_;
    QSocketNotifier* notifier_;
};

} // namespace kestrove
