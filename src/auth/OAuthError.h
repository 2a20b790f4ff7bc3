#pragma once

#include "core/Exception.h"

namespace auth {

// Why no access token could be had. The message is the user's: one line, never a token or a secret.
class OAuthError : public platform::Exception {
public:
    enum class Kind {
        Settings, // the OAuth 2.0 settings are incomplete or not https
        NotSignedIn, // nothing in the token store for this mailbox
        SignInAgain, // invalid_grant: revoked or expired
        Endpoint, // down, slow, or answering what is no token response
        Untrusted, // the endpoint's certificate failed the check
        Clock, // this computer's clock is far off the server's
        WrongMailbox, // the token is another mailbox's
        Refused, // any other refusal of the authorization server
        Store, // the token store cannot be read or written
    };

    OAuthError(Kind kind, const QString& message);
    // A text of ours, in the reader's language and in Portuguese (Translation.h): a run shows it in a
    // box too.
    OAuthError(Kind kind, const platform::Bilingual& message);

    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

} // namespace auth
