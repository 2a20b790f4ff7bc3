#pragma once

#include "auth/OAuthProvider.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

namespace auth {

// Where the refresh token and an app secret are kept: never in ERP.INI, the run log or the journal.
// One entry per mailbox and provider, in one place only, the one OAUTH2ARMAZEM names: a file of its
// own (0600) in the folder tokens/ (0700) of the state folder, or the desktop's Secret Service keyring
// through QtKeychain. Nothing ever moves an entry from one to the other. Each write replaces the whole
// entry at once: a crash leaves the old entry or the new one.
class TokenStore {
public:
    struct Entry {
        QString mailbox; // the account the tokens are for, as the authorization server named it
        QString refreshToken;
        QString appSecret; // the application's client secret, for client credentials or a Desktop client
        QDateTime signedIn; // when --sign-in stored it, UTC
    };

    explicit TokenStore(Store place = Store::File);

    // The entry for this provider and mailbox; nothing when there is none. Raises OAuthError: Store
    // when the file is there but unreadable, a symbolic link or not private; Keyring when the keyring
    // is locked, absent or has no session bus to reach it by.
    std::optional<Entry> read(const QString& provider, const QString& mailbox);
    // Stores the entry durably before it returns; raises OAuthError (Store, Keyring) when it cannot.
    void write(const QString& provider, const QString& mailbox, const Entry& entry);

    Store place() const { return m_place; }
    // The file an entry lives in with OAUTH2ARMAZEM=ARQUIVO.
    static QString filePath(const QString& provider, const QString& mailbox);
    // Where the entry is kept, for messages.
    QString describe(const QString& provider, const QString& mailbox) const;

    // Held while a run reads a refresh token, renews it and stores the rotated one: a second run (a
    // check, the timer) that renews at the same moment waits, and then reads the rotated token
    // instead of sending the one the server has just revoked. A flock(2) on a file beside the entries;
    // the kernel lets go of it with a process that dies.
    class Lock {
    public:
        Lock(Lock&& other) noexcept;
        Lock& operator=(Lock&&) = delete;
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        ~Lock();

    private:
        friend class TokenStore;
        explicit Lock(int fd);
        int m_fd;
    };
    // Waits up to `limit` for the lock of this entry; raises OAuthError (Store) when it cannot be made
    // or another process keeps it longer.
    static Lock lock(const QString& provider, const QString& mailbox,
        std::chrono::milliseconds limit = std::chrono::seconds(150));

private:
    Store m_place;
};

} // namespace auth
