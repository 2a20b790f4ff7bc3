#include "run/DeliveryJournal.h"

#include "core/Translation.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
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
    QJsonObject object {{QStringLiteral("event"), stateName(State::Sending)},
        {QStringLiteral("at"), timeText(at)}, {QStringLiteral("id"), QString::fromLatin1(letter.messageId)},
        {QStringLiteral("host"), letter.host}, {QStringLiteral("port"), letter.port},
        {QStringLiteral("database"), letter.database}, {QStringLiteral("cliente"), letter.codigo},
        {QStringLiteral("produto"), letter.produto},
        {QStringLiteral("encerrado"), letter.encerrado.toString(Qt::ISODate)},
        {QStringLiteral("para"), letter.para}, {QStringLiteral("usuario"), letter.usuario},
        {QStringLiteral("historico"), letter.historico}, {QStringLiteral("empresa"), letter.empresa}};
    if (!letter.erp.isEmpty())
        object.insert(QStringLiteral("erp"), letter.erp);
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
    struct stat info {};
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

// The same ERP: by its identity where the letters carry one, else by the server's and database's names.
bool sameErp(const DeliveryJournal::Letter& a, const DeliveryJournal::Letter& b)
{
    if (!a.erp.isEmpty() || !b.erp.isEmpty())
        return a.erp == b.erp;
    return a.host == b.host && a.port == b.port && a.database == b.database;
}

// Letters are told apart by their Message-ID; a letter's identity fields are compared as written.
bool sameReminderOf(const DeliveryJournal::Letter& a, const DeliveryJournal::Letter& b)
{
    return sameErp(a, b) && a.codigo == b.codigo && a.produto == b.produto && a.encerrado == b.encerrado;
}

// The journal's text: each entry's events, as they would have been appended.
QByteArray journalText(const QList<DeliveryJournal::Entry>& entries)
{
    QByteArray text;
    for (const DeliveryJournal::Entry& entry : entries) {
        text += sendingLine(entry.letter, entry.sendingAt);
        if (entry.deliveredAt.isValid())
            text += eventLine(State::Delivered, entry.letter.messageId, entry.deliveredAt);
        if (entry.state == State::Recorded || entry.state == State::Failed)
            text += eventLine(entry.state, entry.letter.messageId, entry.lastEventAt);
    }
    return text;
}

// What a journal keeps: every letter delivered and not recorded, and the rest for keepDays after its
// last event.
QList<DeliveryJournal::Entry> kept(const QList<DeliveryJournal::Entry>& entries, const QDateTime& nowUtc)
{
    const QDateTime keepSince = nowUtc.addDays(-DeliveryJournal::keepDays);
    QList<DeliveryJournal::Entry> result;
    for (const DeliveryJournal::Entry& entry : entries) {
        if (entry.state == State::Delivered || entry.lastEventAt >= keepSince)
            result.append(entry);
    }
    return result;
}

void unlinkFile(const QString& path)
{
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        throw DeliveryJournal::Error(
            platform::bilingual("DeliveryJournal", "cannot remove %1: %2").arg(path, systemError(errno)));
}

} // namespace

bool DeliveryJournal::Identity::holds(const Letter& letter) const
{
    if (!erp.isEmpty())
        return letter.erp == erp;
    return letter.erp.isEmpty() && letter.host == host && letter.port == port && letter.database == database;
}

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

namespace {

// Only characters that are safe in any file name; the rest percent-encoded, so that two databases never
// share a file.
QString safeName(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toPercentEncoding(QByteArray(), QByteArrayLiteral("~")));
}

} // namespace

QString DeliveryJournal::fileName(const QString& host, int port, const QString& database)
{
    return QStringLiteral("journal-%1-%2-%3.jsonl")
        .arg(safeName(host), QString::number(port), safeName(database));
}

QString DeliveryJournal::fileName(const Identity& identity)
{
    if (!identity.erp.isEmpty())
        return QStringLiteral("journal-erp-%1.jsonl").arg(safeName(identity.erp));
    return fileName(identity.host, identity.port, identity.database);
}

DeliveryJournal::Contents DeliveryJournal::read(const QString& path, const std::optional<Identity>& identity)
{
    Contents contents;
    struct stat info {};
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
            letter.erp = object.value(QStringLiteral("erp")).toString();
            // A letter of another database is never acted on here: recorded in this ERP, it would mark a
            // customer who got no letter.
            if (identity && !identity->holds(letter)) {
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

bool DeliveryJournal::open(const QString& folder, const Identity& identity, const QDateTime& nowUtc,
    const QList<Identity>& formerNames, const Claim& claim)
{
    close();
    const QString path = folder + QLatin1Char('/') + fileName(identity);
    if (!lock(folder, path))
        return false;
    try {
        Contents contents = read(path, identity);
        const QList<Former> formers = takeFromFormer(folder, path, identity, formerNames, claim, contents);
        m_unreadableLines = contents.skippedLines;
        m_foreignLines = contents.foreignLines;
        setAside(folder, path, contents);
        const QList<Entry> entries = kept(contents.entries, nowUtc);
        if (!QFileInfo::exists(path) || entries.size() != contents.entries.size()
            || !contents.setAside.isEmpty() || contents.endsTorn || m_movedFromFormer > 0)
            rewrite(folder, path, entries);
        // Only once the letters taken are durable here.
        settleFormer(folder, formers, nowUtc);
        m_fd = openTrusted(path, O_WRONLY | O_APPEND);
        index(entries);
    } catch (...) {
        close();
        throw;
    }
    return true;
}

bool DeliveryJournal::lock(const QString& folder, const QString& path)
{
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
    if (!lockExisted) {
        try {
            syncFolder(folder);
        } catch (...) {
            close();
            throw;
        }
    }
    return true;
}

QList<DeliveryJournal::Former> DeliveryJournal::takeFromFormer(const QString& folder, const QString& path,
    const Identity& identity, const QList<Identity>& formerNames, const Claim& claim, Contents& contents)
{
    QSet<QByteArray> ids;
    for (const Entry& entry : std::as_const(contents.entries))
        ids.insert(entry.letter.messageId);
    QList<Former> formers;
    for (const Identity& formerName : formerNames) {
        const QString formerPath = folder + QLatin1Char('/') + fileName(formerName);
        if (formerPath == path || !QFileInfo::exists(formerPath)
            || std::any_of(formers.cbegin(), formers.cend(),
                [&formerPath](const Former& other) { return other.path == formerPath; }))
            continue;
        const Contents earlier = read(formerPath, formerName);
        Former former {formerPath, formerName, {}};
        for (Entry entry : earlier.entries) {
            if (ids.contains(entry.letter.messageId))
                continue;
            // Two databases may have shared the former name: a letter still to be acted on moves only
            // to the database it was written for, and waits there for the other.
            if (entry.state != State::Recorded && claim && !claim(entry.letter)) {
                former.left.append(entry);
                continue;
            }
            entry.letter.erp = identity.erp;
            if (identity.erp.isEmpty()) {
                entry.letter.host = identity.host;
                entry.letter.port = identity.port;
                entry.letter.database = identity.database;
            }
            ids.insert(entry.letter.messageId);
            contents.entries.append(entry);
            ++m_movedFromFormer;
        }
        contents.setAside += earlier.setAside;
        contents.skippedLines += earlier.skippedLines;
        contents.foreignLines += earlier.foreignLines;
        formers.append(former);
    }
    return formers;
}

void DeliveryJournal::setAside(const QString& folder, const QString& path, const Contents& contents)
{
    if (contents.setAside.isEmpty())
        return;
    // Kept, byte for byte, before the rewrite drops them from the journal.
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

void DeliveryJournal::rewrite(const QString& folder, const QString& path, const QList<Entry>& entries)
{
    // Written whole and renamed over the old file: a crash leaves one or the other.
    const QString temporary = path + QStringLiteral(".new");
    // Whatever an earlier crash, or someone else, left in its place is not written through.
    unlinkFile(temporary);
    const int fd = openTrusted(temporary, O_WRONLY | O_CREAT | O_EXCL);
    try {
        writeAll(fd, journalText(entries), temporary);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0)
        throw Error(
            platform::bilingual("DeliveryJournal", "cannot replace %1: %2").arg(path, systemError(errno)));
    syncFolder(folder);
}

void DeliveryJournal::settleFormer(
    const QString& folder, const QList<Former>& formers, const QDateTime& nowUtc)
{
    for (const Former& former : formers) {
        const QList<Entry> left = kept(former.left, nowUtc);
        if (left.isEmpty()) {
            unlinkFile(former.path);
            unlinkFile(former.path + QStringLiteral(".lock"));
            syncFolder(folder);
        } else {
            // Its lines set aside are kept beside this journal already.
            rewrite(folder, former.path, left);
        }
    }
}

void DeliveryJournal::index(const QList<Entry>& entries)
{
    m_entries = entries;
    m_index.clear();
    m_unsettled.clear();
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        m_index.insert(m_entries.at(i).letter.messageId, i);
        settle(i);
    }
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
