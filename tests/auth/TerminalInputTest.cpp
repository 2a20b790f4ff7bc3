// What --sign-in reads from a person: lines from a pipe without waiting past a limit, and a secret from
// a real terminal (a pseudo-terminal here) with its echo off, the echo back however the read ends.
#include "auth/TerminalInput.h"

#include "QtPrinters.h"
#include "TypedInput.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <termios.h>
#include <thread>
#include <unistd.h>

using auth::TerminalInput;
using namespace std::chrono_literals;

namespace {

TEST(TerminalInput, GivesLinesAsTheyComeAndWaitsNoLonger)
{
    TypedInput typed("http://127.0.0.1:5000/?code=a&state=b\r\nsecond", false);
    TerminalInput& input = typed.input();
    EXPECT_EQ(input.line(0ms), QStringLiteral("http://127.0.0.1:5000/?code=a&state=b"));
    // Half a line is no line yet, and the wait ends at its limit.
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(input.line(200ms), std::nullopt);
    EXPECT_GE(timer.elapsed(), 150);
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_FALSE(input.ended());
    typed.type(" line\nthird");
    EXPECT_EQ(input.line(1000ms), QStringLiteral("second line"));
    // A last line without its line end counts once the input has ended.
    typed.end();
    EXPECT_EQ(input.line(1000ms), QStringLiteral("third"));
    EXPECT_EQ(input.line(1000ms), std::nullopt);
    EXPECT_TRUE(input.ended());
}

// A pseudo-terminal: the program's side (the terminal the secret is typed into) and the side of the
// person at it, which shows what the terminal echoes.
class Terminal {
public:
    Terminal()
    {
        m_person = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_person < 0 || ::grantpt(m_person) != 0 || ::unlockpt(m_person) != 0)
            throw std::runtime_error("no pseudo-terminal");
        m_program = ::open(::ptsname(m_person), O_RDWR | O_NOCTTY);
        if (m_program < 0)
            throw std::runtime_error("cannot open the pseudo-terminal");
        ::fcntl(m_person, F_SETFL, ::fcntl(m_person, F_GETFL) | O_NONBLOCK);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    ~Terminal()
    {
        ::close(m_program);
        ::close(m_person);
    }

    int program() const { return m_program; }
    bool echoes() const
    {
        struct termios settings {};
        ::tcgetattr(m_program, &settings);
        return (settings.c_lflag & ECHO) != 0;
    }
    void type(const QByteArray& text) const
    {
        if (::write(m_person, text.constData(), static_cast<size_t>(text.size())) != text.size())
            throw std::runtime_error("cannot type");
    }
    // What the terminal showed the person so far.
    QByteArray shown() const
    {
        QByteArray all;
        char buffer[1024];
        for (ssize_t n; (n = ::read(m_person, buffer, sizeof buffer)) > 0;)
            all.append(buffer, n);
        return all;
    }

private:
    int m_person = -1;
    int m_program = -1;
};

TEST(TerminalInput, ReadsASecretWithoutEchoAndGivesTheEchoBack)
{
    const Terminal terminal;
    ASSERT_TRUE(terminal.echoes());
    TerminalInput input(terminal.program());
    bool echoedAtPrompt = true;
    const std::optional<QString> secret = input.secret(5s, [&] {
        echoedAtPrompt = terminal.echoes();
        terminal.type("s3cr3t-value\n");
    });
    EXPECT_EQ(secret, QStringLiteral("s3cr3t-value"));
    EXPECT_FALSE(echoedAtPrompt);
    EXPECT_FALSE(terminal.shown().contains("s3cr3t")) << terminal.shown().toStdString();
    EXPECT_TRUE(terminal.echoes());

    // The terminal as it was: a plain line shows again.
    terminal.type("visible\n");
    EXPECT_EQ(input.line(5s), QStringLiteral("visible"));
    EXPECT_TRUE(terminal.shown().contains("visible"));
}

// Ctrl+C at the prompt ends the program, and must not leave the person's terminal without echo.
TEST(TerminalInputDeathTest, AnInterruptedSecretPromptGivesTheEchoBack)
{
    const Terminal terminal;
    EXPECT_EXIT(
        {
            TerminalInput input(terminal.program());
            input.secret(10s, [] {
                std::thread([] {
                    std::this_thread::sleep_for(200ms);
                    ::kill(::getpid(), SIGINT);
                }).detach();
            });
            std::_Exit(0);
        },
        testing::KilledBySignal(SIGINT), "");
    EXPECT_TRUE(terminal.echoes());
}

} // namespace
