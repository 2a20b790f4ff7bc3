#pragma once

#include "PythonServerProcess.h"
#include "TestCertificates.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A private OAuth 2.0 authorization server (tests/support/oauth_server.py) on a free port of
// 127.0.0.1, over HTTPS with a certificate of the tests' CA: device authorization, the authorization
// endpoint, and the token endpoint with every grant the program uses. A test steers its bad days with
// setControl() and reads what it issued from state().
//
// The constructor returns once it accepts connections, or throws std::runtime_error.
class OAuthServer {
public:
    struct Options {
        QString clientId = QStringLiteral("remetron-test-client");
        QString clientSecret; // checked for client credentials when set
        QString mailbox = QStringLiteral("remetente@oficina.test"); // the ID token's email
        TestCertificates::KeyPair certificate; // empty: TestCertificates::shared().server()
    };

    explicit OAuthServer(Options options);
    OAuthServer()
        : OAuthServer(Options {})
    {
    }

    const Options& options() const { return m_options; }
    quint16 port() const { return m_process->port(); }
    QString url(const QString& path) const;
    QString stateFile() const { return m_folder.path() + QStringLiteral("/state.json"); }

    // control.json (see oauth_server.py): "mode", "date_offset", "device_polls", "token_errors",
    // "authorize_error", "authorize_error_description", "mailbox", "id_claim", "expires_in",
    // "access_token", "no_refresh", "granted_scope", "refresh_delay".
    void setControl(const QJsonObject& control) const;
    // Every refresh token issued so far dies.
    void revokeAll() const;

    QJsonObject state() const;
    QString accessToken() const;
    QStringList refreshTokensIssued() const;
    // Token requests so far of one grant type ("refresh_token", ...).
    int requests(const QString& grant) const;
    // The refresh tokens presented so far, in order.
    QStringList refreshTokensPresented() const;
    // The fields of the authorization and device authorization requests so far.
    QList<QJsonObject> authorizeRequests() const;
    QList<QJsonObject> deviceRequests() const;

    // The browser stand-in (oauth_browser.py) following `address`: its exit code, 0 when the program's
    // loopback answered 200.
    static int browse(const QString& address);
    // The address the authorization server sends the browser to after the sign-in, as a browser on
    // another computer shows it when it cannot reach the program's loopback port; empty on failure.
    static QString redirectOf(const QString& address);

private:
    Options m_options;
    QTemporaryDir m_folder;
    std::unique_ptr<PythonServerProcess> m_process;
};
