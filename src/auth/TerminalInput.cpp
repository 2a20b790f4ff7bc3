#include "auth/TerminalInput.h"

#include <QDeadlineTimer>

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace auth {

namespace {

// A line longer than this is no address or secret anyone pasted.
constexpr qsizetype longestLine = 64 * 1024;

// The terminal's settings while the echo is off, for the signal handler that puts them back.
struct termios savedTerminal {};
volatile sig_atomic_t savedFd = -1;
constexpr int restoringSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction previousActions[std::size(restoringSignals)] {};

extern "C" void restoreAndRaise(int number)
{
    if (savedFd >= 0)
        ::tcsetattr(savedFd, TCSANOW, &savedTerminal);
    savedFd = -1;
    for (std::size_t i = 0; i < std::size(restoringSignals); ++i)
        ::sigaction(restoringSignals[i], &previousActions[i], nullptr);
    ::raise(number);
}

// The echo off for the lifetime of the object, when fd is a terminal.
class EchoOff {
public:
    explicit EchoOff(int fd)
    {
        struct termios settings {};
        if (!::isatty(fd) || ::tcgetattr(fd, &settings) != 0)
            return;
        savedTerminal = settings;
        savedFd = fd;
        struct sigaction action {};
        action.sa_handler = restoreAndRaise;
        ::sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(restoringSignals); ++i)
            ::sigaction(restoringSignals[i], &action, &previousActions[i]);
        settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        m_active = ::tcsetattr(fd, TCSAFLUSH, &settings) == 0;
        if (!m_active)
            restore();
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
    ~EchoOff() { restore(); }

private:
    static void restore()
    {
        if (savedFd < 0)
            return;
        ::tcsetattr(savedFd, TCSANOW, &savedTerminal);
        savedFd = -1;
        for (std::size_t i = 0; i < std::size(restoringSignals); ++i)
            ::sigaction(restoringSignals[i], &previousActions[i], nullptr);
    }

    bool m_active = false;
};

} // namespace

TerminalInput::TerminalInput(int fd)
    : m_fd(fd)
{
}

std::optional<QString> TerminalInput::takeLine(bool atEnd)
{
    qsizetype end = m_buffer.indexOf('\n');
    if (end < 0 && !(atEnd && !m_buffer.isEmpty()) && m_buffer.size() <= longestLine)
        return std::nullopt;
    if (end < 0)
        end = m_buffer.size();
    QByteArray line = m_buffer.left(end);
    m_buffer.remove(0, end + 1);
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

std::optional<QString> TerminalInput::line(std::chrono::milliseconds wait)
{
    const QDeadlineTimer deadline(wait);
    for (;;) {
        if (std::optional<QString> found = takeLine(m_ended))
            return found;
        if (m_ended)
            return std::nullopt;
        struct pollfd watched {m_fd, POLLIN, 0};
        const int ready
            = ::poll(&watched, 1, static_cast<int>(std::max<qint64>(0, deadline.remainingTime())));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            return std::nullopt;
        if (ready < 0) {
            m_ended = true;
            continue;
        }
        char chunk[4096];
        const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            m_ended = true;
        else
            m_buffer.append(chunk, n);
    }
}

std::optional<QString> TerminalInput::secret(
    std::chrono::milliseconds wait, const std::function<void()>& prompt)
{
    const EchoOff echoOff(m_fd);
    prompt();
    return line(wait);
}

} // namespace auth
