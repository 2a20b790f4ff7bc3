// The token store in a real Secret Service (gnome-keyring on the test's private session bus, see
// with_keyring.sh): the entry goes there and nowhere else, one per mailbox and provider.
#include "QtPrinters.h"
#include "ScopedEnvironment.h"
#include "auth/TokenStore.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using auth::TokenStore;

namespace {

TEST(Keyring, KeepsTheEntryInTheSecretServiceAndNoFile)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) << "run under with_keyring.sh";
    QTemporaryDir state;
    const ScopedEnvironment stateHome("XDG_STATE_HOME", state.path());
    const QString refresh = QStringLiteral("rt-keyring-only-0123456789");

    TokenStore store;
    TokenStore::Entry entry;
    entry.mailbox = QStringLiteral("remetente@oficina.test");
    entry.refreshToken = refresh;
    entry.signedIn = QDateTime::currentDateTimeUtc();
    store.write(QStringLiteral("MICROSOFT"), entry.mailbox, entry);
    EXPECT_EQ(store.lastBackend(), TokenStore::Backend::Keyring);

    // Read back by another store, as the next run does.
    TokenStore reader;
    const std::optional<TokenStore::Entry> read = reader.read(QStringLiteral("MICROSOFT"), entry.mailbox);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(reader.lastBackend(), TokenStore::Backend::Keyring);
    EXPECT_EQ(read->refreshToken, refresh);
    EXPECT_EQ(read->mailbox, entry.mailbox);
    // Another provider or mailbox is another entry.
    EXPECT_FALSE(reader.read(QStringLiteral("GOOGLE"), entry.mailbox).has_value());
    EXPECT_FALSE(reader.read(QStringLiteral("MICROSOFT"), QStringLiteral("outro@oficina.test")).has_value());

    // Nothing of it in the state folder.
    QDirIterator files(state.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains(refresh.toUtf8())) << file.fileName().toStdString();
    }

    // A file left from a time without the keyring is removed when the keyring takes the entry.
    TokenStore fileOnly(false);
    fileOnly.write(QStringLiteral("GOOGLE"), entry.mailbox, entry);
    ASSERT_TRUE(QFile::exists(TokenStore::filePath(QStringLiteral("GOOGLE"), entry.mailbox)));
    store.write(QStringLiteral("GOOGLE"), entry.mailbox, entry);
    EXPECT_FALSE(QFile::exists(TokenStore::filePath(QStringLiteral("GOOGLE"), entry.mailbox)));
}

TEST(Keyring, ReadsTheTokenRotatedWhileTheKeyringWasAway)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) << "run under with_keyring.sh";
    QTemporaryDir state;
    const ScopedEnvironment stateHome("XDG_STATE_HOME", state.path());
    const QString provider = QStringLiteral("MICROSOFT");
    TokenStore::Entry entry;
    entry.mailbox = QStringLiteral("rotacao@oficina.test");
    entry.refreshToken = QStringLiteral("rt-before-rotation");
    entry.signedIn = QDateTime::currentDateTimeUtc();
    TokenStore(true).write(provider, entry.mailbox, entry);

    // The server rotated the token during a run whose keyring write failed: the new one went to the
    // file, and the old one, which the server no longer takes, stayed in the keyring.
    entry.refreshToken = QStringLiteral("rt-after-rotation");
    TokenStore(false).write(provider, entry.mailbox, entry);

    TokenStore reader;
    const std::optional<TokenStore::Entry> read = reader.read(provider, entry.mailbox);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->refreshToken, QStringLiteral("rt-after-rotation"));
    EXPECT_EQ(reader.lastBackend(), TokenStore::Backend::File);

    // The next rotation that reaches the keyring leaves one place again.
    entry.refreshToken = QStringLiteral("rt-second-rotation");
    reader.write(provider, entry.mailbox, entry);
    EXPECT_FALSE(QFile::exists(TokenStore::filePath(provider, entry.mailbox)));
    EXPECT_EQ(TokenStore().read(provider, entry.mailbox)->refreshToken, QStringLiteral("rt-second-rotation"));
}

} // namespace
