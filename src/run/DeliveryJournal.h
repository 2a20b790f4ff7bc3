#pragma once

#include "core/Exception.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <set>

// What became of each letter of one ERP database, kept on disk so that no letter is sent twice or
// left unrecorded, whatever fails between the mail server's acceptance and the two bookkeeping
// statements (a lost database, a refused agenda row, the program killed).
//
// One file per ERP database (the ERP's identity, which the program keeps in the ERP's database; where
// it has none, the server's name and port as the server reports them, and the database name), private
// to the user (0600): a line per
// event, each a JSON object, appended before the caller goes on; a delivery is also made durable
// (fdatasync) at once, which takes the letter's earlier lines to the disk with it. A letter is
// known by its Message-ID and goes through "sending" (before its first SMTP byte), then "delivered"
// (the server answered 250 to the message) and "recorded" (agenda row and orders marked), or
// "failed" (the dialogue failed before the server took the message).
//
// Opening reads the file, sets a torn or unreadable line aside (a crash in the middle of an append), and
// rewrites it without the entries that need no keeping: recorded, failed and sending entries whose
// last event is older than keepDays. A delivered, not recorded letter is kept until it is recorded.
// The journal also holds an exclusive lock (flock on a sibling ".lock" file) while it is open, so that
// two copies of the program on one computer never write the same journal.
class DeliveryJournal {
public:
    class Error : public platform::Exception {
    public:
        using Exception::Exception;
    };

    enum class State { Sending, Delivered, Recorded, Failed };

    // Which letter: what the ERP database, the selection's row and the recipient field make of it.
    struct Letter {
        // The ERP's identity (ErpDatabase::identidadeErp); empty where it has none, the server's name,
        // port and database name then telling the ERP.
        QString erp;
        QString host;
        int port = 0;
        QString database;
        int codigo = 0;
        QString produto;
        QDate encerrado;
        QString para;
        QByteArray messageId;
        // The ERP codes its agenda row carries, as they were when it was sent (not part of its identity).
        int usuario = 0;
        int historico = 0;
        int empresa = 0;

        bool sameLetter(const Letter& other) const;
        // The same reminder, to whatever address: the same database, customer, product and review.
        bool sameReminder(const Letter& other) const;
    };

    struct Entry {
        Letter letter;
        State state = State::Sending;
        QDateTime sendingAt; // UTC
        QDateTime deliveredAt; // UTC; invalid before delivery
        QDateTime lastEventAt; // UTC
    };

    static constexpr int keepDays = 30;

    DeliveryJournal() = default;
    ~DeliveryJournal();
    DeliveryJournal(const DeliveryJournal&) = delete;
    DeliveryJournal& operator=(const DeliveryJournal&) = delete;

    // Which database a journal and its letters belong to: the ERP's identity, or where it has none,
    // the server's name, port and database name.
    struct Identity {
        QString host;
        int port = 0;
        QString database;
        QString erp = {};

        // Whether a letter is of this database.
        bool holds(const Letter& letter) const;
    };

    // The journal's file name in the state folder for one ERP database: after its identity, or after
    // the server's name, port and database name.
    static QString fileName(const Identity& identity);
    static QString fileName(const QString& host, int port, const QString& database);
    // Where the lines a journal could not use are kept, beside it.
    static QString setAsidePath(const QString& journalPath);

    // Whether a letter of a journal kept under a former name is this database's: asked only of the
    // letters not recorded yet, where two databases may have shared that name.
    using Claim = std::function<bool(const Letter&)>;

    // Opens the journal of this database in `folder` (created 0600 when missing), reads it and compacts
    // it. Returns false, opening nothing, when another process holds it. Raises Error with the reason
    // when the file cannot be created, read, written or made durable, or is not the user's own (a
    // symbolic link, another owner, writable by others).
    //
    // Lines it cannot use (unreadable, or of a letter of another database) are appended unchanged to
    // setAsidePath() before the compaction drops them. The journals of formerNames, when they exist,
    // are names an earlier version kept this one under: their letters move here (the recorded ones, and
    // those `claim` says are this database's, or all without it), those left stay there for the
    // database they belong to, and a former journal left empty is removed.
    bool open(const QString& folder, const Identity& identity,
        const QDateTime& nowUtc = QDateTime::currentDateTimeUtc(), const QList<Identity>& formerNames = {},
        const Claim& claim = {});
    void close() noexcept;
    bool isOpen() const { return m_fd >= 0; }
    QString path() const { return m_path; }
    // What the last open() set aside: unreadable lines, and lines of another database's letters; and
    // how many letters it moved from the journal of the former name.
    int unreadableLines() const { return m_unreadableLines; }
    int foreignLines() const { return m_foreignLines; }
    int movedFromFormer() const { return m_movedFromFormer; }

    // Every letter, in the order of its first event.
    const QList<Entry>& entries() const { return m_entries; }
    // The delivered letters that were not recorded, oldest first.
    QList<Entry> deliveredNotRecorded() const;
    // Whether this reminder was delivered and not recorded yet: it must not go again, whatever the
    // address it goes to now.
    bool deliveredEarlier(const Letter& letter) const;
    // The Message-ID of an earlier attempt at this same letter that may have reached the server (left
    // at sending, or failed), so that a repeat carries it; empty when there is none.
    QByteArray earlierMessageId(const Letter& letter) const;

    // Each appends one event and makes it durable before returning; raises Error otherwise.
    void sending(const Letter& letter);
    void delivered(const QByteArray& messageId);
    void recorded(const QByteArray& messageId);
    void failed(const QByteArray& messageId);

    // Reads a journal file without opening it for writing: the entries of its good lines and how many
    // lines were passed over (a torn last line, say). With an identity, the letters of another database
    // are passed over too. A missing file reads as empty; one that is not the user's own raises Error.
    struct Contents {
        QList<Entry> entries;
        int skippedLines = 0; // unreadable
        int foreignLines = 0; // of another database's letters
        QList<QByteArray> setAside; // both kinds, as they were
        bool endsTorn = false;
    };
    static Contents read(const QString& path, const std::optional<Identity>& identity = std::nullopt);

    // Whether an append reaches the disk before it returns, or with the next one that does.
    enum class Durable { Now, WithTheNextSync };

private:
    // The steps of open(). Takes the lock beside path; false when another process holds it.
    bool lock(const QString& folder, const QString& path);
    // A former journal's letters that stay with it.
    struct Former {
        QString path;
        Identity identity;
        QList<Entry> left;
    };
    // Moves the letters of the former journals into contents; what stays in each, for settleFormer.
    QList<Former> takeFromFormer(const QString& folder, const QString& path, const Identity& identity,
        const QList<Identity>& formerNames, const Claim& claim, Contents& contents);
    // Appends the lines set aside to the file beside path.
    static void setAside(const QString& folder, const QString& path, const Contents& contents);
    // Writes entries as the whole journal at path, through a new file renamed over it.
    static void rewrite(const QString& folder, const QString& path, const QList<Entry>& entries);
    // A former journal keeps what was left in it, or goes when nothing was.
    static void settleFormer(const QString& folder, const QList<Former>& formers, const QDateTime& nowUtc);
    // Keeps the journal's entries, looking each up by its Message-ID.
    void index(const QList<Entry>& entries);

    void append(const QByteArray& line, Durable durable);
    void event(State state, const QByteArray& messageId);
    // Where messageId's entry is in m_entries; -1 when there is none.
    qsizetype find(const QByteArray& messageId) const;
    // Keeps m_unsettled right for the entry at index, after its state changed.
    void settle(qsizetype index);

    QString m_path;
    int m_fd = -1;
    int m_lockFd = -1;
    QList<Entry> m_entries;
    // Where each Message-ID's entry is in m_entries.
    QHash<QByteArray, qsizetype> m_index;
    // Where the entries not recorded are, in order: the few a letter's checks look among, while the
    // recorded ones of a month's runs are kept.
    std::set<qsizetype> m_unsettled;
    int m_unreadableLines = 0;
    int m_foreignLines = 0;
    int m_movedFromFormer = 0;
};
