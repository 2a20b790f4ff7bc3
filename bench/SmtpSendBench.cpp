// Letters per second through the mail component to a local STARTTLS server (aiosmtpd with AUTH, the
// tests' fixture), one SMTP session per letter as the reminder run sends them, beside two baseline
// clients (Python's smtplib with one SSLContext, with and without TLS session resumption; one session
// per letter, the same message, server and run), in interleaved rounds. Ratios are times, component /
// smtplib, as in every benchmark here: 1.0 or less means the component is at least as fast.
//
//   build/<dir>/bench/bench_smtp_send [letters] [rounds]      (defaults 200 and 5)
//
// By default the server's CA is a private one that both clients are told of (our client through
// SSL_CERT_FILE, the dearer case: each connection's TLS context then holds the whole system store).
// With REMETRON_BENCH_CERT and REMETRON_BENCH_KEY naming a server certificate for localhost whose CA
// is in the system's store (update-ca-certificates), both clients trust the system's store alone, as
// with a production mail server.
#include "SmtpServer.h"
#include "TestCertificates.h"
#include "core/Exception.h"
#include "mail/SmtpMail.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <vector>

#ifndef REMETRON_BENCH_DIR
#error "REMETRON_BENCH_DIR must name the folder of the baseline script"
#endif

namespace {

constexpr int baselineLimitMs = 30 * 60 * 1000;

// A letter as the mail form sets it: sixteen lines, the customer and the copy to the sender.
platform::SmtpMail letterFor(const SmtpServer& server)
{
    platform::SmtpMail mail;
    mail.Host = server.host();
    mail.Port = QString::number(server.port());
    mail.Username = server.options().user;
    mail.Password = server.options().password;
    mail.SetTLS = true;
    mail.ReadingConfirmation = true;
    mail.From = mail.Username;
    mail.FromName = QStringLiteral("Oficina Central");
    mail.AddAddress(QStringLiteral("cliente@exemplo.test"));
    mail.AddAddress(mail.Username, QStringLiteral("COPIA DE EMAIL"));
    mail.Subject = QStringLiteral("Revisão periódica do seu veículo");
    for (int line = 0; line < 16; ++line)
        mail.AltBody.append(
            QStringLiteral("Linha %1 da carta de revisão, com acentuação: ação, é, ç.").arg(line + 1));
    return mail;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double ours(const SmtpServer& server, int letters)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < letters; ++i) {
        // A fresh component per letter, as each letter has its own mail form.
        platform::SmtpMail mail = letterFor(server);
        mail.Send(false);
    }
    return secondsSince(start);
}

// The server certificate of the installed-CA mode, or nothing.
TestCertificates::KeyPair installedCaCertificate()
{
    return {qEnvironmentVariable("REMETRON_BENCH_CERT"), qEnvironmentVariable("REMETRON_BENCH_KEY")};
}

// The seconds smtplib takes for `letters` sessions, its start-up and one warm-up letter not counted.
double baseline(const SmtpServer& server, const QString& messageFile, int letters, bool resume)
{
    QStringList arguments {QStringLiteral(REMETRON_BENCH_DIR "/smtp_baseline.py"), QStringLiteral("--host"),
        server.host(), QStringLiteral("--port"), QString::number(server.port()), QStringLiteral("--user"),
        server.options().user, QStringLiteral("--password"), server.options().password,
        QStringLiteral("--cafile"),
        installedCaCertificate().certificate.isEmpty() ? TestCertificates::shared().caFile() : QString(),
        QStringLiteral("--message"), messageFile, QStringLiteral("--sender"), server.options().user,
        QStringLiteral("--recipient"), QStringLiteral("cliente@exemplo.test"), QStringLiteral("--recipient"),
        server.options().user, QStringLiteral("--letters"), QString::number(letters)};
    if (resume)
        arguments.append(QStringLiteral("--resume"));
    QProcess python;
    python.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    python.start(QStringLiteral("/usr/bin/python3"), arguments);
    if (!python.waitForFinished(baselineLimitMs) || python.exitStatus() != QProcess::NormalExit
        || python.exitCode() != 0) {
        python.kill();
        python.waitForFinished(5000);
        throw std::runtime_error("the baseline client failed");
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput())
        .object()
        .value(QStringLiteral("seconds"))
        .toDouble();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int letters = argc > 1 ? std::atoi(argv[1]) : 200;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    if (letters <= 0 || rounds <= 0 || letters < rounds) {
        std::fprintf(stderr, "usage: %s [letters (200)] [rounds (5)]\n", argv[0]);
        return 2;
    }
    try {
        SmtpServer::Options options;
        options.certificate = installedCaCertificate();
        const SmtpServer server(options);
        if (options.certificate.certificate.isEmpty())
            qputenv("SSL_CERT_FILE", TestCertificates::shared().caFile().toLocal8Bit());
        else
            qunsetenv("SSL_CERT_FILE");
        qunsetenv("SSL_CERT_DIR");

        QTemporaryFile message;
        const QByteArray bytes = letterFor(server).composeMessage();
        if (!message.open() || message.write(bytes) != bytes.size() || !message.flush())
            throw std::runtime_error("cannot write the baseline's message");

        letterFor(server).Send(false); // warm-up: loads the TLS library and the trust store
        // Rounds alternate between the two clients, so that the load of a shared machine weighs on both.
        double ourSeconds = 0;
        double resumingSeconds = 0;
        double baselineSeconds = 0;
        std::vector<double> resumingRatios;
        std::vector<double> ratios;
        int sent = 0;
        for (int round = 0; round < rounds; ++round) {
            const int share = letters / rounds + (round < letters % rounds ? 1 : 0);
            const double mine = ours(server, share);
            const double resuming = baseline(server, message.fileName(), share, true);
            const double theirs = baseline(server, message.fileName(), share, false);
            ourSeconds += mine;
            resumingSeconds += resuming;
            baselineSeconds += theirs;
            resumingRatios.push_back(mine / resuming);
            ratios.push_back(mine / theirs);
            sent += share;
        }
        const qsizetype received = server.messages().size();
        const qsizetype expected = 1 + 3 * sent + 2 * rounds; // the warm-ups included
        if (received != expected) {
            std::fprintf(stderr, "the server received %lld messages instead of %lld\n",
                static_cast<long long>(received), static_cast<long long>(expected));
            return 1;
        }
        std::sort(resumingRatios.begin(), resumingRatios.end());
        std::sort(ratios.begin(), ratios.end());
        std::printf("letters: %d per client, one STARTTLS + AUTH session each, in %d interleaved rounds\n",
            sent, rounds);
        std::printf(
            "mail component:               %7.1f letters/s  (%.3f s)\n", sent / ourSeconds, ourSeconds);
        std::printf("smtplib, session resumption:  %7.1f letters/s  (%.3f s)\n", sent / resumingSeconds,
            resumingSeconds);
        std::printf("smtplib:                      %7.1f letters/s  (%.3f s)\n", sent / baselineSeconds,
            baselineSeconds);
        std::printf("time, component / smtplib with resumption: %.2f overall, %.2f median of rounds "
                    "(%.2f-%.2f)\n",
            ourSeconds / resumingSeconds, resumingRatios.at(resumingRatios.size() / 2),
            resumingRatios.front(), resumingRatios.back());
        std::printf("time, component / smtplib: %.2f overall, %.2f median of rounds (%.2f-%.2f)\n",
            ourSeconds / baselineSeconds, ratios.at(ratios.size() / 2), ratios.front(), ratios.back());
        return 0;
    } catch (const platform::Exception& error) {
        std::fprintf(stderr, "send failed: %s\n", qPrintable(error.message()));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
    }
    return 1;
}
