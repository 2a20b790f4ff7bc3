#pragma once

#include "mail/MailCharset.h"
#include "mail/MimeMessage.h"
#include "mail/SmtpClient.h"
#include "mail/SmtpRefusal.h"

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include <functional>

namespace platform {

// The mail component: one message, its settings and its sending over SMTP. Settings are public
// fields, set by the form before Send(); their meaning on the wire is described with each.
//
// Errors: an address that cannot be sent safely raises InvalidAddressError (MailAddress.h) while the
// message is assembled, from AddAddress() for a recipient and from composeMessage() (and so Send(),
// before any byte is sent) for the sender. A failure of the dialogue raises SmtpError (SmtpError.h),
// whose message is the user's. Both derive from platform::Exception, but only SmtpError means "tried
// and failed to send": a caller that shows send failures and passes on assembly failures catches
// SmtpError around Send().
class SmtpMail {
public:
    // The SMTP server; the port is text, as the settings hold it.
    QString Host = QStringLiteral("127.0.0.1");
    QString Port = QStringLiteral("25");
    // Credentials for AUTH; tried only when one of them is set and the server offers AUTH. They never
    // appear in a message of this component.
    QString Username;
    QString Password;
    // An OAuth 2.0 access token: when set, AUTH is XOAUTH2 or OAUTHBEARER with it and Password is not
    // used (SmtpClient::Options::bearerToken).
    QString OAuthToken;
    // TLS from the first byte (implicit TLS). Takes precedence over SetTLS.
    bool SetSSL = false;
    // STARTTLS after EHLO when the server lists it; a server that does not list it is talked to in
    // plain text, without error. The server's certificate is checked in both cases (chain against the
    // system's store plus SSL_CERT_FILE / SSL_CERT_DIR, and the host name).
    bool SetTLS = false;
    // Adds "Disposition-Notification-To" with the sender, asking for a read receipt.
    bool ReadingConfirmation = false;
    // How many times each step of the dialogue is tried before the send fails: the log-in on a new
    // connection, a refused command again on the same one. The message itself is offered once.
    int Attempts = 1;
    // The character set of the text and of the encoded headers: UTF_8 (the body preceded by the UTF-8
    // byte-order mark) or CP1252.
    MailCharset DefaultCharset = MailCharset::UTF_8;
    // The character set the program's text is in. Our texts are Unicode already, so there is nothing
    // to convert: kept for the settings' sake.
    MailCharset IDECharset = MailCharset::CP1252;
    // Plain text only: there is no HTML body, so this changes nothing.
    bool IsHTML = false;
    // Seconds to wait for each server reply (and for connecting and each TLS handshake); 0 means the
    // client's own limit of 60 s.
    int TimeOut = 0;

    QString From;
    QString FromName;
    // The Message-ID header, angle brackets included; empty for a fresh one at each Send(). A letter
    // sent again after a crash keeps the Message-ID of its first attempt, so that receiving systems
    // can tell the copies apart from two letters.
    QByteArray MessageId;
    // Called once the server has accepted the message, before the session's QUIT (SmtpClient's
    // `delivered`).
    std::function<void()> OnDelivered;
    // What becomes of a message the server refused for sending too fast or for a spent quota
    // (refusalOf): Fail raises the refusal as any other; SendAgain offers the same message again, on a
    // session of its own, once the handler returns (it waits as long as it sees fit); Postpone raises
    // SendPostponed, which no caller shows as a failed send. Without a handler every refusal fails.
    enum class AfterRefusal { Fail, SendAgain, Postpone };
    std::function<AfterRefusal(const SmtpError&, Refusal)> OnRefusal;
    // The server's 250 to the last message sent, queue id included (SmtpClient::messageReply), as
    // OnDelivered finds it; empty until then.
    QString DeliveryReply;
    QString Subject;
    // The plain-text body, one entry per line.
    QStringList AltBody;

    // Adds recipients to the To list. With a non-blank name: one entry, the name in double quotes, a
    // blank and the address in angle brackets. With a blank name the address is trimmed and, when it
    // holds ";", "," or "|", split at every occurrence of the first of these (in that order of
    // precedence) that it holds; otherwise it is added as one entry, an empty one included. Each part
    // is trimmed of blanks and control characters at both ends, and a part left empty (the blank
    // between two separators, a separator at an end) adds nothing. Raises InvalidAddressError (and
    // adds nothing) when an address holds a control character or an angle bracket inside, or cannot
    // go into an SMTP command otherwise (see MailAddress).
    void AddAddress(const QString& aEmail, const QString& aName = QString());
    // The entries as texts: the address, or "name" <address>.
    const QStringList& toList() const { return m_to; }
    void clearAddresses();

    // Certificate authorities trusted besides the system's store and those named by SSL_CERT_FILE and
    // SSL_CERT_DIR (a private CA of a test, for instance).
    void setCaCertificates(const QList<QSslCertificate>& certificates) { m_caCertificates = certificates; }

    // The message as Send() would send it now (a fresh Date and Message-ID each time). Raises
    // InvalidAddressError for an empty or unsafe From.
    QByteArray composeMessage() const;

    // Builds the message and runs the whole SMTP dialogue in the calling thread: one session, as
    // SmtpClient describes, and another for each time OnRefusal asks to send it again. Returns once
    // the server has accepted the message: the letter is delivered. Raises SmtpError with the
    // failure's message otherwise ("SMTP Error: Server not informed" for an empty Host, before
    // anything else; "SMTP Error: Unable to Login." plus CR LF for a Port that is no TCP port), which
    // also tells what became of the letter (messageWritten, mayHaveBeenDelivered, replyCode,
    // enhancedStatus, interrupted); SendPostponed when OnRefusal postponed it; or InvalidAddressError
    // as composeMessage() before any byte is sent. There is no sending thread, so UseThreadNow
    // changes nothing.
    void Send(bool UseThreadNow);

    // What CheckLogIn() found on the way.
    struct LogInCheck {
        bool encrypted = false; // the session ran over TLS (implicit or STARTTLS)
        bool authOffered = false; // the server listed AUTH
        QByteArray authenticatedWith; // the mechanism that logged in; empty when none was tried
        QString logoutWarning; // the log-out failure's message, else empty
    };

    // Logs in as Send() would (connection, TLS, EHLO, AUTH) and QUITs without sending: raises SmtpError
    // as Send() does for the log-in, and also for a refused AUTH (SmtpClient::checkLogIn), which
    // Send() would only meet as a refused MAIL FROM.
    LogInCheck CheckLogIn();

    // Has the sessions of the next `letters` Send() calls with these settings log in meanwhile, on
    // threads of their own (SmtpClient::prepareSessions); a Port that is no TCP port prepares nothing.
    // PrepareNextSession() prepares one. DropPreparedSession() QUITs those no Send() took.
    void PrepareSessions(int letters) const;
    void PrepareNextSession() const { PrepareSessions(1); }
    static void PrepareMoreSessions(int letters) { SmtpClient::prepareMoreSessions(letters); }
    static void DropPreparedSession();

    // After a Send() that returned: the message of the log-out failure ("SMTP Error: Unable to
    // Logout." ...) when QUIT was not answered with 221, else empty. The message was delivered all the
    // same.
    const QString& lastWarning() const { return m_lastWarning; }

private:
    SmtpClient::Options clientOptions() const;

    QStringList m_to;
    QList<MimeMessage::Mailbox> m_recipients;
    QList<QSslCertificate> m_caCertificates;
    QString m_lastWarning;
};

} // namespace platform
