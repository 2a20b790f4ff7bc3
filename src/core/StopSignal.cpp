#include "core/StopSignal.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace platform {

namespace {

volatile std::sig_atomic_t receivedSignal = 0;
int wakeFds[2] = {-1, -1};
// Written by the handler and never read, for the waits that poll it; made once and kept for the
// process's life, since other threads may poll it at any moment.
int latchFds[2] = {-1, -1};
std::once_flag latchMade;
constexpr int stopSignals[] = {SIGTERM, SIGHUP, SIGINT};

extern "C" void onStopSignal(int signal)
{
    // Async-signal-safe only: a flag and one byte into the pipe.
    const int savedErrno = errno;
    receivedSignal = signal;
    const char byte = static_cast<char>(signal);
    if (wakeFds[1] >= 0) [[maybe_unused]]
        const ssize_t ignored = ::write(wakeFds[1], &byte, 1);
    if (latchFds[1] >= 0) [[maybe_unused]]
        const ssize_t ignored = ::write(latchFds[1], &byte, 1);
    errno = savedErrno;
}

void makeLatch()
{
    std::call_once(latchMade, [] {
        if (::pipe2(latchFds, O_CLOEXEC | O_NONBLOCK) != 0)
            latchFds[0] = latchFds[1] = -1;
    });
}

} // namespace

StopSignal::StopSignal()
{
    makeLatch();
    if (::pipe2(wakeFds, O_CLOEXEC | O_NONBLOCK) == 0) {
        m_notifier = std::make_unique<QSocketNotifier>(wakeFds[0], QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, &StopSignal::readPipe);
    }
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // Socket and file calls in progress go on: the letter in hand is finished, not torn.
    action.sa_flags = SA_RESTART;
    for (const int signal : stopSignals)
        ::sigaction(signal, &action, nullptr);
}

StopSignal::~StopSignal()
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signal : stopSignals)
        ::sigaction(signal, &action, nullptr);
    m_notifier.reset();
    for (int& fd : wakeFds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

int StopSignal::received()
{
    return receivedSignal;
}

int StopSignal::descriptor()
{
    makeLatch();
    return latchFds[0];
}

void StopSignal::setReceivedForTesting(int signal)
{
    makeLatch();
    receivedSignal = signal;
    if (signal != 0 && latchFds[1] >= 0) {
        const char byte = static_cast<char>(signal);
        [[maybe_unused]] const ssize_t ignored = ::write(latchFds[1], &byte, 1);
        return;
    }
    char bytes[64];
    while (latchFds[0] >= 0 && ::read(latchFds[0], bytes, sizeof bytes) > 0) { }
}

void StopSignal::readPipe()
{
    char bytes[16];
    ssize_t n = 0;
    while ((n = ::read(wakeFds[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < n; ++i)
            Q_EMIT stopRequested(static_cast<unsigned char>(bytes[i]));
    }
}

} // namespace platform
