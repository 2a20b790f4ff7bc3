#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace auth {

// Where the refresh token and an app secret are kept: never in ERP.INI, the run log or the journal.
// One entry per mailbox and provider, in the desktop's Secret Service keyring through QtKeychain when
// one answers, and otherwise in a file of its own (0600) in the folder tokens/ (0700) of the state
// folder. Each write replaces the whole entry at once: a crash leaves the old entry or the new one.
class TokenStore {
public:
    struct Entry {
        QString mailbox; // the mailbox the tokens are for, as the authorization server named it
        QString refreshToken;
        QString appSecret; // the application's client secret, for client credentials or a Desktop client
        QDateTime signedIn; // when --sign-in stored it, UTC
    };

    enum class Backend { Keyring, File };

    // useKeyring false keeps the store to its file (for a check that must not wait for a keyring).
    explicit TokenStore(bool useKeyring = true);

    // The entry for this provider and mailbox; nothing when there is none. Raises OAuthError (Store)
    // when the file is there but unreadable or not private.
    std::optional<Entry> read(const QString& provider, const QString& mailbox);
    // Stores the entry durably before it returns; raises OAuthError (Store) when it cannot.
    void write(const QString& provider, const QString& mailbox, const Entry& entry);

    // Where the last read found the entry, or the last write put it.
    Backend lastBackend() const { return m_lastBackend; }
    // The file an entry lives in without a keyring.
    static QString filePath(const QString& provider, const QString& mailbox);
    // A description of where the entry is kept, for messages.
    QString describe(const QString& provider, const QString& mailbox) const;

private:
    bool m_useKeyring;
    Backend m_lastBackend = Backend::File;
};

} // namespace auth
