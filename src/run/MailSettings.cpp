#include "run/MailSettings.h"

#include "mail/SmtpMail.h"
#include "run/RunWindow.h"

MailSettings MailSettings::of(const RunWindow& window)
{
    MailSettings settings;
    settings.hostemail = window.hostemail();
    settings.portaemail = window.portaemail();
    settings.usuarioemail = window.usuarioemail();
    settings.senhaemail = window.senhaemail();
    settings.ssl = window.ssl();
    settings.tls = window.tls();
    settings.oauth = window.oauth();
    return settings;
}

void MailSettings::applyTo(platform::SmtpMail& mail, const QString& accessToken) const
{
    mail.Host = hostemail;
    mail.Port = portaemail;
    mail.Username = usuarioemail;
    mail.Password = oauth.enabled() ? QString() : senhaemail;
    mail.OAuthToken = oauth.enabled() ? accessToken : QString();
    mail.SetSSL = ssl;
    mail.SetTLS = tls;
}

std::unique_ptr<auth::AccessToken> MailSettings::accessToken() const
{
    return std::make_unique<auth::AccessToken>(auth::OAuthProvider::resolve(oauth, hostemail, usuarioemail),
        usuarioemail.trimmed(), auth::TokenEndpoint::Options {});
}
