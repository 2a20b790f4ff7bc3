#include "run/DeliveryJournal.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using State = DeliveryJournal::State;

platform::Bilingual systemError(int error)
{
    return platform::systemErrorText(error);
}

QString stateName(State state)
{
    switch (state) {
    case State::Sending:
        return QStringLiteral("sending");
    case State::Delivered:
        return QStringLiteral("delivered");
    case State::Recorded:
        return QStringLiteral("recorded");
    case State::Failed:
        return QStringLiteral("failed");
    }
    return QString();
}

std::optional<State> stateOf(const QString& name)
{
    for (const State state : {State::Sending, State::Delivered, State::Recorded, State::Failed}) {
        if (stateName(state) == name)
            return state;
    }
    return std::nullopt;
}

QString timeText(const QDateTime& utc)
{
    return utc.toUTC().toString(Qt::ISODateWithMs);
}

QByteArray sendingLine(const DeliveryJournal::Letter& letter, const QDateTime& at)
{
    const QJsonObject object {{QStringLiteral("event"), stateName(State::Sending)},
        {QStringLiteral("at"), timeText(at)}, {QStringLiteral("id"), QString::fromLatin1(letter.messageId)},
        {QStringLiteral("host"), letter.host}, {QStringLiteral("port"), letter.port},
        {QStringLiteral("database"), letter.database}, {QStringLiteral("cliente"), letter.codigo},
        {QStringLiteral("produto"), letter.produto},
        {QStringLiteral("encerrado"), letter.encerrado.toString(Qt::ISODate)},
        {QStringLiteral("para"), letter.para}, {QStringLiteral("usuario"), letter.usuario},
        {QStringLiteral("historico"), letter.historico}, {QStringLiteral("empresa"), letter.empresa}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray eventLine(State state, const QByteArray& messageId, const QDateTime& at)
{
    const QJsonObject object {{QStringLiteral("event"), stateName(state)},
        {QStringLiteral("at"), timeText(at)}, {QStringLiteral("id"), QString::fromLatin1(messageId)}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

using Durable = DeliveryJournal::Durable;

void writeAll(int fd, const QByteArray& data, const QString& path, Durable durable = Durable::Now)
{
    const char* from = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, from, static_cast<size_t>(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            throw DeliveryJournal::Error(platform::bilingual("DeliveryJournal", "cannot write %1: %2")
                                             .arg(path, systemError(written < 0 ? errno : EIO)));
        from += written;
        left -= written;
    }
    if (durable == Durable::Now && ::fdatasync(fd) != 0)
        throw DeliveryJournal::Error(platform::bilingual("DeliveryJournal", "cannot make %1 durable: %2")
                                         .arg(path, systemError(errno)));
}

// A new or renamed name is durable only once its folder is.
void syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        throw DeliveryJournal::Error(
            platform::bilingual("DeliveryJournal", "cannot make the folder %1 durable: %2")
                .arg(folder, systemError(error)));
    }
    ::close(fd);
}

// Opens path only as the journal's own file: never through a symbolic link (which could lead to
// another database's journal), only a regular file of the running user that nobody else can write.
// One that others could read becomes private.
int openTrusted(const QString& path, int flags)
{
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (errno == ELOOP)
            throw DeliveryJournal::Error(
                platform::bilingual("DeliveryJournal", "cannot open %1: it is a symbolic link").arg(path));
        throw DeliveryJournal::Error(
            platform::bilingual("DeliveryJournal", "cannot open %1: %2").arg(path, systemError(errno)));
    }
    const auto refuse = [&](const platform::Bilingual& why) {
        ::close(fd);
        throw DeliveryJournal::Error(
            platform::bilingual("DeliveryJournal", "cannot use %1: %2").arg(path, why));
    };
    struct stat info { };
    if (::fstat(fd, &info) != 0)
        refuse(systemError(errno));
    if (!S_ISREG(info.st_mode))
        refuse(platform::bilingual("DeliveryJournal", "it is not a regular file"));
    if (info.st_uid != ::geteuid())
        refuse(
            platform::bilingual("DeliveryJournal", "it belongs to another user (uid %1)").arg(info.st_uid));
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        refuse(platform::bilingual("DeliveryJournal", "other users can write it"));
    if ((info.st_mode & 0777) != 0600 && ::fchmod(fd, 0600) != 0) {
        const int error = errno;
        refuse(platform::bilingual("DeliveryJournal", "cannot make it private: %1").arg(systemError(error)));
    }
    return fd;
}

// The whole of an open file.
QByteArray readAll(int fd, const QString& path)
{
    QByteArray data;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw DeliveryJournal::Error(
                platform::bilingual("DeliveryJournal", "cannot read %1: %2").arg(path, systemError(errno)));
        if (got == 0)
            return data;
        data.append(buffer, got);
    }
}

// Letters are told apart by their Message-ID; a letter's identity fields are compared as written.
bool sameReminderOf(const DeliveryJournal::Letter& a, const DeliveryJournal::Letter& b)
{
    return a.host == b.host && a.port == b.port && a.database == b.database && a.codigo == b.codigo
        && a.produto == b.produto && a.encerrado == b.encerrado;
}

} // namespace

bool DeliveryJournal::Letter::sameLetter(const Letter& other) const
{
    return sameReminderOf(*this, other) && para == other.para;
}

bool DeliveryJournal::Letter::sameReminder(const Letter& other) const
{
    return sameReminderOf(*this, other);
}

DeliveryJournal::~DeliveryJournal()
{
    close();
}

QString DeliveryJournal::fileName(const QString& host, int port, const QString& database)
{
    // Only characters that are safe in any file name; the rest percent-encoded, so that two databases
    // never share a file.
    const auto safe = [](const QString& text) {
        return QString::fromLatin1(text.toUtf8().toPercentEncoding(QByteArray(), QByteArrayLiteral("~")));
    };
    return QStringLiteral("journal-%1-%2-%3.jsonl").arg(safe(host), QString::number(port), safe(database));
}

DeliveryJournal::Contents DeliveryJournal::read(const QString& path, const std::optional<Identity>& identity)
{
    Contents contents;
    struct stat info { };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 && errno == ENOENT)
        return contents;
    const int fd = openTrusted(path, O_RDONLY);
    QByteArray data;
    try {
        data = readAll(fd, path);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    contents.endsTorn = !data.isEmpty() && !data.endsWith('\n');
    const QList<QByteArray> lines = data.split('\n');
    // Where each Message-ID's entry is in contents.entries.
    QHash<QByteArray, qsizetype> where;
    // The Message-IDs of letters of another database.
    QSet<QByteArray> foreign;
    const auto setAside = [&contents](const QByteArray& line, bool unreadable) {
        contents.setAside.append(line);
        if (unreadable)
            ++contents.skippedLines;
        else
            ++contents.foreignLines;
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray& line = lines.at(i);
        if (line.isEmpty())
            continue;
        QJsonParseError parseError {};
        const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
        const QJsonObject object = document.object();
        const std::optional<State> state = stateOf(object.value(QStringLiteral("event")).toString());
        const QByteArray id = object.value(QStringLiteral("id")).toString().toLatin1();
        const QDateTime at
            = QDateTime::fromString(object.value(QStringLiteral("at")).toString(), Qt::ISODateWithMs);
        if (parseError.error != QJsonParseError::NoError || !document.isObject() || !state || id.isEmpty()
            || !at.isValid()) {
            setAside(line, true);
            continue;
        }
        const auto known = where.constFind(id);
        Entry* entry = known == where.constEnd() ? nullptr : &contents.entries[*known];
        if (*state == State::Sending) {
            Letter letter;
            letter.messageId = id;
            letter.host = object.value(QStringLiteral("host")).toString();
            letter.port = object.value(QStringLiteral("port")).toInt();
            letter.database = object.value(QStringLiteral("database")).toString();
            letter.codigo = object.value(QStringLiteral("cliente")).toInt();
            letter.produto = object.value(QStringLiteral("produto")).toString();
            letter.encerrado
                = QDate::fromString(object.value(QStringLiteral("encerrado")).toString(), Qt::ISODate);
            letter.para = object.value(QStringLiteral("para")).toString();
            letter.usuario = object.value(QStringLiteral("usuario")).toInt();
            letter.historico = object.value(QStringLiteral("historico")).toInt();
            letter.empresa = object.value(QStringLiteral("empresa")).toInt();
            // A letter of another database is never acted on here: recorded in this ERP, it would mark a
            // customer who got no letter.
            if (identity
                && (letter.host != identity->host || letter.port != identity->port
                    || letter.database != identity->database)) {
                foreign.insert(id);
                setAside(line, false);
                continue;
            }
            if (entry == nullptr) {
                where.insert(id, contents.entries.size());
                contents.entries.append(Entry {letter, State::Sending, at, QDateTime(), at});
            } else {
                // The same letter tried again after a crash or a failure.
                entry->letter = letter;
                entry->state = State::Sending;
                entry->deliveredAt = QDateTime();
                entry->lastEventAt = at;
            }
            continue;
        }
        if (foreign.contains(id)) {
            setAside(line, false);
            continue;
        }
        // An event of a letter whose first line was lost cannot be acted on.
        if (entry == nullptr) {
            setAside(line, true);
            continue;
        }
        entry->state = *state;
        entry->lastEventAt = at;
        if (*state == State::Delivered)
            entry->deliveredAt = at;
    }
    return contents;
}

QString DeliveryJournal::setAsidePath(const QString& journalPath)
{
    return journalPath + QStringLiteral(".unreadable");
}

bool DeliveryJournal::open(const QString& folder, const QString& host, int port, const QString& database,
    const QDateTime& nowUtc, const std::optional<Identity>& formerName)
{
    close();
    const Identity identity {host, port, database};
    const QString path = folder + QLatin1Char('/') + fileName(host, port, database);
    const QString lockPath = path + QStringLiteral(".lock");

    const bool lockExisted = QFileInfo::exists(lockPath);
    const int lockFd = openTrusted(lockPath, O_RDWR | O_CREAT);
    if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(lockFd);
        if (error == EWOULDBLOCK)
            return false;
        throw Error(
            platform::bilingual("DeliveryJournal", "cannot lock %1: %2").arg(lockPath, systemError(error)));
    }
    m_lockFd = lockFd;
    m_path = path;
    try {
        if (!lockExisted)
            syncFolder(folder);

        Contents contents = read(path, identity);
        // The journal an earlier version kept under the name the settings gave the server: its letters
        // are this database's, and move into this journal.
        QString formerPath;
        if (formerName) {
            const QString former = folder + QLatin1Char('/')
                + fileName(formerName->host, formerName->port, formerName->database);
            if (former != path && QFileInfo::exists(former))
                formerPath = former;
        }
        if (!formerPath.isEmpty()) {
            const Contents earlier = read(formerPath, *formerName);
            QSet<QByteArray> ids;
            for (const Entry& entry : std::as_const(contents.entries))
                ids.insert(entry.letter.messageId);
            for (Entry entry : earlier.entries) {
                if (ids.contains(entry.letter.messageId))
                    continue;
                entry.letter.host = host;
                entry.letter.port = port;
                entry.letter.database = database;
                contents.entries.append(entry);
                ++m_movedFromFormer;
            }
            contents.setAside += earlier.setAside;
            contents.skippedLines += earlier.skippedLines;
            contents.foreignLines += earlier.foreignLines;
        }
        m_unreadableLines = contents.skippedLines;
        m_foreignLines = contents.foreignLines;
        if (!contents.setAside.isEmpty()) {
            // Kept, byte for byte, before the rewrite below drops them from the journal.
            const QString sidePath = setAsidePath(path);
            const bool existed = QFileInfo::exists(sidePath);
            QByteArray text;
            for (const QByteArray& line : std::as_const(contents.setAside))
                text += line + '\n';
            const int fd = openTrusted(sidePath, O_WRONLY | O_CREAT | O_APPEND);
            try {
                writeAll(fd, text, sidePath);
            } catch (...) {
                ::close(fd);
                throw;
            }
            ::close(fd);
            if (!existed)
                syncFolder(folder);
        }

        const QDateTime keepSince = nowUtc.addDays(-keepDays);
        QList<Entry> kept;
        for (const Entry& entry : contents.entries) {
            if (entry.state == State::Delivered || entry.lastEventAt >= keepSince)
                kept.append(entry);
        }
        const bool exists = QFileInfo::exists(path);
        if (!exists || kept.size() != contents.entries.size() || !contents.setAside.isEmpty()
            || contents.endsTorn || !formerPath.isEmpty()) {
            // Rewritten whole and renamed over the old file: a crash leaves one or the other.
            QByteArray text;
            for (const Entry& entry : std::as_const(kept)) {
                text += sendingLine(entry.letter, entry.sendingAt);
                if (entry.deliveredAt.isValid())
                    text += eventLine(State::Delivered, entry.letter.messageId, entry.deliveredAt);
                if (entry.state == State::Recorded || entry.state == State::Failed)
                    text += eventLine(entry.state, entry.letter.messageId, entry.lastEventAt);
            }
            const QString temporary = path + QStringLiteral(".new");
            // Whatever an earlier crash, or someone else, left in its place is not written through.
            if (::unlink(QFile::encodeName(temporary).constData()) != 0 && errno != ENOENT)
                throw Error(platform::bilingual("DeliveryJournal", "cannot remove %1: %2")
                                .arg(temporary, systemError(errno)));
            const int fd = openTrusted(temporary, O_WRONLY | O_CREAT | O_EXCL);
            try {
                writeAll(fd, text, temporary);
            } catch (...) {
                ::close(fd);
                throw;
            }
            ::close(fd);
            if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0)
                throw Error(platform::bilingual("DeliveryJournal", "cannot replace %1: %2")
                                .arg(path, systemError(errno)));
            syncFolder(folder);
        }
        if (!formerPath.isEmpty()) {
            // Only once its letters are durable here.
            ::unlink(QFile::encodeName(formerPath).constData());
            ::unlink(QFile::encodeName(formerPath + QStringLiteral(".lock")).constData());
            syncFolder(folder);
        }
        m_fd = openTrusted(path, O_WRONLY | O_APPEND);
        m_entries = kept;
        m_index.clear();
        m_unsettled.clear();
        for (qsizetype i = 0; i < m_entries.size(); ++i) {
            m_index.insert(m_entries.at(i).letter.messageId, i);
            settle(i);
        }
    } catch (...) {
        close();
        throw;
    }
    return true;
}

void DeliveryJournal::close() noexcept
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (m_lockFd >= 0)
        ::close(m_lockFd); // gives the flock back
    m_lockFd = -1;
    m_entries.clear();
    m_index.clear();
    m_unsettled.clear();
    m_unreadableLines = 0;
    m_foreignLines = 0;
    m_movedFromFormer = 0;
}

QList<DeliveryJournal::Entry> DeliveryJournal::deliveredNotRecorded() const
{
    QList<Entry> result;
    for (const Entry& entry : m_entries) {
        if (entry.state == State::Delivered)
            result.append(entry);
    }
    return result;
}

bool DeliveryJournal::deliveredEarlier(const Letter& letter) const
{
    for (const qsizetype index : m_unsettled) {
        const Entry& entry = m_entries.at(index);
        if (entry.state == State::Delivered && entry.letter.sameReminder(letter))
            return true;
    }
    return false;
}

QByteArray DeliveryJournal::earlierMessageId(const Letter& letter) const
{
    QByteArray id;
    for (const qsizetype index : m_unsettled) {
        const Entry& entry = m_entries.at(index);
        if ((entry.state == State::Sending || entry.state == State::Failed)
            && entry.letter.sameLetter(letter))
            id = entry.letter.messageId;
    }
    return id;
}

void DeliveryJournal::sending(const Letter& letter)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Written before the first SMTP byte, synced with the delivery: a killed process leaves it in the
    // system's cache, and only a power cut before the server's answer could lose it, and with it
    // nothing but the Message-ID a repeat would carry.
    append(sendingLine(letter, now), Durable::WithTheNextSync);
    if (const qsizetype index = find(letter.messageId); index >= 0) {
        Entry& entry = m_entries[index];
        entry.letter = letter;
        entry.state = State::Sending;
        entry.deliveredAt = QDateTime();
        entry.lastEventAt = now;
        settle(index);
    } else {
        m_index.insert(letter.messageId, m_entries.size());
        m_entries.append(Entry {letter, State::Sending, now, QDateTime(), now});
        settle(m_entries.size() - 1);
    }
}

void DeliveryJournal::delivered(const QByteArray& messageId)
{
    event(State::Delivered, messageId);
}

void DeliveryJournal::recorded(const QByteArray& messageId)
{
    event(State::Recorded, messageId);
}

void DeliveryJournal::failed(const QByteArray& messageId)
{
    event(State::Failed, messageId);
}

void DeliveryJournal::event(State state, const QByteArray& messageId)
{
    const qsizetype index = find(messageId);
    if (index < 0)
        throw Error(platform::bilingual("DeliveryJournal", "the journal %1 holds no letter %2")
                        .arg(m_path, QString::fromLatin1(messageId)));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Only the delivery must be on disk before the program goes on. A lost "recorded" leaves the
    // letter delivered, and its recording by the next run finds the agenda row and writes no second
    // one; a lost "failed" leaves it at sending, and it goes again as a failed letter would.
    append(eventLine(state, messageId, now),
        state == State::Delivered ? Durable::Now : Durable::WithTheNextSync);
    Entry& entry = m_entries[index];
    entry.state = state;
    entry.lastEventAt = now;
    if (state == State::Delivered)
        entry.deliveredAt = now;
    settle(index);
}

void DeliveryJournal::settle(qsizetype index)
{
    if (m_entries.at(index).state == State::Recorded)
        m_unsettled.erase(index);
    else
        m_unsettled.insert(index);
}

void DeliveryJournal::append(const QByteArray& line, Durable durable)
{
    if (m_fd < 0)
        throw Error(platform::bilingual("DeliveryJournal", "the delivery journal is not open"));
    writeAll(m_fd, line, m_path, durable);
}

qsizetype DeliveryJournal::find(const QByteArray& messageId) const
{
    // Every event looks its letter up: a scan would make a run's cost grow with the square of its letters.
    return m_index.value(messageId, -1);
}
