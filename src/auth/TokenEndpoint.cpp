#include "auth/TokenEndpoint.h"

#include "auth/OAuthError.h"
#include "tls/TrustStore.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslError>
#include <QTimer>

#include <cstdlib>

namespace auth {

namespace {

using Kind = OAuthError::Kind;

// Server texts go into one log line and one box: no control characters, and not too long.
QString printable(const QString& text, qsizetype limit = 300)
{
    QString clean;
    for (const QChar c : text)
        clean += c.isPrint() ? c : QChar(u' ');
    clean = clean.simplified();
    return clean.size() > limit ? clean.left(limit) + QStringLiteral("...") : clean;
}

QString hostOf(const QUrl& url)
{
    return url.port() > 0 ? QStringLiteral("%1:%2").arg(url.host()).arg(url.port()) : url.host();
}

} // namespace

TokenEndpoint::TokenEndpoint(Options options)
    : m_options(std::move(options))
{
}

TokenEndpoint::Answer TokenEndpoint::post(const QUrl& url, const QUrlQuery& form) const
{
    if (url.scheme() != QLatin1String("https"))
        throw OAuthError(Kind::Settings,
            QT_TRANSLATE_NOOP("OAuthError", "the token server's address must be https: %1"),
            {url.toDisplayString()});
    QNetworkAccessManager manager;
    manager.setCookieJar(nullptr);
    QNetworkRequest request(url);
    request.setHeader(
        QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setRawHeader("Accept", "application/json");
    // A redirect could carry the code or the refresh token to another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(static_cast<int>(m_options.timeout.count()));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(platform::TrustStore::certificates(m_options.caCertificates));
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(tls);

    QNetworkReply* reply = manager.post(request, formEncoded(form));
    QStringList sslErrors;
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [&sslErrors](const QList<QSslError>& errors) {
        for (const QSslError& error : errors)
            sslErrors << error.errorString();
    });
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The transfer limit restarts with every byte: a server that trickles is cut off here.
    QTimer deadline;
    deadline.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&deadline, &QTimer::timeout, reply, [&] {
        timedOut = true;
        reply->abort();
    });
    deadline.start(m_options.timeout);
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    deadline.stop();
    const QByteArray body = reply->readAll();
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorText = reply->errorString();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    const QByteArray date = reply->rawHeader("Date");
    reply->deleteLater();

    const QString host = hostOf(url);
    if (!sslErrors.isEmpty() || error == QNetworkReply::SslHandshakeFailedError)
        throw OAuthError(Kind::Untrusted,
            QT_TRANSLATE_NOOP("OAuthError", "the certificate of the token server %1 is not trusted: %2"),
            {host, printable(sslErrors.isEmpty() ? errorText : sslErrors.join(QStringLiteral("; ")))});
    if (timedOut || error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
        throw OAuthError(Kind::Endpoint,
            QT_TRANSLATE_NOOP("OAuthError", "the token server %1 did not answer within %2 s"),
            {host,
                QString::number(
                    std::chrono::duration_cast<std::chrono::seconds>(m_options.timeout).count())});
    if (status == 0)
        throw OAuthError(Kind::Endpoint,
            QT_TRANSLATE_NOOP("OAuthError", "the token server %1 cannot be reached: %2"),
            {host, printable(errorText)});

    QJsonParseError parseError {};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        throw OAuthError(Kind::Endpoint,
            QT_TRANSLATE_NOOP(
                "OAuthError", "the token server %1 answered HTTP %2 with %3, not a token answer"),
            {host, QString::number(status),
                contentType.isEmpty() ? QStringLiteral("-")
                                      : printable(QString::fromLatin1(contentType), 60)});
    }
    Answer answer;
    answer.status = status;
    answer.json = document.object();
    answer.error = printable(answer.json.value(QLatin1String("error")).toString(), 80);
    answer.errorDescription = printable(answer.json.value(QLatin1String("error_description")).toString());
    for (const QJsonValue code : answer.json.value(QLatin1String("error_codes")).toArray()) {
        if (code.isDouble())
            answer.codes << code.toInt();
    }
    if (!date.isEmpty()) {
        // HTTP dates (RFC 9110, 5.6.7) end in "GMT", which Qt's RFC 2822 reading does not take.
        QString text = QString::fromLatin1(date).trimmed();
        if (text.endsWith(QLatin1String(" GMT")))
            text = text.chopped(4) + QStringLiteral(" +0000");
        const QDateTime theirs = QDateTime::fromString(text, Qt::RFC2822Date);
        if (theirs.isValid())
            answer.clockOffset = QDateTime::currentDateTimeUtc().secsTo(theirs);
    }
    if (answer.error.isEmpty() && status != 200)
        throw OAuthError(Kind::Endpoint,
            QT_TRANSLATE_NOOP("OAuthError", "the token server %1 answered HTTP %2 without an error code"),
            {host, QString::number(status)});
    return answer;
}

void TokenEndpoint::checkClock(const Answer& answer) const
{
    const qint64 off = answer.clockOffset;
    if (std::llabs(off) <= m_options.clockTolerance.count())
        return;
    const QString minutes = QString::number((std::llabs(off) + 30) / 60);
    if (off > 0)
        throw OAuthError(Kind::Clock,
            QT_TRANSLATE_NOOP("OAuthError",
                "this computer's clock is %1 minutes behind the token server's: set the clock right (tokens "
                "and certificates depend on it)"),
            {minutes});
    throw OAuthError(Kind::Clock,
        QT_TRANSLATE_NOOP("OAuthError",
            "this computer's clock is %1 minutes ahead of the token server's: set the clock right (tokens "
            "and "
            "certificates depend on it)"),
        {minutes});
}

TokenEndpoint::Tokens TokenEndpoint::tokensOf(const Answer& answer)
{
    if (!answer.error.isEmpty())
        throw OAuthError::fromProvider(answer.error, answer.errorDescription, answer.codes);
    Tokens tokens;
    tokens.accessToken = answer.json.value(QLatin1String("access_token")).toString();
    tokens.refreshToken = answer.json.value(QLatin1String("refresh_token")).toString();
    // Some servers send the number as text.
    const QJsonValue expires = answer.json.value(QLatin1String("expires_in"));
    const qint64 seconds = expires.isString() ? expires.toString().toLongLong() : expires.toInteger(3600);
    tokens.expiresIn = std::chrono::seconds(seconds > 0 ? seconds : 3600);
    if (tokens.accessToken.isEmpty())
        throw OAuthError(Kind::Endpoint,
            QT_TRANSLATE_NOOP("OAuthError", "the token server's answer holds no access token"));
    if (const QJsonValue scope = answer.json.value(QLatin1String("scope")); scope.isString())
        tokens.grantedScopes = scope.toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString idToken = answer.json.value(QLatin1String("id_token")).toString();
    if (!idToken.isEmpty()) {
        const QJsonObject claims = claimsOf(idToken);
        for (const char* claim : {"email", "preferred_username", "upn"}) {
            const QString value = claims.value(QLatin1String(claim)).toString().trimmed();
            if (!value.isEmpty()) {
                tokens.mailbox = printable(value, 254);
                break;
            }
        }
    }
    return tokens;
}

QJsonObject TokenEndpoint::claimsOf(const QString& jwt)
{
    const QStringList parts = jwt.split(QLatin1Char('.'));
    if (parts.size() < 2)
        return {};
    const QByteArray payload = QByteArray::fromBase64(
        parts.at(1).toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QJsonDocument::fromJson(payload).object();
}

QByteArray TokenEndpoint::formEncoded(const QUrlQuery& form)
{
    QByteArray body;
    for (const auto& [name, value] : form.queryItems(QUrl::FullyDecoded)) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

} // namespace auth
