#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace auth {

// What a person types or pastes into --sign-in, read from a file descriptor (standard input) without
// blocking past a limit, so that a sign-in can wait for the browser's redirect and a pasted address
// at once. A secret is read with the terminal's echo off, and the echo comes back however the read
// ends, a signal that ends the process included.
class TerminalInput {
public:
    explicit TerminalInput(int fd);
    TerminalInput(const TerminalInput&) = delete;
    TerminalInput& operator=(const TerminalInput&) = delete;

    // The next line, without its line end (a last line without one counts at the end of the input),
    // when one comes within `wait`; nothing when none came, or the input has ended.
    std::optional<QString> line(std::chrono::milliseconds wait);
    // The input ended (or cannot be read): no line will ever come.
    bool ended() const { return m_ended && m_buffer.isEmpty(); }

    // A line read with the echo off when the input is a terminal, waiting up to `wait`. prompt is
    // called once the echo is off, so that nothing typed after the prompt shows.
    std::optional<QString> secret(std::chrono::milliseconds wait, const std::function<void()>& prompt);

private:
    std::optional<QString> takeLine(bool atEnd);

    int m_fd;
    QByteArray m_buffer;
    bool m_ended = false;
};

} // namespace auth
