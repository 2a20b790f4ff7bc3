#pragma once

#include "core/Exception.h"

namespace platform {

// A failure of the database client: the client library's or the server's own text as it stands (with
// the library's error number), or a check of the data-access layer that failed (number 0).
class DbError : public Exception {
public:
    // A text as the client library or the server gave it.
    explicit DbError(QString message, unsigned int code = 0);
    // A text of ours, in both renderings (Translation.h).
    explicit DbError(Bilingual message, unsigned int code = 0);

    // The client library's error number (1045 access denied, 2002 cannot connect, ...); 0 for ours.
    unsigned int code() const noexcept { return m_code; }

    // A failed connection's client text led by what happened in plain words (connection refused, host
    // not found, timed out, access denied, ...), so that an office can act on it without knowing the
    // client's numbers; the text alone when the number says nothing more.
    static Bilingual inWords(const QString& clientText, unsigned int code);

private:
    unsigned int m_code;
};

} // namespace platform
