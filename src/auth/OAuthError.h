#pragma once

#include "core/Exception.h"
#include "core/Translation.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace auth {

// Why no access token could be had, or why a sign-in failed. The message is the user's: one line,
// never a token or a secret. It is written in English once (context "OAuthError") and reaches the log
// and the terminal in the reader's language (message()) and a box in Portuguese (portuguese()); what
// a provider answered goes into it as it came.
class OAuthError : public platform::Exception {
public:
    enum class Kind {
        Settings, // the OAuth 2.0 settings are incomplete, contradictory or not https
        NotSignedIn, // nothing in the token store for this mailbox
        SignInAgain, // revoked, expired, or the provider wants the account in person again
        Endpoint, // down, slow, or answering what is no token response
        Untrusted, // the endpoint's certificate failed the check
        Clock, // this computer's clock is far off the server's
        WrongMailbox, // the token is another account's
        Refused, // any other refusal of the authorization server, or of the user
        Store, // the token store cannot be read or written
        Keyring, // the desktop's keyring is locked, absent or out of reach
    };

    // What goes into a %1, %2 ...: a text as it stands (a path, what a server said), or one of the
    // program's own: a QT_TRANSLATE_NOOP("OAuthError", ...) text, or a text in both languages (what the
    // system said of an errno value), each rendered in the message's language.
    struct Argument {
        // Implicit, so that a list of texts reads as one: {path, reason}.
        Argument(QString literal)
            : text(platform::Bilingual::verbatim(literal))
        {
        }
        Argument(platform::Bilingual ours)
            : text(std::move(ours))
        {
        }
        static Argument ours(const char* sourceText)
        {
            return {platform::bilingual("OAuthError", sourceText)};
        }
        platform::Bilingual text;
    };

    // sourceText: a QT_TRANSLATE_NOOP("OAuthError", ...) text; %1, %2 ... are replaced by arguments,
    // in one pass, so that an argument holding "%1" stays as it is.
    OAuthError(Kind kind, const char* sourceText, QList<Argument> arguments = {});

    Kind kind() const { return m_kind; }
    // The message in Brazilian Portuguese, for a box.
    const QString& portuguese() const { return messageInPortuguese(); }

    // What a provider's refusal means, by its AADSTS code and then its error code, as one sentence
    // that says what to do with the provider's own words in it; an unknown refusal quotes the
    // provider alone. codes: Microsoft's error_codes; without them, the AADSTS numbers the
    // description names ("AADSTS65001: The user or administrator ...").
    static OAuthError fromProvider(const QString& error, const QString& description, QList<int> codes = {});

    // The provider errors and AADSTS codes fromProvider() gives a meaning of its own, as they are
    // written ("invalid_grant", "AADSTS65001").
    static QStringList knownAnswers();

private:
    static platform::Bilingual rendered(const char* sourceText, const QList<Argument>& arguments);

    Kind m_kind;
};

// text with %1, %2 ... replaced by arguments in one pass.
QString withArguments(const QString& text, const QStringList& arguments);

} // namespace auth
