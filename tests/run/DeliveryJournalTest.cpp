// The delivery journal on disk: what a later run reads back after a crash at any point, a torn last
// line, old entries dropped, a private file, one writer at a time.
#include "run/DeliveryJournal.h"

#include "RowName.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace {

using State = DeliveryJournal::State;

DeliveryJournal::Letter letter(int codigo, const QByteArray& id)
{
    DeliveryJournal::Letter result;
    result.host = QStringLiteral("erp.local");
    result.port = 3306;
    result.database = QStringLiteral("erp");
    result.codigo = codigo;
    result.produto = QStringLiteral("CÂMARA FRIA \"X\"\n2");
    result.encerrado = QDate(2025, 11, 3);
    result.para = QStringLiteral("a@cliente.test; b@cliente.test");
    result.messageId = id;
    result.usuario = 5;
    result.historico = 7;
    result.empresa = 3;
    return result;
}

class Journal : public testing::Test {
protected:
    QString path() const
    {
        return folder.path() + QLatin1Char('/')
            + DeliveryJournal::fileName(QStringLiteral("erp.local"), 3306, QStringLiteral("erp"));
    }

    bool open(DeliveryJournal& journal, const QDateTime& now = QDateTime::currentDateTimeUtc()) const
    {
        return journal.open(folder.path(), {QStringLiteral("erp.local"), 3306, QStringLiteral("erp")}, now);
    }

    QByteArray bytes() const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void write(const QByteArray& data) const
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(data);
    }

    TempDir folder;
};

// Each state a crash can leave a letter in reads back as that state, with what the letter is.
TEST_F(Journal, ReadsBackEveryLetterInTheStateItWasLeftIn)
{
    {
        DeliveryJournal journal;
        ASSERT_TRUE(open(journal));
        journal.sending(letter(1, "<1@x>"));
        journal.sending(letter(2, "<2@x>"));
        journal.delivered("<2@x>");
        journal.sending(letter(3, "<3@x>"));
        journal.delivered("<3@x>");
        journal.recorded("<3@x>");
        journal.sending(letter(4, "<4@x>"));
        journal.failed("<4@x>");
    }
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    DeliveryJournal journal;
    ASSERT_TRUE(open(journal));
    const QList<DeliveryJournal::Entry>& entries = journal.entries();
    ASSERT_EQ(entries.size(), 4);
    const State states[] = {State::Sending, State::Delivered, State::Recorded, State::Failed};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(entries[i].state, states[i]) << i;
        EXPECT_EQ(entries[i].letter.codigo, i + 1);
        EXPECT_TRUE(entries[i].letter.sameLetter(letter(i + 1, {})));
        EXPECT_EQ(entries[i].letter.produto, letter(i + 1, {}).produto);
        // The codes its agenda row is to carry, when it is recorded later.
        EXPECT_EQ(
            std::tuple(entries[i].letter.usuario, entries[i].letter.historico, entries[i].letter.empresa),
            std::tuple(5, 7, 3));
        EXPECT_EQ(entries[i].deliveredAt.isValid(), i == 1 || i == 2) << i;
    }
    ASSERT_EQ(journal.deliveredNotRecorded().size(), 1);
    EXPECT_EQ(journal.deliveredNotRecorded().first().letter.messageId, QByteArray("<2@x>"));
    // A letter that may have reached the server goes again with its Message-ID; one that was delivered
    // or recorded is never sent again, and another letter gets none.
    EXPECT_EQ(journal.earlierMessageId(letter(1, {})), QByteArray("<1@x>"));
    EXPECT_EQ(journal.earlierMessageId(letter(4, {})), QByteArray("<4@x>"));
    EXPECT_TRUE(journal.earlierMessageId(letter(2, {})).isEmpty());
    EXPECT_TRUE(journal.earlierMessageId(letter(3, {})).isEmpty());
    DeliveryJournal::Letter otherAddress = letter(1, {});
    otherAddress.para = QStringLiteral("novo@cliente.test");
    EXPECT_TRUE(journal.earlierMessageId(otherAddress).isEmpty());
    // A delivered reminder stays delivered, to whatever address the customer has now.
    DeliveryJournal::Letter movedCustomer = letter(2, {});
    movedCustomer.para = QStringLiteral("novo@cliente.test");
    EXPECT_TRUE(journal.deliveredEarlier(movedCustomer));
    EXPECT_FALSE(journal.deliveredEarlier(letter(1, {})));
    EXPECT_FALSE(journal.deliveredEarlier(letter(3, {})));

    // The same letter sent again and delivered.
    journal.sending(letter(1, "<1@x>"));
    journal.delivered("<1@x>");
    EXPECT_EQ(journal.deliveredNotRecorded().size(), 2);
}

// A crash in the middle of an append leaves a torn last line: it is passed over, the letters before
// it stand, and the next appends are read back whole.
TEST_F(Journal, PassesOverATornLastLineAndAppendsAfterIt)
{
    {
        DeliveryJournal journal;
        ASSERT_TRUE(open(journal));
        journal.sending(letter(1, "<1@x>"));
        journal.delivered("<1@x>");
        journal.sending(letter(2, "<2@x>"));
    }
    const QByteArray whole = bytes();
    const QByteArray delivered = QByteArrayLiteral(
        "{\"at\":\"2026-12-09T10:00:00.000Z\",\"event\":\"delivered\",\"id\":\"<2@x>\"}\n");
    // Every cut of the last line, down to one byte.
    for (qsizetype cut = 1; cut < delivered.size() - 1; cut += 7) {
        SCOPED_TRACE(cut);
        write(whole + delivered.left(cut));
        const DeliveryJournal::Contents contents = DeliveryJournal::read(path());
        EXPECT_TRUE(contents.endsTorn);
        ASSERT_EQ(contents.entries.size(), 2);
        EXPECT_EQ(contents.entries[0].state, State::Delivered);
        EXPECT_EQ(contents.entries[1].state, State::Sending);
    }
    // A garbled line in the middle, too.
    write(QByteArrayLiteral("not json\n") + whole + delivered.left(20));
    DeliveryJournal journal;
    ASSERT_TRUE(open(journal));
    ASSERT_EQ(journal.entries().size(), 2);
    journal.delivered("<2@x>");
    journal.close();
    const DeliveryJournal::Contents contents = DeliveryJournal::read(path());
    EXPECT_FALSE(contents.endsTorn);
    EXPECT_EQ(contents.skippedLines, 0);
    ASSERT_EQ(contents.entries.size(), 2);
    EXPECT_EQ(contents.entries[1].state, State::Delivered);
}

// Bounded: recorded, failed and abandoned letters go after keepDays; a delivered letter that was
// never recorded stays until it is.
TEST_F(Journal, DropsOldSettledEntriesButKeepsEveryUnrecordedDelivery)
{
    {
        DeliveryJournal journal;
        ASSERT_TRUE(open(journal));
        journal.sending(letter(1, "<1@x>"));
        journal.delivered("<1@x>");
        journal.recorded("<1@x>");
        journal.sending(letter(2, "<2@x>"));
        journal.delivered("<2@x>");
        journal.sending(letter(3, "<3@x>"));
        journal.failed("<3@x>");
        journal.sending(letter(4, "<4@x>"));
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    {
        DeliveryJournal journal;
        ASSERT_TRUE(open(journal, now.addDays(DeliveryJournal::keepDays - 1)));
        EXPECT_EQ(journal.entries().size(), 4);
    }
    DeliveryJournal journal;
    ASSERT_TRUE(open(journal, now.addDays(DeliveryJournal::keepDays + 1)));
    ASSERT_EQ(journal.entries().size(), 1);
    EXPECT_EQ(journal.entries().first().letter.codigo, 2);
    EXPECT_EQ(journal.entries().first().state, State::Delivered);
    // The file itself was rewritten, the delivery's moment kept.
    const DeliveryJournal::Contents contents = DeliveryJournal::read(path());
    ASSERT_EQ(contents.entries.size(), 1);
    EXPECT_EQ(contents.entries.first().deliveredAt, journal.entries().first().deliveredAt);
    EXPECT_FALSE(QFileInfo::exists(path() + QStringLiteral(".new")));
}

TEST_F(Journal, IsOneFilePerDatabaseWithOneWriterAtATime)
{
    EXPECT_NE(DeliveryJournal::fileName(QStringLiteral("a"), 3306, QStringLiteral("erp")),
        DeliveryJournal::fileName(QStringLiteral("a"), 3307, QStringLiteral("erp")));
    EXPECT_NE(DeliveryJournal::fileName(QStringLiteral("a-1"), 3306, QStringLiteral("erp")),
        DeliveryJournal::fileName(QStringLiteral("a"), 3306, QStringLiteral("1-erp")));
    EXPECT_FALSE(DeliveryJournal::fileName(QStringLiteral("../x"), 1, QStringLiteral("a/b")).contains(u'/'));

    DeliveryJournal first;
    ASSERT_TRUE(open(first));
    DeliveryJournal second;
    EXPECT_FALSE(open(second));
    EXPECT_FALSE(second.isOpen());
    first.close();
    EXPECT_TRUE(open(second));
}

TEST_F(Journal, ThatCannotBeWrittenRaisesWithTheReason)
{
    // A folder that is a file: no user, root included, can write there.
    const QString notAFolder = folder.file(QStringLiteral("plain"));
    {
        QFile file(notAFolder);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    DeliveryJournal journal;
    try {
        journal.open(notAFolder, {QStringLiteral("h"), 1, QStringLiteral("d")});
        ADD_FAILURE() << "no error";
    } catch (const DeliveryJournal::Error& error) {
        EXPECT_TRUE(error.message().contains(notAFolder)) << error.message().toStdString();
    }
    EXPECT_FALSE(journal.isOpen());
}

// The journal is this user's own file of this database, or it is not used: a symbolic link (to another
// database's journal, say), another owner's file or one that others can write stops the run before a
// letter goes, and the file found there is left as it was.
struct TrustCase {
    const char* name;
    std::function<void(const QString& journal, const QString& elsewhere)> plant;
    const char* reason;
    friend void PrintTo(const TrustCase& row, std::ostream* out) { printRowName(row, out); }
};

class JournalTrust : public Journal, public testing::WithParamInterface<TrustCase> { };

TEST_P(JournalTrust, RefusesAFileThatIsNotItsOwn)
{
    const TrustCase& row = GetParam();
    // Another database's journal, with a delivered letter that is not this database's to record.
    const QString elsewhere = folder.file(QStringLiteral("other.jsonl"));
    {
        DeliveryJournal other;
        ASSERT_TRUE(other.open(folder.path(), {QStringLiteral("other.host"), 3306, QStringLiteral("erp")}));
        other.sending(letter(1, "<1@x>"));
        other.delivered("<1@x>");
        ASSERT_TRUE(QFile::rename(other.path(), elsewhere));
    }
    row.plant(path(), elsewhere);
    const QByteArray before = [&] {
        QFile file(elsewhere);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    DeliveryJournal journal;
    try {
        open(journal);
        ADD_FAILURE() << "opened";
    } catch (const DeliveryJournal::Error& error) {
        EXPECT_TRUE(error.message().contains(QLatin1String(row.reason))) << error.message().toStdString();
    }
    EXPECT_FALSE(journal.isOpen());
    QFile file(elsewhere);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

INSTANTIATE_TEST_SUITE_P(Files, JournalTrust,
    testing::Values(TrustCase {"SymbolicLink",
                        [](const QString& journal, const QString& elsewhere) {
                            ASSERT_TRUE(QFile::link(elsewhere, journal));
                        },
                        "symbolic link"},
        TrustCase {"OtherOwner",
            [](const QString& journal, const QString& elsewhere) {
                ASSERT_TRUE(QFile::copy(elsewhere, journal));
                if (::geteuid() != 0)
                    GTEST_SKIP() << "only root can give a file away";
                ASSERT_EQ(::chown(QFile::encodeName(journal).constData(), 4242, 4242), 0);
            },
            "belongs to another user"},
        TrustCase {"WritableByOthers",
            [](const QString& journal, const QString& elsewhere) {
                ASSERT_TRUE(QFile::copy(elsewhere, journal));
                ASSERT_EQ(::chmod(QFile::encodeName(journal).constData(), 0666), 0);
            },
            "other users can write it"}),
    RowName());

// What the journal cannot use is never dropped unseen: unreadable lines and the lines of another
// database's letters go, byte for byte, to the side file, counted, and the journal goes on with the
// rest. A letter of another database is never offered for recording here.
TEST_F(Journal, SetsAsideWhatItCannotUseByteForByte)
{
    {
        DeliveryJournal journal;
        ASSERT_TRUE(open(journal));
        journal.sending(letter(1, "<1@x>"));
        journal.delivered("<1@x>");
    }
    DeliveryJournal::Letter foreign = letter(2, "<2@x>");
    foreign.host = QStringLiteral("other.host");
    const QByteArray foreignLines = QByteArrayLiteral(
        "{\"at\":\"2026-12-09T10:00:00.000Z\",\"cliente\":2,\"database\":\"erp\","
        "\"encerrado\":\"2025-11-03\",\"event\":\"sending\",\"host\":\"other.host\","
        "\"id\":\"<2@x>\",\"port\":3306,\"produto\":\"P\"}\n"
        "{\"at\":\"2026-12-09T10:00:01.000Z\",\"event\":\"delivered\",\"id\":\"<2@x>\"}\n");
    const QByteArray garbage = QByteArray("\x01\xff not json at all");
    const QByteArray longLine
        = "{\"event\":\"sending\",\"pad\":\"" + QByteArray(10 * 1024 * 1024, 'x') + "\"";
    const QByteArray laterFormat = QByteArrayLiteral(
        "{\"at\":\"2026-12-09T10:00:02.000Z\",\"event\":\"handed-over\",\"id\":\"<3@x>\",\"format\":2}");
    const QByteArray unreadable = garbage + '\n' + longLine + '\n' + laterFormat + '\n';
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(foreignLines + unreadable);
    }
    DeliveryJournal journal;
    ASSERT_TRUE(open(journal));
    EXPECT_EQ(journal.unreadableLines(), 3);
    EXPECT_EQ(journal.foreignLines(), 2);
    ASSERT_EQ(journal.deliveredNotRecorded().size(), 1);
    EXPECT_EQ(journal.deliveredNotRecorded().first().letter.codigo, 1);
    foreign.messageId.clear();
    EXPECT_FALSE(journal.deliveredEarlier(foreign));

    const QString side = DeliveryJournal::setAsidePath(path());
    QFile file(side);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray setAside = foreignLines + unreadable;
    EXPECT_TRUE(file.readAll() == setAside);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(side).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Compacted: the next open finds nothing more to set aside.
    journal.close();
    ASSERT_TRUE(open(journal));
    EXPECT_EQ(journal.unreadableLines() + journal.foreignLines(), 0);
    EXPECT_EQ(QFileInfo(side).size(), setAside.size());
}

// The journal an earlier version kept under the name the settings gave the server is this one by
// another name: its letters move in, still delivered, and its file goes.
TEST_F(Journal, TakesOverTheJournalOfTheFormerName)
{
    const DeliveryJournal::Identity former {QStringLiteral("127.0.0.1"), 13306, QStringLiteral("erp")};
    QString formerPath;
    {
        DeliveryJournal journal;
        ASSERT_TRUE(journal.open(folder.path(), former));
        DeliveryJournal::Letter sent = letter(1, "<1@x>");
        sent.host = former.host;
        sent.port = former.port;
        journal.sending(sent);
        journal.delivered("<1@x>");
        formerPath = journal.path();
    }
    DeliveryJournal journal;
    ASSERT_TRUE(journal.open(folder.path(), {QStringLiteral("erp.local"), 3306, QStringLiteral("erp")},
        QDateTime::currentDateTimeUtc(), {former}));
    EXPECT_EQ(journal.movedFromFormer(), 1);
    EXPECT_EQ(journal.foreignLines(), 0);
    ASSERT_EQ(journal.deliveredNotRecorded().size(), 1);
    EXPECT_TRUE(journal.deliveredEarlier(letter(1, {})));
    EXPECT_FALSE(QFileInfo::exists(formerPath));
    journal.close();
    ASSERT_TRUE(open(journal));
    EXPECT_EQ(journal.deliveredNotRecorded().size(), 1);
}

// Two ERPs whose servers share a name and a port (two containers called "db") shared one journal
// before each had an identity. Each takes from it the letters its claim says are its own, whatever
// their state, and the recorded ones; what is left waits in the old file for the other, and the file
// goes once it is empty. Neither is ever offered the other's delivered letter to record.
TEST_F(Journal, TwoErpsOfOneFormerNameEachTakeTheirOwnLetters)
{
    const DeliveryJournal::Identity shared {QStringLiteral("db"), 3306, QStringLiteral("erp")};
    QString sharedPath;
    {
        DeliveryJournal journal;
        ASSERT_TRUE(journal.open(folder.path(), shared));
        // Customers 1 and 3 are ERP A's, 2 and 4 ERP B's; letters of each state.
        for (int codigo = 1; codigo <= 5; ++codigo) {
            DeliveryJournal::Letter sent = letter(codigo, "<" + QByteArray::number(codigo) + "@x>");
            sent.host = shared.host;
            journal.sending(sent);
        }
        journal.delivered("<1@x>");
        journal.delivered("<2@x>");
        journal.failed("<4@x>");
        journal.delivered("<5@x>");
        journal.recorded("<5@x>");
        sharedPath = journal.path();
    }
    const auto ofErp = [](QSet<int> customers) {
        return [customers](const DeliveryJournal::Letter& carta) { return customers.contains(carta.codigo); };
    };
    const DeliveryJournal::Identity erpA {
        shared.host, shared.port, shared.database, QStringLiteral("aaaa-1")};
    const DeliveryJournal::Identity erpB {
        shared.host, shared.port, shared.database, QStringLiteral("bbbb-2")};
    const auto states = [](const DeliveryJournal& journal) {
        QMap<int, State> result;
        for (const DeliveryJournal::Entry& entry : journal.entries())
            result.insert(entry.letter.codigo, entry.state);
        return result;
    };

    DeliveryJournal a;
    ASSERT_TRUE(a.open(folder.path(), erpA, QDateTime::currentDateTimeUtc(), {shared}, ofErp({1, 3})));
    EXPECT_EQ(
        states(a), (QMap<int, State> {{1, State::Delivered}, {3, State::Sending}, {5, State::Recorded}}));
    EXPECT_NE(a.path(), sharedPath);
    EXPECT_TRUE(QFileInfo::exists(sharedPath)) << "B's letters wait there";
    for (const DeliveryJournal::Entry& entry : a.entries())
        EXPECT_EQ(entry.letter.erp, erpA.erp);
    a.close();

    DeliveryJournal b;
    ASSERT_TRUE(b.open(folder.path(), erpB, QDateTime::currentDateTimeUtc(), {shared}, ofErp({2, 4})));
    EXPECT_EQ(states(b), (QMap<int, State> {{2, State::Delivered}, {4, State::Failed}}));
    ASSERT_EQ(b.deliveredNotRecorded().size(), 1);
    EXPECT_EQ(b.deliveredNotRecorded().first().letter.codigo, 2);
    EXPECT_FALSE(QFileInfo::exists(sharedPath)) << "nothing is left for anyone";
    b.close();

    // Reopened, each has its own and only its own; the same customer code in the other ERP is
    // another reminder.
    ASSERT_TRUE(a.open(folder.path(), erpA));
    EXPECT_EQ(a.deliveredNotRecorded().size(), 1);
    EXPECT_TRUE(a.deliveredEarlier([&] {
        DeliveryJournal::Letter same = letter(1, {});
        same.erp = erpA.erp;
        return same;
    }()));
    EXPECT_FALSE(a.deliveredEarlier([&] {
        DeliveryJournal::Letter other = letter(1, {});
        other.erp = erpB.erp;
        return other;
    }()));
    EXPECT_EQ(a.foreignLines(), 0);
}

} // namespace
