// The token store in a real Secret Service (gnome-keyring on the test's private session bus, see
// with_keyring.sh): the entry goes there and nowhere else, one per mailbox and provider, and never
// moves between the keyring and the file; a locked keyring is told apart from an empty one.
#include "QtPrinters.h"
#include "ScopedEnvironment.h"
#include "TestKeyring.h"
#include "auth/OAuthError.h"
#include "auth/TokenStore.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using auth::OAuthError;
using auth::Store;
using auth::TokenStore;

namespace {

const QString microsoft = QStringLiteral("MICROSOFT");

TokenStore::Entry entryWith(const QString& mailbox, const QString& refresh)
{
    TokenStore::Entry entry;
    entry.mailbox = mailbox;
    entry.refreshToken = refresh;
    entry.signedIn = QDateTime::currentDateTimeUtc();
    return entry;
}

class Keyring : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) << "run under with_keyring.sh";
    }

    // Every file of the state folder that holds text.
    QStringList filesHolding(const QString& text) const
    {
        QStringList found;
        QDirIterator files(state.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text.toUtf8()))
                found << file.fileName();
        }
        return found;
    }

    QTemporaryDir state;
    ScopedEnvironment stateHome {"XDG_STATE_HOME", state.path()};
};

TEST_F(Keyring, KeepsTheEntryInTheSecretServiceAndNoFile)
{
    const QString refresh = QStringLiteral("rt-keyring-only-0123456789");
    const TokenStore::Entry entry = entryWith(QStringLiteral("remetente@oficina.test"), refresh);
    TokenStore(Store::Keyring).write(microsoft, entry.mailbox, entry);

    // Read back by another store, as the next run does.
    TokenStore reader(Store::Keyring);
    const std::optional<TokenStore::Entry> read = reader.read(microsoft, entry.mailbox);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->refreshToken, refresh);
    EXPECT_EQ(read->mailbox, entry.mailbox);
    // Another provider or mailbox is another entry.
    EXPECT_FALSE(reader.read(QStringLiteral("GOOGLE"), entry.mailbox).has_value());
    EXPECT_FALSE(reader.read(microsoft, QStringLiteral("outro@oficina.test")).has_value());
    EXPECT_TRUE(filesHolding(refresh).isEmpty()) << filesHolding(refresh).join(u' ').toStdString();
}

// The keyring and the file are two places, each read only where OAUTH2ARMAZEM points: a write to
// one leaves the other as it was, so that a check in a desktop session never takes the token away
// from the timer's file.
TEST_F(Keyring, NeverMovesAnEntryBetweenTheKeyringAndTheFile)
{
    const QString mailbox = QStringLiteral("lugares@oficina.test");
    TokenStore(Store::File).write(microsoft, mailbox, entryWith(mailbox, QStringLiteral("rt-in-the-file")));
    EXPECT_FALSE(TokenStore(Store::Keyring).read(microsoft, mailbox).has_value());

    TokenStore(Store::Keyring)
        .write(microsoft, mailbox, entryWith(mailbox, QStringLiteral("rt-in-the-keyring")));
    EXPECT_EQ(
        TokenStore(Store::File).read(microsoft, mailbox)->refreshToken, QStringLiteral("rt-in-the-file"));
    EXPECT_EQ(TokenStore(Store::Keyring).read(microsoft, mailbox)->refreshToken,
        QStringLiteral("rt-in-the-keyring"));
    EXPECT_EQ(filesHolding(QStringLiteral("rt-in-the-keyring")), QStringList());
}

// Last: the keyring stays locked for the rest of this session bus. A locked keyring answers a read
// with "not found": the store must not take that for "no sign-in yet".
TEST_F(Keyring, ALockedKeyringIsNoMissingSignIn)
{
    const QString mailbox = QStringLiteral("trancado@oficina.test");
    TokenStore(Store::Keyring)
        .write(microsoft, mailbox, entryWith(mailbox, QStringLiteral("rt-locked-away")));
    ASSERT_EQ(lockTestKeyring(), QString());

    for (const bool writing : {false, true}) {
        try {
            TokenStore store(Store::Keyring);
            if (writing)
                store.write(microsoft, mailbox, entryWith(mailbox, QStringLiteral("rt-not-stored")));
            else
                store.read(microsoft, mailbox);
            ADD_FAILURE() << "the locked keyring answered";
        } catch (const OAuthError& error) {
            EXPECT_EQ(error.kind(), OAuthError::Kind::Keyring);
            EXPECT_TRUE(error.message().startsWith(QStringLiteral("the keyring is locked or unavailable (")))
                << error.message().toStdString();
        }
    }
    // Nothing fell back to a file.
    EXPECT_FALSE(QFile::exists(TokenStore::filePath(microsoft, mailbox)));
    EXPECT_TRUE(filesHolding(QStringLiteral("rt-")).isEmpty());
}

} // namespace
