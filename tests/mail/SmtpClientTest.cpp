// The SMTP session against a scripted server, for what a real server will not do: refuse EHLO, leave
// STARTTLS out, inject plain text after the 220 to STARTTLS, leave QUIT unanswered, never answer,
// authenticate with CRAM-MD5 and never take a password as a bearer token, answer with many lines or odd
// bytes.
#include "mail/SmtpClient.h"

#include "PipeliningOffered.h"
#include "QtPrinters.h"
#include "RowName.h"
#include "ScriptedSmtpServer.h"
#include "TestCertificates.h"
#include "core/StopSignal.h"
#include "mail/MailAddress.h"
#include "mail/SmtpError.h"
#include "mail/SmtpMail.h"
#include "mail/SmtpRefusal.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <net/if.h>
#include <netinet/in.h>
#include <optional>
#include <ostream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using platform::InvalidAddressError;
using platform::SmtpClient;
using platform::SmtpError;
using platform::SmtpMail;

namespace {

const QString user = QStringLiteral("remetente@oficina.test");
const QString password = QStringLiteral("s3nh@ secreta");

QJsonArray lines(std::initializer_list<const char*> texts)
{
    QJsonArray array;
    for (const char* text : texts)
        array.append(QString::fromUtf8(text));
    return array;
}

// A script with the test certificates and the account, plus `extra`.
QJsonObject script(const QJsonObject& extra = {})
{
    QJsonObject object {{QStringLiteral("cert"), TestCertificates::shared().server().certificate},
        {QStringLiteral("key"), TestCertificates::shared().server().key}, {QStringLiteral("user"), user},
        {QStringLiteral("password"), password}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

SmtpMail letterFor(const ScriptedSmtpServer& server)
{
    SmtpMail mail;
    mail.Host = server.host();
    mail.Port = QString::number(server.port());
    mail.Username = user;
    mail.Password = password;
    mail.SetTLS = true;
    mail.TimeOut = 10;
    mail.From = user;
    mail.FromName = QStringLiteral("Oficina Central");
    mail.AddAddress(QStringLiteral("cliente@exemplo.test"));
    mail.AddAddress(user, QStringLiteral("COPIA DE EMAIL"));
    mail.Subject = QStringLiteral("Revisão");
    mail.AltBody = {QStringLiteral("Prezado cliente,"), QStringLiteral("até breve.")};
    mail.setCaCertificates(TestCertificates::shared().caCertificates());
    return mail;
}

std::optional<QString> sendError(SmtpMail& mail)
{
    try {
        mail.Send(false);
        return std::nullopt;
    } catch (const SmtpError& error) {
        // Neither the message nor the diagnostics may carry the credentials in any form.
        const QByteArray plain = '\0' + user.toUtf8() + '\0' + password.toUtf8();
        for (const QString& text : {error.message(), error.detail()}) {
            EXPECT_FALSE(text.contains(password)) << text.toStdString();
            EXPECT_FALSE(text.contains(QString::fromLatin1(password.toUtf8().toBase64())))
                << text.toStdString();
            EXPECT_FALSE(text.contains(QString::fromLatin1(plain.toBase64()))) << text.toStdString();
        }
        return error.message();
    }
}

class SmtpClientScripted : public testing::Test {
protected:
    ScriptedSmtpServer& start(const QJsonObject& extra = {})
    {
        m_server.emplace(script(extra));
        return *m_server;
    }
    // What the server saw, once every connection has ended.
    QStringList commands()
    {
        EXPECT_TRUE(m_server->waitUntilIdle());
        return m_server->commands();
    }

    std::optional<ScriptedSmtpServer> m_server;
};

TEST_F(SmtpClientScripted, RefusedEhloFallsBackToHeloWithoutExtensions)
{
    ScriptedSmtpServer& server = start({{QStringLiteral("ehlo"), lines({"STARTTLS", "AUTH PLAIN"})},
        {QStringLiteral("replies"),
            QJsonObject {
                {QStringLiteral("EHLO"), QStringLiteral("502 5.5.2 Error: command not recognized")}}}});
    SmtpMail mail = letterFor(server);
    EXPECT_EQ(sendError(mail), std::nullopt);
    // HELO offers no extensions: neither STARTTLS nor AUTH is tried.
    EXPECT_EQ(commands(),
        (QStringList {QStringLiteral("EHLO"), QStringLiteral("HELO"), QStringLiteral("MAIL"),
            QStringLiteral("RCPT"), QStringLiteral("RCPT"), QStringLiteral("DATA"), QStringLiteral("QUIT")}));
    EXPECT_EQ(server.messages().size(), 1);
}

TEST_F(SmtpClientScripted, NoStartTlsListedGoesOnUnencrypted)
{
    ScriptedSmtpServer& server = start({{QStringLiteral("ehlo"), lines({"PIPELINING", "AUTH PLAIN"})}});
    SmtpMail mail = letterFor(server);
    EXPECT_EQ(sendError(mail), std::nullopt);
    EXPECT_EQ(commands(),
        (QStringList {QStringLiteral("EHLO"), QStringLiteral("AUTH"), QStringLiteral("MAIL"),
            QStringLiteral("RCPT"), QStringLiteral("RCPT"), QStringLiteral("DATA"), QStringLiteral("QUIT")}));
    for (const ScriptedSmtpServer::Line& line : server.transcript())
        EXPECT_FALSE(line.tls);
    ASSERT_EQ(server.messages().size(), 1);
    // The message ends with its own CR LF, before the terminating dot.
    EXPECT_TRUE(server.messages().constFirst().endsWith("--\r\n"));
}

TEST_F(SmtpClientScripted, StartTlsForgetsTheCapabilitiesOfThePlainSession)
{
    // Before TLS the server claims only LOGIN; over TLS it lists PLAIN. The first list must not count.
    ScriptedSmtpServer& server = start({{QStringLiteral("ehlo"), lines({"STARTTLS", "AUTH LOGIN"})},
        {QStringLiteral("ehlo_tls"), lines({"AUTH PLAIN"})}, {QStringLiteral("auth_required"), true}});
    SmtpMail mail = letterFor(server);
    EXPECT_EQ(sendError(mail), std::nullopt);
    const QStringList seen = commands();
    EXPECT_EQ(seen,
        (QStringList {QStringLiteral("EHLO"), QStringLiteral("STARTTLS"), QStringLiteral("EHLO"),
            QStringLiteral("AUTH"), QStringLiteral("MAIL"), QStringLiteral("RCPT"), QStringLiteral("RCPT"),
            QStringLiteral("DATA"), QStringLiteral("QUIT")}));
    const QList<ScriptedSmtpServer::Line> transcript = server.transcript();
    ASSERT_EQ(transcript.size(), seen.size());
    for (qsizetype i = 0; i < transcript.size(); ++i)
        EXPECT_EQ(transcript.at(i).tls, i >= 2) << transcript.at(i).text.constData();
    EXPECT_TRUE(transcript.at(3).text.startsWith("AUTH PLAIN "));
}

TEST_F(SmtpClientScripted, SslAndTlsBothOnMeansImplicitTlsWithoutStartTls)
{
    ScriptedSmtpServer& server = start({{QStringLiteral("tls"), QStringLiteral("implicit")},
        {QStringLiteral("ehlo"), lines({"STARTTLS", "AUTH PLAIN"})}});
    SmtpMail mail = letterFor(server);
    mail.SetSSL = true;
    EXPECT_EQ(sendError(mail), std::nullopt);
    EXPECT_FALSE(commands().contains(QStringLiteral("STARTTLS")));
    for (const ScriptedSmtpServer::Line& line : server.transcript())
        EXPECT_TRUE(line.tls);
}

// Plain text sent by someone on the line right after the 220 to STARTTLS must never be read as the
// first reply over TLS: the session ends before the handshake, and no credentials leave.
TEST_F(SmtpClientScripted, PlainTextAfterStartTlsEndsTheSession)
{
    ScriptedSmtpServer& server = start({{QStringLiteral("ehlo"), lines({"STARTTLS", "AUTH PLAIN"})},
        {QStringLiteral("starttls_inject"), QStringLiteral("250-smtp.test\r\n250 AUTH PLAIN\r\n")}});
    SmtpMail mail = letterFor(server);
    const std::optional<QString> error = sendError(mail);
    ASSERT_TRUE(error);
    EXPECT_EQ(
        *error, QStringLiteral("SMTP Error: Unable to Login.\r\nData received before the TLS handshake"));
    EXPECT_EQ(commands(), (QStringList {QStringLiteral("EHLO"), QStringLiteral("STARTTLS")}));
    EXPECT_TRUE(server.messages().isEmpty());
}

// The server's identity is checked whatever way its address is written: each spelling the resolver
// takes reaches 127.0.0.1 and is checked as that address; a certificate that does not name it, or names
// it only in its CN, ends the session before any credential or letter leaves.
struct HostCheckCase {
    const char* name;
    std::function<TestCertificates::KeyPair()> certificate;
    bool accepted; // for every host form
    friend void PrintTo(const HostCheckCase& row, std::ostream* out) { printRowName(row, out); }
};

class SmtpClientHostCheck : public SmtpClientScripted, public testing::WithParamInterface<HostCheckCase> { };

TEST_P(SmtpClientHostCheck, EveryHostFormIsCheckedBeforeTheLogin)
{
    const HostCheckCase& row = GetParam();
    const TestCertificates::KeyPair pair = row.certificate();
    for (const bool implicitTls : {false, true}) {
        QJsonObject extra {{QStringLiteral("cert"), pair.certificate}, {QStringLiteral("key"), pair.key},
            {QStringLiteral("ehlo"), lines({"STARTTLS", "AUTH PLAIN"})},
            {QStringLiteral("auth_required"), true}};
        if (implicitTls)
            extra.insert(QStringLiteral("tls"), QStringLiteral("implicit"));
        ScriptedSmtpServer& server = start(extra);
        for (const char* host :
            {"127.0.0.1", "localhost", "127.1", "2130706433", "0x7f.1", "0177.0.0.1", "::ffff:127.0.0.1"}) {
            SCOPED_TRACE(std::string(host) + (implicitTls ? " over implicit TLS" : " over STARTTLS"));
            const qsizetype before = commands().size();
            SmtpMail mail = letterFor(server);
            mail.Host = QString::fromLatin1(host);
            mail.SetSSL = implicitTls;
            const std::optional<QString> error = sendError(mail);
            const QStringList seen = commands().mid(before);
            if (row.accepted) {
                EXPECT_EQ(error, std::nullopt);
                EXPECT_TRUE(seen.contains(QStringLiteral("MAIL"))) << seen.join(u' ').toStdString();
                continue;
            }
            ASSERT_TRUE(error);
            EXPECT_TRUE(error->contains(QLatin1String("host name"))
                || error->contains(QLatin1String("cannot be checked")))
                << error->toStdString();
            EXPECT_FALSE(seen.contains(QStringLiteral("AUTH"))) << seen.join(u' ').toStdString();
            EXPECT_FALSE(seen.contains(QStringLiteral("MAIL"))) << seen.join(u' ').toStdString();
        }
        if (!row.accepted) {
            EXPECT_TRUE(server.messages().isEmpty());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Certificates, SmtpClientHostCheck,
    testing::Values(
        HostCheckCase {"NamesLocalhostAnd127001", [] { return TestCertificates::shared().server(); }, true},
        HostCheckCase {"NamesAnotherHost", [] { return TestCertificates::shared().wrongHost(); }, false},
        HostCheckCase {"Names177001", [] { return TestCertificates::shared().otherAddress(); }, false},
        HostCheckCase {
            "NamesTheHostInItsCnOnly", [] { return TestCertificates::shared().commonNameOnly(); }, false}),
    RowName());

// A zone after an IPv6 address only picks the link: ::1 reached as ::1%<index of lo> is checked as ::1,
// against a certificate that names it and against one that names only 127.0.0.1. (The resolver takes
// an interface's name as the zone of link-local addresses only.)
TEST_F(SmtpClientScripted, AZoneIsNoPartOfTheAddressChecked)
{
    {
        const int probe = ::socket(AF_INET6, SOCK_STREAM, 0);
        sockaddr_in6 loopback {};
        loopback.sin6_family = AF_INET6;
        loopback.sin6_addr = in6addr_loopback;
        const bool usable
            = probe >= 0 && ::bind(probe, reinterpret_cast<const sockaddr*>(&loopback), sizeof loopback) == 0;
        if (probe >= 0)
            ::close(probe);
        if (!usable)
            GTEST_SKIP() << "no IPv6 loopback on this machine";
    }
    const unsigned int lo = ::if_nametoindex("lo");
    ASSERT_NE(lo, 0u);
    for (const bool named : {true, false}) {
        const TestCertificates::KeyPair pair
            = named ? TestCertificates::shared().ipv6Loopback() : TestCertificates::shared().server();
        ScriptedSmtpServer& server = start({{QStringLiteral("listen"), QStringLiteral("ipv6")},
            {QStringLiteral("cert"), pair.certificate}, {QStringLiteral("key"), pair.key},
            {QStringLiteral("ehlo"), lines({"STARTTLS", "AUTH PLAIN"})},
            {QStringLiteral("auth_required"), true}});
        for (const QString& host :
            {QStringLiteral("::1"), QString(QStringLiteral("::1%") + QString::number(lo))}) {
            SCOPED_TRACE(host.toStdString() + (named ? " naming ::1" : " naming 127.0.0.1"));
            const qsizetype before = commands().size();
            SmtpMail mail = letterFor(server);
            mail.Host = host;
            const std::optional<QString> error = sendError(mail);
            const QStringList seen = commands().mid(before);
            EXPECT_EQ(error.has_value(), !named) << error.value_or(QString()).toStdString();
            EXPECT_EQ(seen.contains(QStringLiteral("AUTH")), named) << seen.join(u' ').toStdString();
            EXPECT_EQ(seen.contains(QStringLiteral("MAIL")), named) << seen.join(u' ').toStdString();
        }
    }
}

// A script whose server gives each step its reply, and lists `ehlo` as its one extension if set.
QJsonObject replying(
    std::initializer_list<std::pair<const char*, const char*>> replies, const char* ehlo = nullptr)
{
    QJsonObject object;
    for (const auto& [step, reply] : replies)
        object.insert(QString::fromUtf8(step), QString::fromUtf8(reply));
    QJsonObject result {{QStringLiteral("replies"), object}};
    if (ehlo)
        result.insert(QStringLiteral("ehlo"), QJsonArray {QString::fromUtf8(ehlo)});
    return result;
}

struct QuitCase {
    const char* name;
    const char* reply;
    const char* warning;
    friend void PrintTo(const QuitCase& row, std::ostream* out) { printRowName(row, out); }
};

class SmtpClientQuit : public SmtpClientScripted, public testing::WithParamInterface<QuitCase> { };

// Once the server has taken the message it is delivered, whatever becomes of QUIT: a failure here
// would make the next run send the letter again.
TEST_P(SmtpClientQuit, UnansweredQuitStillDelivers)
{
    ScriptedSmtpServer& server = start(replying({{"QUIT", GetParam().reply}}));
    SmtpMail mail = letterFor(server);
    mail.TimeOut = 1;
    EXPECT_EQ(sendError(mail), std::nullopt);
    EXPECT_EQ(mail.lastWarning(), QString::fromUtf8(GetParam().warning));
    EXPECT_EQ(server.messages().size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Replies, SmtpClientQuit,
    testing::Values(QuitCase {"Refused", "500 5.5.1 Command unrecognized",
                        "SMTP Error: Unable to Logout.\r\n500 5.5.1 Command unrecognized"},
        QuitCase {"ConnectionClosed", "<close>", "SMTP Error: Unable to Logout.\r\n"},
        QuitCase {"NoReply", "<stall>", "SMTP Error: Unable to Logout.\r\n"},
        QuitCase {"Answered", "221 2.0.0 Bye", ""}),
    RowName());

struct SilenceCase {
    const char* name;
    const char* step; // the reply that never comes
    const char* reply;
    bool implicitTls;
    const char* expected;
    friend void PrintTo(const SilenceCase& row, std::ostream* out) { printRowName(row, out); }
};

class SmtpClientSilence : public SmtpClientScripted, public testing::WithParamInterface<SilenceCase> { };

// A server that stops answering, or hangs up, fails the step it was in within TimeOut, with nothing
// after the CR LF: no reply came.
TEST_P(SmtpClientSilence, FailsTheStepWithinTheTimeOut)
{
    const SilenceCase& row = GetParam();
    ScriptedSmtpServer& server = start(replying({{row.step, row.reply}}, "AUTH PLAIN"));
    SmtpMail mail = letterFor(server);
    mail.TimeOut = 1;
    mail.SetSSL = row.implicitTls;
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(sendError(mail), QString::fromUtf8(row.expected));
    EXPECT_LT(timer.elapsed(), 4000);
    if (QByteArray(row.reply) == "<stall>") {
        EXPECT_GE(timer.elapsed(), 900);
    }
    // Silence after the final dot leaves the message with the server, but not known as delivered.
    EXPECT_EQ(server.messages().size(), QByteArray(row.step) == "MESSAGE" ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Steps, SmtpClientSilence,
    testing::Values(
        SilenceCase {"Greeting", "GREETING", "<stall>", false, "SMTP Error: Unable to Login.\r\n"},
        SilenceCase {"Ehlo", "EHLO", "<stall>", false, "SMTP Error: Unable to Login.\r\n"},
        SilenceCase {"Auth", "AUTH", "<stall>", false, "SMTP Error: Unable to Login.\r\n"},
        SilenceCase {"TlsHandshake", "GREETING", "<stall>", true, "SMTP Error: Unable to Login.\r\n"},
        SilenceCase {"MailFrom", "MAIL", "<stall>", false, "SMTP Error: Unable to send MailFrom.\r\n"},
        SilenceCase {"RcptTo", "RCPT", "<stall>", false, "SMTP Error: Unable to send MailTo.\r\n"},
        SilenceCase {"Data", "DATA", "<stall>", false, "SMTP Error: Unable to send Mail data.\r\n"},
        SilenceCase {"Message", "MESSAGE", "<stall>", false, "SMTP Error: Unable to send Mail data.\r\n"},
        SilenceCase {"ClosedAtGreeting", "GREETING", "<close>", false, "SMTP Error: Unable to Login.\r\n"},
        SilenceCase {
            "ClosedAtMailFrom", "MAIL", "<close>", false, "SMTP Error: Unable to send MailFrom.\r\n"},
        SilenceCase {
            "ClosedAtMessage", "MESSAGE", "<close>", false, "SMTP Error: Unable to send Mail data.\r\n"}),
    RowName());

struct ReplyCase {
    const char* name;
    QJsonObject script;
    const char* expected;
    friend void PrintTo(const ReplyCase& row, std::ostream* out) { printRowName(row, out); }
};

class SmtpClientReplies : public SmtpClientScripted, public testing::WithParamInterface<ReplyCase> { };

// The message carries the last line of the refusing reply, with control characters removed.
TEST_P(SmtpClientReplies, RefusalShowsTheLastReplyLine)
{
    const ReplyCase& row = GetParam();
    ScriptedSmtpServer& server = start(row.script);
    SmtpMail mail = letterFor(server);
    const std::optional<QString> error = sendError(mail);
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, QString::fromUtf8(row.expected));
    EXPECT_TRUE(server.messages().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Replies, SmtpClientReplies,
    testing::Values(ReplyCase {"GreetingRefused", replying({{"GREETING", "554 5.3.2 Too busy"}}),
                        "SMTP Error: Unable to Login.\r\n554 5.3.2 Too busy"},
        ReplyCase {"EhloAndHeloRefused",
            replying({{"EHLO", "500 5.5.1 What?"}, {"HELO", "550 5.7.1 Go away"}}),
            "SMTP Error: Unable to Login.\r\n550 5.7.1 Go away"},
        ReplyCase {"MultiLineRefusal",
            replying({{"RCPT",
                "550-5.1.1 The mailbox does not exist.\r\n550-5.1.1 Please check it\r\n550 5.1.1 and try "
                "again"}}),
            "SMTP Error: Unable to send MailTo.\r\n550 5.1.1 and try again (refused: "
            "<cliente@exemplo.test>)"},
        ReplyCase {"ControlCharacters",
            replying({{"MAIL", "553 5.1.8 Bad\x1b[2J\x07 sender\x7f\xc2\x85\xe2\x80\xa8 x"}}),
            "SMTP Error: Unable to send MailFrom.\r\n553 5.1.8 Bad[2J sender x"},
        ReplyCase {"MismatchedCodes", replying({{"EHLO", "250-smtp.test\r\n251 oops"}}),
            "SMTP Error: Unable to Login.\r\n"},
        ReplyCase {"NoCode", replying({{"MAIL", "OK then"}}), "SMTP Error: Unable to send MailFrom.\r\n"},
        ReplyCase {"StartTlsRefused",
            replying({{"STARTTLS", "454 4.7.0 TLS not available due to temporary reason"}}, "STARTTLS"),
            "SMTP Error: Unable to Login.\r\n454 4.7.0 TLS not available due to temporary reason"},
        ReplyCase {"StartTlsClosed", replying({{"STARTTLS", "<close>"}}, "STARTTLS"),
            "SMTP Error: Unable to Login.\r\n"},
        // Pipelined, DATA is accepted for the copy: the message must not go to it alone.
        ReplyCase {"CustomerRefusedCopyAccepted",
            {{QStringLiteral("replies"),
                QJsonObject {{QStringLiteral("RCPT"),
                    QJsonArray {QStringLiteral("550 5.1.1 No such user"), QStringLiteral("250 2.1.5 Ok")}}}}},
            "SMTP Error: Unable to send MailTo.\r\n550 5.1.1 No such user (refused: <cliente@exemplo.test>)"},
        ReplyCase {"DataRefused", replying({{"DATA", "554 5.5.1 No valid recipients"}}),
            "SMTP Error: Unable to send Mail data.\r\n554 5.5.1 No valid recipients"}),
    RowName());

// RFC 2920: where the server lists PIPELINING, AUTH, MAIL, every RCPT and DATA leave in one flight,
// before any reply: a server silent at MAIL still receives the rest. Without it, nothing follows an
// unanswered command.
TEST_F(SmtpClientScripted, PipelinedCommandsLeaveInOneFlight)
{
    ScriptedSmtpServer& server = start(replying({{"MAIL", "<stall>"}}, "AUTH PLAIN"));
    SmtpMail mail = letterFor(server);
    mail.TimeOut = 1;
    EXPECT_EQ(sendError(mail), QStringLiteral("SMTP Error: Unable to send MailFrom.\r\n"));
    const QStringList expected = pipeliningOffered()
        ? QStringList {QStringLiteral("EHLO"), QStringLiteral("AUTH"), QStringLiteral("MAIL"),
              QStringLiteral("RCPT"), QStringLiteral("RCPT"), QStringLiteral("DATA")}
        : QStringList {QStringLiteral("EHLO"), QStringLiteral("AUTH"), QStringLiteral("MAIL")};
    EXPECT_EQ(commands(), expected);
    EXPECT_TRUE(server.messages().isEmpty());
}

TEST_F(SmtpClientScripted, LongMultiLineRepliesAreRead)
{
    QJsonArray capabilities;
    for (int i = 0; i < 150; ++i)
        capabilities.append(QString(QStringLiteral("X-EXTENSION-%1 ").arg(i) + QString(300, u'x')));
    capabilities.append(QStringLiteral("AUTH PLAIN"));
    ScriptedSmtpServer& server = start({{QStringLiteral("ehlo"), capabilities},
        {QStringLiteral("replies"),
            QJsonObject {
                {QStringLiteral("GREETING"), QStringLiteral("220-smtp.test\r\n220-welcome\r\n220 ready")}}},
        {QStringLiteral("auth_required"), true}});
    SmtpMail mail = letterFor(server);
    EXPECT_EQ(sendError(mail), std::nullopt);
    EXPECT_EQ(server.messages().size(), 1);
}

struct AuthCase {
    const char* name;
    const char* auth; // the EHLO line
    QStringList refused; // mechanisms the server refuses
    QStringList tried; // the AUTH lines' mechanisms, in order
    bool delivered;
    // Not delivered: the first refusal of the log-in, which says why, with the credentials it echoed
    // blotted out; or the refusal of MAIL FROM when no mechanism could be tried.
    QString explanation;
    friend void PrintTo(const AuthCase& row, std::ostream* out) { printRowName(row, out); }
};

class SmtpClientAuth : public SmtpClientScripted, public testing::WithParamInterface<AuthCase> { };

// PLAIN, LOGIN and CRAM-MD5, in that order among those listed, until one succeeds; a refusal is no
// error by itself, and a server that insists on AUTH then refuses MAIL FROM. A password never goes as a
// bearer token (XOAUTH2), which a server would refuse with words that hide why the password was refused.
TEST_P(SmtpClientAuth, TriesTheListedMechanismsInOrder)
{
    const AuthCase& row = GetParam();
    // The refusal repeats the credentials: it must not reach the message (see sendError).
    const QString echo
        = QString::fromLatin1(QByteArray('\0' + user.toUtf8() + '\0' + password.toUtf8()).toBase64());
    ScriptedSmtpServer& server = start({{QStringLiteral("ehlo"), QJsonArray {QString::fromUtf8(row.auth)}},
        {QStringLiteral("refuse_mechanisms"), QJsonArray::fromStringList(row.refused)},
        {QStringLiteral("auth_refusal"),
            QString(QStringLiteral("535 5.7.8 Bad credentials ") + echo + u' ' + password)},
        {QStringLiteral("auth_required"), true}});
    SmtpMail mail = letterFor(server);
    const std::optional<QString> error = sendError(mail);
    if (row.delivered)
        EXPECT_EQ(error, std::nullopt);
    else
        EXPECT_EQ(error, QStringLiteral("SMTP Error: Unable to send MailFrom.\r\n") + row.explanation);

    EXPECT_TRUE(server.waitUntilIdle());
    QStringList tried;
    for (const ScriptedSmtpServer::Line& line : server.transcript()) {
        if (line.text.startsWith("AUTH "))
            tried.append(QString::fromLatin1(line.text.split(' ').at(1)));
    }
    EXPECT_EQ(tried, row.tried);
    EXPECT_EQ(server.messages().size(), row.delivered ? 1 : 0);
}

const QString authRequired = QStringLiteral("530 5.7.0 Authentication required");
const QString badCredentials = QStringLiteral("535 5.7.8 Bad credentials *** ***");

INSTANTIATE_TEST_SUITE_P(Mechanisms, SmtpClientAuth,
    testing::Values(
        AuthCase {"AllListed", "AUTH XOAUTH2 CRAM-MD5 LOGIN PLAIN", {}, {QStringLiteral("PLAIN")}, true, {}},
        AuthCase {"Login", "AUTH LOGIN", {}, {QStringLiteral("LOGIN")}, true, {}},
        AuthCase {"CramMd5", "AUTH CRAM-MD5", {}, {QStringLiteral("CRAM-MD5")}, true, {}},
        AuthCase {"XOAuth2NeverTakesThePassword", "AUTH XOAUTH2", {}, {}, false, authRequired},
        AuthCase {"OauthbearerNeverTakesThePassword", "AUTH OAUTHBEARER", {}, {}, false, authRequired},
        AuthCase {"LowerCaseAndOldStyle", "AUTH=cram-md5 login", {}, {QStringLiteral("LOGIN")}, true, {}},
        AuthCase {"UnknownMechanismsIgnored", "AUTH GSSAPI NTLM CRAM-MD5", {}, {QStringLiteral("CRAM-MD5")},
            true, {}},
        AuthCase {"PlainRefusedLoginWorks", "AUTH PLAIN LOGIN", {QStringLiteral("PLAIN")},
            {QStringLiteral("PLAIN"), QStringLiteral("LOGIN")}, true, {}},
        AuthCase {"AllPasswordMechanismsRefused", "AUTH PLAIN LOGIN CRAM-MD5 XOAUTH2",
            {QStringLiteral("PLAIN"), QStringLiteral("LOGIN"), QStringLiteral("CRAM-MD5")},
            {QStringLiteral("PLAIN"), QStringLiteral("LOGIN"), QStringLiteral("CRAM-MD5")}, false,
            badCredentials},
        AuthCase {"NoneUsable", "AUTH GSSAPI", {}, {}, false, authRequired}),
    RowName());

TEST_F(SmtpClientScripted, WrongPasswordFailsEveryMechanismWithTheFirstRefusal)
{
    ScriptedSmtpServer& server = start({{QStringLiteral("ehlo"), lines({"AUTH CRAM-MD5 LOGIN XOAUTH2"})},
        {QStringLiteral("auth_required"), true}});
    SmtpMail mail = letterFor(server);
    mail.Password = QStringLiteral("errada");
    EXPECT_EQ(sendError(mail),
        QStringLiteral(
            "SMTP Error: Unable to send MailFrom.\r\n535 5.7.8 Authentication credentials invalid"));
    EXPECT_FALSE(commands().isEmpty());
}

TEST_F(SmtpClientScripted, NoAuthWithoutCredentials)
{
    ScriptedSmtpServer& server = start({{QStringLiteral("ehlo"), lines({"AUTH PLAIN LOGIN"})}});
    SmtpMail mail = letterFor(server);
    mail.Username.clear();
    mail.Password.clear();
    EXPECT_EQ(sendError(mail), std::nullopt);
    EXPECT_FALSE(commands().contains(QStringLiteral("AUTH")));
}

struct AttemptCase {
    const char* name;
    const char* step;
    QStringList replies;
    int attempts;
    const char* expected; // empty when delivered
    int connections;
    friend void PrintTo(const AttemptCase& row, std::ostream* out) { printRowName(row, out); }
};

class SmtpClientAttempts : public SmtpClientScripted, public testing::WithParamInterface<AttemptCase> { };

TEST_P(SmtpClientAttempts, EachStepIsTriedAttemptsTimes)
{
    const AttemptCase& row = GetParam();
    ScriptedSmtpServer& server = start({{QStringLiteral("replies"),
        QJsonObject {{QString::fromUtf8(row.step), QJsonArray::fromStringList(row.replies)}}}});
    SmtpMail mail = letterFor(server);
    mail.Attempts = row.attempts;
    const std::optional<QString> error = sendError(mail);
    if (row.expected[0] == 0)
        EXPECT_EQ(error, std::nullopt);
    else
        EXPECT_EQ(error, QString::fromUtf8(row.expected));
    EXPECT_TRUE(server.waitUntilIdle());
    EXPECT_EQ(server.connections(), row.connections);
    // Offered once, even when it was refused.
    EXPECT_EQ(server.messages().size(), row.expected[0] == 0 || QByteArray(row.step) == "MESSAGE" ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Steps, SmtpClientAttempts,
    testing::Values(AttemptCase {"MailFromOnce", "MAIL",
                        {QStringLiteral("451 4.3.0 Try again"), QStringLiteral("250 Ok")}, 1,
                        "SMTP Error: Unable to send MailFrom.\r\n451 4.3.0 Try again", 1},
        AttemptCase {"MailFromTwice", "MAIL",
            {QStringLiteral("451 4.3.0 Try again"), QStringLiteral("250 Ok")}, 2, "", 1},
        AttemptCase {
            "RcptToTwice", "RCPT", {QStringLiteral("450 4.2.0 Busy"), QStringLiteral("250 Ok")}, 2, "", 1},
        AttemptCase {"LoginOnNewConnection", "GREETING",
            {QStringLiteral("421 4.3.2 Busy"), QStringLiteral("220 Ready")}, 2, "", 2},
        AttemptCase {"LoginGivesUp", "GREETING", {QStringLiteral("421 4.3.2 Busy")}, 3,
            "SMTP Error: Unable to Login.\r\n421 4.3.2 Busy", 3},
        // The message is offered once: a server that refused it has dropped the transaction.
        AttemptCase {"MessageOnce", "MESSAGE",
            {QStringLiteral("451 4.3.0 Queue full"), QStringLiteral("250 Ok")}, 3,
            "SMTP Error: Unable to send Mail data.\r\n451 4.3.0 Queue full", 1}),
    RowName());

// An unsafe sender is refused while the message is assembled: not a byte reaches the server.
TEST_F(SmtpClientScripted, UnsafeSenderIsRefusedBeforeConnecting)
{
    ScriptedSmtpServer& server = start();
    SmtpMail mail = letterFor(server);
    mail.From = QStringLiteral("remetente@oficina.test>\r\nRCPT TO:<intruso@fora.test");
    EXPECT_THROW(mail.Send(false), InvalidAddressError);
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(SmtpClientScripted, ClientReportsTheSessionItHeld)
{
    ScriptedSmtpServer& server = start({{QStringLiteral("ehlo"), lines({"STARTTLS", "PIPELINING"})},
        {QStringLiteral("ehlo_tls"),
            lines({"PIPELINING", "AUTH=LOGIN", "AUTH CRAM-MD5 PLAIN", "SIZE 1000000"})}});
    SmtpClient::Options options;
    options.host = server.host();
    options.port = server.port();
    options.startTls = true;
    options.username = user;
    options.password = password;
    options.replyTimeout = std::chrono::seconds(10);
    options.caCertificates = TestCertificates::shared().caCertificates();
    options.heloName = "client.test";
    SmtpClient client(options);
    const std::optional<SmtpError> logout = client.send("remetente@oficina.test", {"cliente@exemplo.test"},
        "Subject: x\r\n\r\n.begins with a dot\r\n..two\r\n.\r\n");
    EXPECT_FALSE(logout);
    EXPECT_TRUE(client.wasEncrypted());
    EXPECT_EQ(client.authenticatedWith(), "PLAIN");
    EXPECT_EQ(client.authMechanisms(), (QList<QByteArray> {"LOGIN", "CRAM-MD5", "PLAIN"}));
    EXPECT_TRUE(client.capabilities().contains("SIZE"));
    EXPECT_FALSE(client.capabilities().contains("STARTTLS"));
    EXPECT_TRUE(server.waitUntilIdle());
    EXPECT_EQ(server.transcript().constFirst().text, "EHLO client.test");
    // Lines that begin with a dot are stuffed on the wire and come back whole.
    ASSERT_EQ(server.messages().size(), 1);
    EXPECT_EQ(server.messages().constFirst(), "Subject: x\r\n\r\n.begins with a dot\r\n..two\r\n.\r\n");
}

// A session logged in ahead of its letter, on a thread of its own: the letter goes on it when it is
// still open and was made with the same settings; otherwise on a session of its own, and never twice.
struct PreparedCase {
    const char* name;
    QJsonObject replies;
    bool otherSettings; // prepared with another user than the letter's
    const char* expected; // empty when delivered
    int connections;
    int mailCommands;
    int quits; // sessions that ended with QUIT rather than a closed or refused step
    int timeOut = 10; // the reply limit, seconds
    friend void PrintTo(const PreparedCase& row, std::ostream* out) { printRowName(row, out); }
};

class SmtpClientPrepared : public SmtpClientScripted, public testing::WithParamInterface<PreparedCase> { };

TEST_P(SmtpClientPrepared, LetterGoesOnceOnTheRightSession)
{
    const PreparedCase& row = GetParam();
    ScriptedSmtpServer& server = start({{QStringLiteral("replies"), row.replies}});
    SmtpMail mail = letterFor(server);
    mail.TimeOut = row.timeOut;
    if (row.otherSettings) {
        SmtpMail other = letterFor(server);
        other.TimeOut = row.timeOut;
        other.Username = QStringLiteral("outro@oficina.test");
        other.PrepareNextSession();
    } else {
        mail.PrepareNextSession();
    }
    const std::optional<QString> error = sendError(mail);
    if (row.expected[0] == 0)
        EXPECT_EQ(error, std::nullopt);
    else
        EXPECT_EQ(error, QString::fromUtf8(row.expected));
    // Nothing is left prepared: a drop finds nothing to QUIT.
    SmtpMail::DropPreparedSession();
    const QStringList sent = commands();
    EXPECT_EQ(server.connections(), row.connections);
    EXPECT_EQ(sent.count(QStringLiteral("MAIL")), row.mailCommands);
    EXPECT_EQ(sent.count(QStringLiteral("QUIT")), row.quits) << sent.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(server.messages().size(), row.expected[0] == 0 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Sessions, SmtpClientPrepared,
    testing::Values(PreparedCase {"TakenOver", {}, false, "", 1, 1, 1},
        // Closed, or going away, while it waited: the letter goes on a session of its own.
        PreparedCase {"ClosedWhileWaiting",
            {{QStringLiteral("MAIL"), QJsonArray {QStringLiteral("<close>"), QStringLiteral("250 Ok")}}},
            false, "", 2, 2, 1},
        PreparedCase {"GoingAwayWhileWaiting",
            {{QStringLiteral("MAIL"),
                QJsonArray {QStringLiteral("421 4.4.2 Idle for too long"), QStringLiteral("250 Ok")}}},
            false, "", 2, 2, 1},
        // A refusal is the server's answer to the letter, on any session.
        PreparedCase {"RefusalIsTheLetters",
            {{QStringLiteral("MAIL"), QStringLiteral("550 5.7.1 Sender not allowed")}}, false,
            "SMTP Error: Unable to send MailFrom.\r\n550 5.7.1 Sender not allowed", 1, 1, 0},
        // Its log-in was the letter's: a second one would be a second session for one letter.
        PreparedCase {"FailedLogInIsTheLetters",
            {{QStringLiteral("GREETING"),
                QJsonArray {QStringLiteral("421 4.3.2 Busy"), QStringLiteral("220 Ready")}}},
            false, "SMTP Error: Unable to Login.\r\n421 4.3.2 Busy", 1, 0, 0},
        PreparedCase {"OtherSettingsAreQuit", {}, true, "", 2, 1, 2},
        // A server that did not answer for a whole reply limit is not waited for a second time.
        PreparedCase {"SilenceIsNotWaitedForTwice",
            {{QStringLiteral("GREETING"),
                QJsonArray {QStringLiteral("<stall>"), QStringLiteral("220 Ready")}}},
            false, "SMTP Error: Unable to Login.\r\n", 1, 0, 0, 1}),
    RowName());

// AUTH is left for the letter: a session nobody took never logged in.
TEST_F(SmtpClientScripted, UntakenPreparedSessionIsQuitWithoutAuth)
{
    ScriptedSmtpServer& server = start(
        {{QStringLiteral("ehlo"), lines({"STARTTLS"})}, {QStringLiteral("ehlo_tls"), lines({"AUTH PLAIN"})}});
    letterFor(server).PrepareNextSession();
    SmtpMail::DropPreparedSession();
    EXPECT_EQ(commands(),
        (QStringList {QStringLiteral("EHLO"), QStringLiteral("STARTTLS"), QStringLiteral("EHLO"),
            QStringLiteral("QUIT")}));
    EXPECT_TRUE(server.messages().isEmpty());
}

// A session that waited longer than a server may keep it is not trusted with the letter.
TEST_F(SmtpClientScripted, StalePreparedSessionIsQuit)
{
    ScriptedSmtpServer& server = start();
    SmtpMail mail = letterFor(server);
    mail.PrepareNextSession();
    // Its log-in ends long before the wait does.
    std::this_thread::sleep_for(SmtpClient::preparedSessionFresh + std::chrono::milliseconds(300));
    EXPECT_EQ(sendError(mail), std::nullopt);
    const QStringList sent = commands();
    EXPECT_EQ(server.connections(), 2);
    EXPECT_EQ(sent.count(QStringLiteral("MAIL")), 1);
    const QList<ScriptedSmtpServer::Line> transcript = server.transcript();
    for (const ScriptedSmtpServer::Line& line : transcript)
        EXPECT_FALSE(line.connection == 1 && line.text.startsWith("MAIL"))
            << "the stale session carried the letter";
}

// A log-in that cannot succeed (plain text injected after the 220 to STARTTLS) is made once per
// letter, prepared or not: two letters, two sessions, and no credentials sent.
TEST_F(SmtpClientScripted, EachLetterFailingItsPreparedLogInMakesOneSession)
{
    ScriptedSmtpServer& server = start({{QStringLiteral("ehlo"), lines({"STARTTLS", "AUTH PLAIN"})},
        {QStringLiteral("starttls_inject"), QStringLiteral("250 AUTH PLAIN\r\n")}});
    SmtpMail mail = letterFor(server);
    mail.PrepareSessions(2);
    for (int letter = 0; letter < 2; ++letter) {
        SmtpMail copy = letterFor(server);
        EXPECT_EQ(sendError(copy),
            QStringLiteral("SMTP Error: Unable to Login.\r\nData received before the TLS handshake"));
    }
    SmtpMail::DropPreparedSession();
    EXPECT_FALSE(commands().contains(QStringLiteral("AUTH")));
    EXPECT_EQ(server.connections(), 2);
}

// ---- Refusals for the rate and for the quota: what the sender chose, never a message twice

struct RateRow {
    const char* name;
    const char* step; // the scripted step that refuses once, then answers as it should
    const char* refusal;
    const char* then;
    friend void PrintTo(const RateRow& row, std::ostream* out) { printRowName(row, out); }
};

class SmtpMailRefusedForTheRate : public SmtpClientScripted, public testing::WithParamInterface<RateRow> {
protected:
    ScriptedSmtpServer& refusingOnce()
    {
        const RateRow& row = GetParam();
        return start({{QStringLiteral("ehlo"), lines({"AUTH PLAIN LOGIN", "8BITMIME"})},
            {QStringLiteral("replies"),
                QJsonObject {{QString::fromUtf8(row.step),
                    QJsonArray {QString::fromUtf8(row.refusal), QString::fromUtf8(row.then)}}}}});
    }
    // Only a refused final dot let the server see the message before.
    int messagesSeen() const { return QByteArray(GetParam().step) == "MESSAGE" ? 2 : 1; }
};

TEST_P(SmtpMailRefusedForTheRate, GoesAgainOnANewSessionWhenAskedAndIsTakenOnce)
{
    ScriptedSmtpServer& server = refusingOnce();
    SmtpMail mail = letterFor(server);
    QList<platform::Refusal> seen;
    mail.OnRefusal = [&](const SmtpError& error, platform::Refusal refusal) {
        EXPECT_TRUE(error.explanation().startsWith(QString::fromUtf8(GetParam().refusal).left(9)))
            << error.message().toStdString();
        seen.append(refusal);
        return SmtpMail::AfterRefusal::SendAgain;
    };
    EXPECT_EQ(sendError(mail), std::nullopt);
    EXPECT_EQ(seen, QList<platform::Refusal> {platform::Refusal::Throttled});
    EXPECT_TRUE(server.waitUntilIdle());
    EXPECT_EQ(server.connections(), 2);
    EXPECT_EQ(server.messages().size(), messagesSeen());
}

TEST_P(SmtpMailRefusedForTheRate, PostponedIsNoFailedSend)
{
    ScriptedSmtpServer& server = refusingOnce();
    SmtpMail mail = letterFor(server);
    mail.OnRefusal = [](const SmtpError&, platform::Refusal) { return SmtpMail::AfterRefusal::Postpone; };
    EXPECT_THROW(mail.Send(false), platform::SendPostponed);
    EXPECT_TRUE(server.waitUntilIdle());
    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(server.messages().size(), messagesSeen() - 1);
}

INSTANTIATE_TEST_SUITE_P(Steps, SmtpMailRefusedForTheRate,
    testing::Values(RateRow {"Greeting", "GREETING", "421 4.7.0 Try again later, closing connection.",
                        "220 scripted.test ESMTP"},
        RateRow {"Auth", "AUTH", "454 4.7.0 Too many login attempts, please try again later.",
            "235 2.7.0 Accepted"},
        RateRow {"MailFrom", "MAIL",
            "421 4.4.2 Message submission rate for this client has exceeded the "
            "configured limit",
            "250 Ok"},
        RateRow {"RcptTo", "RCPT", "452 4.4.2 Submission rate exceeded", "250 Ok"},
        RateRow {
            "Data", "DATA", "432 4.3.2 STOREDRV.ClientSubmit; sender thread limit exceeded", "354 Go ahead"},
        RateRow {"TheFinalDot", "MESSAGE", "451 4.4.2 Submission rate exceeded, try again later",
            "250 2.0.0 Ok: queued"}),
    RowName());

// A spent quota stops the letter without a box: the sender is told which it was.
TEST_F(SmtpClientScripted, SpentQuotaIsToldApartFromTheRate)
{
    ScriptedSmtpServer& server = start({{QStringLiteral("replies"),
        QJsonObject {
            {QStringLiteral("MAIL"), QStringLiteral("550 5.4.5 Daily user sending quota exceeded.")}}}});
    SmtpMail mail = letterFor(server);
    QList<platform::Refusal> seen;
    mail.OnRefusal = [&](const SmtpError&, platform::Refusal refusal) {
        seen.append(refusal);
        return SmtpMail::AfterRefusal::Postpone;
    };
    try {
        mail.Send(false);
        ADD_FAILURE() << "sent";
    } catch (const platform::SendPostponed& postponed) {
        EXPECT_EQ(postponed.kind(), platform::Refusal::DailyQuota);
        EXPECT_EQ(postponed.refusal().step(), SmtpError::Step::MailFrom);
    }
    EXPECT_EQ(seen, QList<platform::Refusal> {platform::Refusal::DailyQuota});
    EXPECT_TRUE(server.waitUntilIdle());
    EXPECT_EQ(server.messages().size(), 0);
}

// Once the message went out, a server that never answers may hold it: no handler is asked, and the
// letter fails as it always did.
TEST_F(SmtpClientScripted, NoReplyToTheMessageIsNeverOfferedAgain)
{
    ScriptedSmtpServer& server = start(
        {{QStringLiteral("replies"), QJsonObject {{QStringLiteral("MESSAGE"), QStringLiteral("<close>")}}}});
    SmtpMail mail = letterFor(server);
    int asked = 0;
    mail.OnRefusal = [&](const SmtpError&, platform::Refusal) {
        ++asked;
        return SmtpMail::AfterRefusal::SendAgain;
    };
    EXPECT_EQ(sendError(mail), QStringLiteral("SMTP Error: Unable to send Mail data.\r\n"));
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(server.waitUntilIdle());
    EXPECT_EQ(server.connections(), 1);
}

// One transaction, told the same way on both wires (this binary runs with and without PIPELINING
// offered): once any byte of the message went, the letter is never written again, on the prepared
// session it went on or on a new one. A lost answer is the letter's failure at the message step, and
// says that the server may hold it; an answer that refuses it says so with its codes.
struct AfterTheMessageCase {
    const char* name;
    const char* reply; // to the final dot
    const char* expected;
    bool mayHaveBeenDelivered;
    int replyCode;
    const char* enhancedStatus;
    friend void PrintTo(const AfterTheMessageCase& row, std::ostream* out) { printRowName(row, out); }
};

class SmtpClientAfterTheMessage : public SmtpClientScripted,
                                  public testing::WithParamInterface<AfterTheMessageCase> { };

TEST_P(SmtpClientAfterTheMessage, IsNeverWrittenAgain)
{
    const AfterTheMessageCase& row = GetParam();
    ScriptedSmtpServer& server = start(replying({{"MESSAGE", row.reply}}, "AUTH PLAIN"));
    SmtpMail mail = letterFor(server);
    mail.TimeOut = 1;
    // The letter goes on a session logged in ahead, which may be replaced before its message only.
    mail.PrepareNextSession();
    try {
        mail.Send(false);
        ADD_FAILURE() << "delivered";
    } catch (const SmtpError& error) {
        EXPECT_EQ(error.message(), QString::fromUtf8(row.expected));
        EXPECT_EQ(error.step(), SmtpError::Step::MailData);
        EXPECT_TRUE(error.messageWritten());
        EXPECT_EQ(error.mayHaveBeenDelivered(), row.mayHaveBeenDelivered);
        EXPECT_EQ(error.replyCode(), row.replyCode);
        EXPECT_EQ(error.enhancedStatus(), QString::fromUtf8(row.enhancedStatus));
        EXPECT_FALSE(error.interrupted());
    }
    SmtpMail::DropPreparedSession();
    const QStringList sent = commands();
    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(sent.count(QStringLiteral("MAIL")), 1) << sent.join(u' ').toStdString();
    EXPECT_EQ(server.messages().size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Replies, SmtpClientAfterTheMessage,
    testing::Values(AfterTheMessageCase {"ResetAfterTheDot", "<reset>",
                        "SMTP Error: Unable to send Mail data.\r\n", true, 0, ""},
        AfterTheMessageCase {
            "ClosedAfterTheDot", "<close>", "SMTP Error: Unable to send Mail data.\r\n", true, 0, ""},
        AfterTheMessageCase {"AnswerSlowerThanTheTimeOut", "<after 2>250 2.0.0 Ok: queued",
            "SMTP Error: Unable to send Mail data.\r\n", true, 0, ""},
        AfterTheMessageCase {"Refused", "554 5.6.0 Message rejected",
            "SMTP Error: Unable to send Mail data.\r\n554 5.6.0 Message rejected", false, 554, "5.6.0"},
        AfterTheMessageCase {"Throttled", "451 4.7.1 Try again later",
            "SMTP Error: Unable to send Mail data.\r\n451 4.7.1 Try again later", false, 451, "4.7.1"}),
    RowName());

// A refusal before the message carries its codes too, and says that no byte of the message went.
TEST_F(SmtpClientScripted, ARefusalBeforeTheMessageCarriesItsCodes)
{
    ScriptedSmtpServer& server = start(replying({{"RCPT", "450 4.2.1 Mailbox busy"}}));
    SmtpMail mail = letterFor(server);
    try {
        mail.Send(false);
        ADD_FAILURE() << "delivered";
    } catch (const SmtpError& error) {
        EXPECT_EQ(error.step(), SmtpError::Step::MailTo);
        EXPECT_EQ(error.replyCode(), 450);
        EXPECT_EQ(error.enhancedStatus(), QStringLiteral("4.2.1"));
        EXPECT_FALSE(error.messageWritten());
        EXPECT_FALSE(error.mayHaveBeenDelivered());
    }
}

// A server that lists PIPELINING but does not take AUTH PLAIN's initial response answers it with a
// challenge, and takes the commands after it for the answer. Nothing of the letter went: it goes again
// once, on a new session with AUTH on its own, which is answered in turn; the letters after it send
// AUTH alone. Every letter is delivered once, with one session more than letters, once.
TEST_F(SmtpClientScripted, AChallengeToAPipelinedAuthIsAnsweredAloneFromThenOn)
{
    ScriptedSmtpServer& server
        = start({{QStringLiteral("ehlo"), lines({"AUTH PLAIN"})}, {QStringLiteral("pipelining"), true},
            {QStringLiteral("plain_initial_response"), false}, {QStringLiteral("auth_required"), true}});
    SmtpMail first = letterFor(server);
    first.PrepareSessions(3);
    for (int letter = 0; letter < 3; ++letter) {
        SmtpMail mail = letterFor(server);
        EXPECT_EQ(sendError(mail), std::nullopt) << letter;
    }
    SmtpMail::DropPreparedSession();
    const QStringList sent = commands();
    EXPECT_EQ(server.messages().size(), 3);
    EXPECT_EQ(server.connections(), 4);
    EXPECT_EQ(sent.count(QStringLiteral("MAIL")), 4) << "the challenged flight's, and one per letter";
    // AUTH went in a flight once, and alone on every later session.
    QMap<int, QStringList> perConnection;
    for (const ScriptedSmtpServer::Line& line : server.transcript())
        perConnection[line.connection] << QString::fromLatin1(line.text.split(' ').constFirst()).toUpper();
    int alone = 0;
    for (const QStringList& commandsOf : std::as_const(perConnection)) {
        const qsizetype auth = commandsOf.indexOf(QStringLiteral("AUTH"));
        if (auth >= 0 && commandsOf.indexOf(QStringLiteral("MAIL")) > auth + 1)
            ++alone;
    }
    EXPECT_EQ(alone, 3);
}

// A stop request (SIGTERM) while log-ins wait on a server that does not answer: the letter that waits
// for its prepared log-in fails at once, saying it was stopped and that nothing of it went, and the
// sessions left are dropped without waiting for the server.
TEST_F(SmtpClientScripted, AStopEndsTheWaitsOfLogInsOnASilentServer)
{
    ScriptedSmtpServer& server = start(replying({{"GREETING", "<stall>"}}));
    SmtpMail mail = letterFor(server);
    mail.TimeOut = 30;
    mail.PrepareSessions(2);
    // Both log-ins are under way, waiting for a greeting.
    for (int wait = 0; wait < 200 && server.connections() < 2; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(server.connections(), 2);
    std::thread stop([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        platform::StopSignal::setReceivedForTesting(SIGTERM);
    });
    QElapsedTimer timer;
    timer.start();
    try {
        mail.Send(false);
        ADD_FAILURE() << "delivered";
    } catch (const SmtpError& error) {
        EXPECT_TRUE(error.interrupted());
        EXPECT_FALSE(error.messageWritten());
        EXPECT_EQ(error.step(), SmtpError::Step::Login);
    }
    SmtpMail::DropPreparedSession();
    stop.join();
    EXPECT_LT(timer.elapsed(), 3000);
    // No session starts after the stop.
    SmtpMail other = letterFor(server);
    other.PrepareSessions(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(server.connections(), 2);
    platform::StopSignal::setReceivedForTesting(0);
    EXPECT_TRUE(server.messages().isEmpty());
}

TEST(SmtpClientCramMd5, MatchesTheRfcExample)
{
    // RFC 2195, 2.
    EXPECT_EQ(
        SmtpClient::cramMd5Response("tim", "tanstaaftanstaaf", "<1896.697170952@postoffice.reston.mci.net>"),
        "tim b913a602c7eda7a495b4e6e7334d3890");
}

} // namespace
