#pragma once

#include "auth/TerminalInput.h"

#include <QByteArray>

#include <optional>
#include <stdexcept>
#include <unistd.h>

// What a person types into a sign-in, through a pipe as the program's standard input would be: the
// text given now, and more later with type(); end() closes the input. Link `auth`.
class TypedInput {
public:
    explicit TypedInput(const QByteArray& text = {}, bool ended = true)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            throw std::runtime_error("TypedInput: no pipe");
        m_read = fds[0];
        m_write = fds[1];
        m_input.emplace(m_read);
        type(text);
        if (ended)
            end();
    }
    TypedInput(const TypedInput&) = delete;
    TypedInput& operator=(const TypedInput&) = delete;
    ~TypedInput()
    {
        end();
        m_input.reset();
        ::close(m_read);
    }

    auth::TerminalInput& input() { return *m_input; }

    void type(const QByteArray& text)
    {
        if (m_write < 0 || text.isEmpty())
            return;
        if (::write(m_write, text.constData(), static_cast<size_t>(text.size())) != text.size())
            throw std::runtime_error("TypedInput: cannot write");
    }
    void end()
    {
        if (m_write >= 0)
            ::close(m_write);
        m_write = -1;
    }

private:
    int m_read = -1;
    int m_write = -1;
    std::optional<auth::TerminalInput> m_input;
};
