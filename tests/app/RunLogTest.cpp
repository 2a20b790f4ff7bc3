// The run log's handler and file: the line format, the copy on standard error, the file's privacy and
// its bounded size, and the secrets it never shows.
#include "run/RunLog.h"

#include "FileContents.h"
#include "RowName.h"
#include "TempDir.h"
#include "app/ProgramLog.h"
#include "app/RunLogFile.h"
#include "app/RunLogHandler.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <memory>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

mode_t modeOf(const QString& path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    return status.st_mode & 07777;
}

// A pipe that stands in for standard error, read back after the handler wrote to it.
class ErrorPipe {
public:
    ErrorPipe()
    {
        if (::pipe2(m_fds, O_NONBLOCK | O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
    }
    ~ErrorPipe()
    {
        ::close(m_fds[0]);
        ::close(m_fds[1]);
    }
    ErrorPipe(const ErrorPipe&) = delete;
    ErrorPipe& operator=(const ErrorPipe&) = delete;

    int writeEnd() const { return m_fds[1]; }
    QByteArray read() const
    {
        QByteArray data;
        char buffer[4096];
        for (ssize_t n; (n = ::read(m_fds[0], buffer, sizeof buffer)) > 0;)
            data.append(buffer, n);
        return data;
    }

private:
    int m_fds[2] {-1, -1};
};

const QRegularExpression recordPattern(QStringLiteral(
    R"(^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d) \[(\d+)\] (debug|info|warning|critical|fatal) ([\w.]+): (.*)$)"));

struct FormatRow {
    const char* name;
    QtMsgType type;
    const char* category;
    QString message;
    QString level;
    QString shownCategory;
    QString shownMessage;
    friend void PrintTo(const FormatRow& row, std::ostream* out) { printRowName(row, out); }
};

class LineFormat : public testing::TestWithParam<FormatRow> { };

// One record is one line, whatever the message holds: a customer's name with a line break cannot forge
// a record of its own.
TEST_P(LineFormat, IsOneLineWithTimeZoneProcessLevelAndCategory)
{
    const FormatRow& row = GetParam();
    const QDateTime moment(QDate(2026, 12, 9), QTime(13, 5, 7, 89), QTimeZone::utc());
    const QString line
        = QString::fromUtf8(RunLogHandler::formatLine(row.type, row.category, row.message, moment, 4711));
    const QRegularExpressionMatch match = recordPattern.match(line);
    ASSERT_TRUE(match.hasMatch()) << line.toStdString();
    EXPECT_FALSE(line.contains(QLatin1Char('\n')) || line.contains(QLatin1Char('\r')));
    // The local time with its offset: read back, it is the same moment.
    EXPECT_EQ(QDateTime::fromString(match.captured(1), Qt::ISODateWithMs), moment) << line.toStdString();
    EXPECT_EQ(match.captured(2), QStringLiteral("4711"));
    EXPECT_EQ(match.captured(3), row.level);
    EXPECT_EQ(match.captured(4), row.shownCategory);
    EXPECT_EQ(match.captured(5), row.shownMessage);
}

INSTANTIATE_TEST_SUITE_P(Rows, LineFormat,
    testing::Values(FormatRow {"info", QtInfoMsg, "remetron.run",
                        QStringLiteral("Letter to 10 ALFA: delivered"), QStringLiteral("info"),
                        QStringLiteral("remetron.run"), QStringLiteral("Letter to 10 ALFA: delivered")},
        FormatRow {"warningOfQt", QtWarningMsg, "qt.network.ssl", QStringLiteral("No functional TLS backend"),
            QStringLiteral("warning"), QStringLiteral("qt.network.ssl"),
            QStringLiteral("No functional TLS backend")},
        FormatRow {"criticalWithoutCategory", QtCriticalMsg, nullptr, QStringLiteral("x"),
            QStringLiteral("critical"), QStringLiteral("default"), QStringLiteral("x")},
        FormatRow {"lineBreaksEscaped", QtInfoMsg, "remetron.app",
            QStringLiteral("Erro: gone\r\rsql: select\r\nfrom x\nend"), QStringLiteral("info"),
            QStringLiteral("remetron.app"), QStringLiteral("Erro: gone\\r\\rsql: select\\r\\nfrom x\\nend")},
        FormatRow {"controlsAndBackslash", QtInfoMsg, "remetron.run",
            QStringLiteral("a\tb\x1b[2Jc\\d\u2028e"), QStringLiteral("info"), QStringLiteral("remetron.run"),
            QStringLiteral("a\\tb\\u001b[2Jc\\\\d\\u2028e")},
        FormatRow {"accentsKept", QtInfoMsg, "remetron.run", QStringLiteral("Refrigeração Açaí"),
            QStringLiteral("info"), QStringLiteral("remetron.run"), QStringLiteral("Refrigeração Açaí")}),
    RowName());

class RunLog : public testing::Test {
protected:
    TempDir folder;
    QString path = folder.file(QStringLiteral("run.log"));
    ErrorPipe error;
};

// What the program's categories say goes to the file and, line for line the same, to standard error;
// the file is the user's alone, and a later start appends to it.
TEST_F(RunLog, WritesEachLineToThePrivateFileAndToStandardError)
{
    {
        const RunLogHandler handler(std::make_unique<RunLogFile>(path), error.writeEnd());
        qCInfo(lcApp) << "first start";
        qCInfo(lcRun) << "a line of the run";
        qCWarning(lcRun) << "a warning";
    }
    EXPECT_EQ(modeOf(path), 0600u);
    {
        const RunLogHandler handler(std::make_unique<RunLogFile>(path), error.writeEnd());
        qCInfo(lcApp) << "second start";
    }
    const QByteArray written = fileContents(path);
    EXPECT_EQ(error.read(), written);
    const QList<QByteArray> lines = written.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 4) << written.toStdString();
    const char* const expected[] = {"info remetron.app: first start", "info remetron.run: a line of the run",
        "warning remetron.run: a warning", "info remetron.app: second start"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(recordPattern.match(QString::fromUtf8(lines[i])).hasMatch()) << lines[i].toStdString();
        EXPECT_TRUE(lines[i].endsWith(expected[i])) << lines[i].toStdString();
    }
}

// A log made readable by someone else (by hand, or by an older copy) is made private again.
TEST_F(RunLog, MakesAnExistingFilePrivate)
{
    ASSERT_NO_FATAL_FAILURE(writeFileContents(path, "old line\n"));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    {
        const RunLogHandler handler(std::make_unique<RunLogFile>(path), error.writeEnd());
        qCInfo(lcApp) << "new line";
    }
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_TRUE(fileContents(path).startsWith("old line\n"));
}

// Past its limit the file moves to .1 (and .1 to .2): the newest lines are in the file, the older ones
// in order behind it, and no more than the files kept exist.
TEST_F(RunLog, RotatesAtItsLimitAndKeepsABoundedNumberOfFiles)
{
    constexpr qint64 limit = 300;
    {
        RunLogFile file(path, limit, 2);
        for (int i = 0; i < 100; ++i)
            ASSERT_TRUE(
                file.append(QByteArray("line number ") + QByteArray::number(i).rightJustified(3, '0')))
                << file.error().toStdString();
    }
    const QStringList names = QDir(folder.path()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(names,
        QStringList({QStringLiteral("run.log"), QStringLiteral("run.log.1"), QStringLiteral("run.log.2")}));
    QByteArray all;
    for (const char* name : {"run.log.2", "run.log.1", "run.log"}) {
        const QString file = folder.file(QString::fromLatin1(name));
        EXPECT_LE(QFileInfo(file).size(), limit) << name;
        EXPECT_EQ(modeOf(file), 0600u) << name;
        all += fileContents(file);
    }
    const QList<QByteArray> lines = all.trimmed().split('\n');
    ASSERT_GT(lines.size(), 20);
    EXPECT_EQ(lines.last(), "line number 099");
    // Contiguous: nothing lost between the files kept.
    const int first = lines.first().mid(12).toInt();
    for (int i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].mid(12).toInt(), first + i);
}

// Another copy rotated the file under this one: its next line goes to the new file, not the renamed one.
TEST_F(RunLog, FollowsARotationByAnotherCopy)
{
    RunLogFile mine(path, 1000, 3);
    ASSERT_TRUE(mine.append("before"));
    ASSERT_EQ(::rename(QFile::encodeName(path).constData(),
                  QFile::encodeName(path + QStringLiteral(".1")).constData()),
        0);
    ASSERT_TRUE(mine.append("after"));
    EXPECT_EQ(fileContents(path), "after\n");
    EXPECT_EQ(fileContents(path + QStringLiteral(".1")), "before\n");
}

// A log file that cannot be written costs the file, not the lines: standard error still gets them,
// and says once why the file has none.
TEST_F(RunLog, WithoutAWritableFileStandardErrorStillGetsEveryLine)
{
    const QString unreachable = folder.file(QStringLiteral("missing/run.log"));
    {
        const RunLogHandler handler(std::make_unique<RunLogFile>(unreachable), error.writeEnd());
        qCInfo(lcApp) << "one";
        qCInfo(lcApp) << "two";
    }
    const QByteArray copy = error.read();
    EXPECT_TRUE(copy.contains("remetron.app: one\n")) << copy.toStdString();
    EXPECT_TRUE(copy.contains("remetron.app: two\n")) << copy.toStdString();
    EXPECT_EQ(copy.count("The run log cannot be written"), 1) << copy.toStdString();
    EXPECT_FALSE(QFile::exists(unreachable));
}

} // namespace
