#include "app/Preview.h"

#include "app/DueLetters.h"
#include "app/Remetron.h"
#include "app/Report.h"
#include "app/Settings.h"
#include "core/Clock.h"
#include "core/Exception.h"
#include "core/StateFolder.h"
#include "letter/uEMail.h"
#include "run/RunWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTextStream>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Lower-case ASCII words of a text, joined by "-": accents dropped ("São João" gives "sao-joao"), at
// most `limit` characters, cut between words where it can.
QString slug(const QString& text, qsizetype limit)
{
    QString words;
    for (const QChar character : text.normalized(QString::NormalizationForm_KD)) {
        if (character.category() == QChar::Mark_NonSpacing)
            continue;
        const QChar lower = character.toLower();
        if ((lower >= QLatin1Char('a') && lower <= QLatin1Char('z'))
            || (lower >= QLatin1Char('0') && lower <= QLatin1Char('9')))
            words += lower;
        else if (!words.isEmpty() && !words.endsWith(QLatin1Char('-')))
            words += QLatin1Char('-');
    }
    while (words.endsWith(QLatin1Char('-')))
        words.chop(1);
    if (words.size() > limit) {
        words.truncate(limit);
        const qsizetype lastBreak = words.lastIndexOf(QLatin1Char('-'));
        if (lastBreak > limit / 2)
            words.truncate(lastBreak);
        while (words.endsWith(QLatin1Char('-')))
            words.chop(1);
    }
    return words;
}

QString customerText(const ReminderRun::Cliente& cliente)
{
    return QCoreApplication::translate("Preview", "customer %1 (%2) <%3>, %4")
        .arg(QString::number(cliente.codigo), cliente.razao, cliente.email, cliente.produto);
}

// The folder the letters go to, made private to the user; empty, with the reason in *problem, when it
// cannot be made or holds files already.
QString letterFolder(const QString& asked, QString* problem)
{
    QString folder = asked;
    if (folder.isEmpty()) {
        const QString state = platform::makeStateFolder(problem);
        if (state.isEmpty())
            return QString();
        const QString base = state + QStringLiteral("/preview-")
            + platform::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        folder = base;
        for (int n = 2; QFileInfo::exists(folder); ++n)
            folder = base + QStringLiteral("-%1").arg(n);
    }
    folder = QDir(folder).absolutePath();
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir()) {
        *problem = QCoreApplication::translate("Preview", "%1 is not a folder").arg(folder);
        return QString();
    }
    if (info.exists()
        && !QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        *problem = QCoreApplication::translate(
            "Preview", "the folder %1 holds files already: name a new or empty folder")
                       .arg(folder);
        return QString();
    }
    if (!QDir().mkpath(folder)
        || !QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        *problem = QCoreApplication::translate("Preview", "the folder %1 cannot be made").arg(folder);
        return QString();
    }
    return folder;
}

// A new file, readable by the user alone.
bool writeLetter(const QString& path, const QByteArray& message, QString* problem)
{
    const auto fail = [&](int error) {
        *problem = QCoreApplication::translate("Preview", "%1 cannot be written: %2")
                       .arg(path, platform::systemErrorText(error).reader());
        return false;
    };
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(errno);
    qsizetype written = 0;
    while (written < message.size()) {
        const ssize_t n
            = ::write(fd, message.constData() + written, static_cast<size_t>(message.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            return fail(error);
        }
        written += n;
    }
    if (::close(fd) != 0)
        return fail(errno);
    return true;
}

} // namespace

namespace Preview {

QString fileName(const ReminderRun::Cliente& cliente)
{
    QStringList parts {QString::number(cliente.codigo)};
    for (const QString& part : {slug(cliente.razao, 40), slug(cliente.produto, 40)}) {
        if (!part.isEmpty())
            parts << part;
    }
    return parts.join(QLatin1Char('-')) + QStringLiteral(".eml");
}

int run(QTextStream& out, const QString& asked)
{
    Report report(out);
    report.heading(QCoreApplication::translate("Preview",
        "Remetron %1: the letters a run would send now, written as files; nothing is sent or recorded.")
            .arg(QStringLiteral(REMETRON_VERSION)));
    const auto failed = [&report](const QString& reason) {
        report.failed(reason);
        report.heading(QCoreApplication::translate("Preview", "No preview: %1").arg(reason));
        return 1;
    };
    // The window a run reads its fields from, created and never shown: ERP.INI loaded as a run's is, and
    // nothing saved, since it is never closed.
    TForm_Remetron window;
    const RunWindow& fields = window.fieldsForTheRun();
    QString problem;
    const std::optional<DueLetters> found = DueLetters::read(fields, &problem);
    if (!found)
        return failed(problem);
    const DueLetters& due = *found;
    const QString folder = letterFolder(asked, &problem);
    if (folder.isEmpty())
        return failed(problem);

    report.heading(QCoreApplication::translate("Preview", "Letters: %1").arg(folder));
    if (platform::currentDate().dayOfWeek() == Qt::Sunday)
        report.note(QCoreApplication::translate(
            "Preview", "today is a Sunday: a run started today sends none of these letters"));
    int written = 0;
    QSet<QString> names;
    for (const ReminderRun::Cliente& cliente : std::as_const(due.letters)) {
        // The same code as a run's: the letter written on a fresh mail form, the message assembled by
        // its mail component.
        Tform_email form;
        QByteArray message;
        try {
            ReminderRun::prepararCarta(form, fields, cliente, due.fantasia, QString());
            message = form.previa();
        } catch (const std::exception& error) {
            report.failed(QCoreApplication::translate("Preview", "%1: a run fails this letter too: %2")
                    .arg(customerText(cliente), platform::messageOf(error)));
            continue;
        }
        QString name = fileName(cliente);
        for (int n = 2; names.contains(name); ++n)
            name = fileName(cliente).chopped(4) + QStringLiteral("-%1.eml").arg(n);
        names.insert(name);
        if (!writeLetter(folder + QLatin1Char('/') + name, message, &problem))
            return failed(problem);
        ++written;
        report.ok(QStringLiteral("%1  %2").arg(name, customerText(cliente)));
    }
    if (due.withoutDate > 0)
        report.note(QCoreApplication::translate(
            "Preview", "%1 more row(s) without a closing date: a run sends them no letter")
                .arg(due.withoutDate));
    for (const ReminderRun::Cliente& cliente : std::as_const(due.deliveredEarlier))
        report.note(QCoreApplication::translate("Preview",
            "%1: delivered by an earlier run and not recorded yet; a run records it and sends no letter")
                .arg(customerText(cliente)));
    if (report.problems() > 0) {
        report.heading(QCoreApplication::translate("Preview",
            "%1 letter(s) written to %2; %3 letter(s) could not be written, and a run would fail them too.")
                .arg(QString::number(written), folder, QString::number(report.problems())));
        return 1;
    }
    report.heading(
        QCoreApplication::translate("Preview", "%1 letter(s) written to %2; open them in a mail reader.")
            .arg(QString::number(written), folder));
    return 0;
}

} // namespace Preview
