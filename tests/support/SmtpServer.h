#pragma once

#include "PipeliningOffered.h"
#include "PythonServerProcess.h"
#include "TestCertificates.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A private aiosmtpd server (tests/support/smtp_server.py) on a free port of 127.0.0.1, for the tests,
// the end-to-end runs and the benchmark. Every message it accepts is saved with its envelope, and
// messages() reads them back.
//
// The constructor returns once the server accepts connections, or throws std::runtime_error (with the
// server's error output) after a limit. The destructor stops the server, whatever state it is in.
class SmtpServer {
public:
    enum class Mode {
        StartTls, // STARTTLS required first; AUTH required, offered over TLS only
        ImplicitTls, // TLS from the first byte; AUTH required
        Plain, // no TLS; AUTH required only when a user is set
    };

    struct Options {
        Mode mode = Mode::StartTls;
        // The account AUTH accepts; an empty user in Plain mode turns AUTH off.
        QString user = QStringLiteral("remetente@oficina.test");
        QString password = QStringLiteral("s3nh@ secreta");
        // The authorization server's state.json (OAuthServer::stateFile()): XOAUTH2 and OAUTHBEARER, when
        // among the mechanisms, take its current access token for the user.
        QString oauthStateFile;
        // The AUTH mechanisms offered, of PLAIN, LOGIN, XOAUTH2 and OAUTHBEARER.
        QStringList mechanisms {QStringLiteral("PLAIN"), QStringLiteral("LOGIN")};
        // RCPT TO these addresses gets 550.
        QStringList refusedRecipients;
        // Every message gets 554 after its final dot.
        bool refuseData = false;
        // Message n (from 1) is kept but its final dot never answered; or accepted and the QUIT of its
        // session never answered. 0: none.
        int stallDataOf = 0;
        int stallQuitOf = 0;
        // How long a stalled answer is held up.
        int stallSeconds = 3600;
        // PIPELINING listed after EHLO (aiosmtpd answers pipelined commands either way).
        bool pipelining = pipeliningOffered();
        // A provider's sending limits, on the server's own clock: once minuteLimit messages were
        // accepted in the last minuteSeconds, the step throttleAt ("connect", "auth", "mail", "rcpt",
        // "data": the command, "dot": the final dot) gets throttleReply; once dayLimit were accepted
        // in all, quotaAt ("mail" or "dot") gets quotaReply. 0: no limit; an empty reply: the script's
        // own (451 4.4.2 ... rate, 550 5.4.5 Daily user sending quota exceeded).
        int minuteLimit = 0;
        double minuteSeconds = 60;
        QString throttleAt = QStringLiteral("mail");
        QString throttleReply;
        int dayLimit = 0;
        QString quotaAt = QStringLiteral("mail");
        QString quotaReply;
        // What the server presents; empty for TestCertificates::shared().server().
        TestCertificates::KeyPair certificate;
    };

    // One accepted message.
    struct Message {
        QString mailFrom;
        QStringList rcptTos;
        bool tls = false;
        QString tlsVersion;
        bool tlsResumed = false; // the session resumed an earlier one from a ticket
        QString authMechanism; // empty when the session did not authenticate
        QString authLogin;
        QString helo; // the EHLO/HELO argument
        QByteArray content; // the message as received, dot-stuffing undone
        QString path; // the saved .eml file
    };

    explicit SmtpServer(Options options);
    SmtpServer()
        : SmtpServer(Options {})
    {
    }

    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return m_process->port(); }
    const Options& options() const { return m_options; }

    // The messages accepted so far, in the order received.
    QList<Message> messages() const;
    // What the server saw of its clients so far: connections (each a session), successful AUTHs, and
    // the most sessions open at one moment (a session ends at its QUIT, or with its connection).
    struct Sessions {
        int sessions = 0;
        int auths = 0;
        int mostAtOnce = 0;
        // Steps refused under the sending limits.
        int refusals = 0;
    };
    Sessions sessions() const;
    // The server's error output, for failure messages.
    QString errorOutput() const { return m_process->errorOutput(); }

private:
    Options m_options;
    QTemporaryDir m_folder;
    std::unique_ptr<PythonServerProcess> m_process;
};
