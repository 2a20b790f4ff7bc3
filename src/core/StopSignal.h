#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace platform {

// SIGTERM, SIGHUP and SIGINT as a request to stop at the next safe point, never in the middle of a
// letter. The handler only notes the signal and wakes the event loop through a pipe; the run asks
// received() between its steps, and whoever waits in the event loop hears stopRequested().
class StopSignal : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; one instance for the process, which restores the defaults when destroyed.
    StopSignal();
    ~StopSignal() override;
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    // The signal received, or 0. Readable from anywhere, with or without an instance.
    static int received();
    // A descriptor that becomes readable when a signal arrives and stays so: a blocking wait on other
    // threads (a mail server's reply, a log-in ahead of its letter) polls it beside its own descriptor
    // to end early. It is never read.
    static int descriptor();
    // Tests only: as if `signal` had arrived (0 forgets it).
    static void setReceivedForTesting(int signal);

Q_SIGNALS:
    // Emitted by the event loop, once per signal received.
    void stopRequested(int signal);

private:
    void readPipe();

    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace platform
