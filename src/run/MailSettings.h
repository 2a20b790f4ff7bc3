#pragma once

#include "auth/AccessToken.h"
#include "auth/OAuthProvider.h"

#include <QString>

#include <memory>

class RunWindow;

namespace platform {
class SmtpMail;
}

// The settings of the mail server and its log-in, as the run and --check both hand them to the mail
// component: one place, so that a check tries exactly what a run does.
struct MailSettings {
    QString hostemail;
    QString portaemail;
    QString usuarioemail;
    QString senhaemail;
    bool ssl = true;
    bool tls = true;
    auth::OAuthSettings oauth;

    static MailSettings of(const RunWindow& window);

    // Fills mail's server, TLS mode and log-in. With OAuth 2.0 the access token takes the password's
    // place: the password is never sent then.
    void applyTo(platform::SmtpMail& mail, const QString& accessToken = QString()) const;

    // The access token source for USUARIOEMAIL under OAuth 2.0; raises auth::OAuthError (Settings)
    // for settings it cannot use.
    std::unique_ptr<auth::AccessToken> accessToken() const;
};
