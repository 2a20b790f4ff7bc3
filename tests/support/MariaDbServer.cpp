#include "MariaDbServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <signal.h>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef REMETRON_TEST_CACHE_DIR
#define REMETRON_TEST_CACHE_DIR ""
#endif

using namespace std::chrono_literals;

namespace {
constexpr auto installLimit = 180s;
constexpr auto readyLimit = 60s;
constexpr auto stopLimit = 30s;
constexpr auto pollInterval = 50ms;
constexpr int startAttempts = 3;

const QString rootPassword = QStringLiteral("root-secret");

// Runs once, when the data folder is initialised. FLUSH PRIVILEGES must come first: the bootstrap
// runs without grant tables otherwise.
QString initSql()
{
    return QStringLiteral("FLUSH PRIVILEGES;\n"
                          "ALTER USER 'root'@'localhost' IDENTIFIED VIA unix_socket OR mysql_native_password "
                          "USING PASSWORD('%1');\n"
                          "CREATE USER 'erp'@'127.0.0.1' IDENTIFIED BY 'secret';\n"
                          "CREATE USER 'erp'@'localhost' IDENTIFIED BY 'secret';\n"
                          "GRANT ALL PRIVILEGES ON `erp\\_%`.* TO 'erp'@'127.0.0.1';\n"
                          "GRANT ALL PRIVILEGES ON `erp\\_%`.* TO 'erp'@'localhost';\n")
        .arg(rootPassword);
}

// Small and fast: these servers hold a few rows and may lose them on a crash.
QStringList innodbArguments()
{
    return {QStringLiteral("--innodb-buffer-pool-size=16M"), QStringLiteral("--innodb-log-file-size=4M"),
        QStringLiteral("--innodb-flush-log-at-trx-commit=0"), QStringLiteral("--innodb-doublewrite=0"),
        QStringLiteral("--skip-log-bin")};
}

QString findProgram(const QString& name)
{
    const QStringList folders {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"),
        QStringLiteral("/usr/local/sbin"), QStringLiteral("/usr/local/bin")};
    QString path = QStandardPaths::findExecutable(name, folders);
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        throw std::runtime_error(
            "MariaDbServer: " + name.toStdString() + " not found (install mariadb-server)");
    return path;
}

bool runningAsRoot()
{
    return geteuid() == 0;
}

// Starts a program with its output in `logPath`. The child gets SIGTERM when this process ends, so
// that no server outlives a test binary that crashed or was killed.
pid_t spawn(const QStringList& arguments, const QString& logPath)
{
    std::vector<std::string> storage;
    for (const QString& argument : arguments)
        storage.push_back(QFile::encodeName(argument).toStdString());
    std::vector<char*> argv;
    for (std::string& argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    const int log
        = ::open(QFile::encodeName(logPath).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (log < 0 || devNull < 0)
        throw std::runtime_error("MariaDbServer: cannot open " + logPath.toStdString());
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(127);
        dup2(devNull, STDIN_FILENO);
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        execv(argv.front(), argv.data());
        _exit(127);
    }
    ::close(log);
    ::close(devNull);
    if (pid < 0)
        throw std::runtime_error("MariaDbServer: fork failed");
    return pid;
}

// The child's wait status once it has ended, or nothing when it still runs after `limit`.
std::optional<int> waitFor(pid_t pid, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno == ECHILD))
            return status;
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

quint16 freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("MariaDbServer: no free port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

QString readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString tail(const QString& text, int lines = 15)
{
    QStringList all = text.split(QLatin1Char('\n'));
    if (all.size() > lines)
        all = all.mid(all.size() - lines);
    return all.join(QLatin1Char('\n'));
}

QString cacheFolder()
{
    QString folder = QString::fromUtf8(REMETRON_TEST_CACHE_DIR);
    if (folder.isEmpty())
        folder = QDir::tempPath() + QStringLiteral("/remetron-test-cache");
    QDir().mkpath(folder);
    return folder;
}

// An initialised data folder, made once per build tree and copied by every server: a copy takes a
// fraction of what mariadb-install-db takes. Its name changes with the server binary and the setup.
QString templateDataFolder()
{
    const QString server = findProgram(QStringLiteral("mariadbd"));
    const QFileInfo binary(server);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(initSql().toUtf8());
    hash.addData(innodbArguments().join(QLatin1Char(' ')).toUtf8());
    hash.addData(QByteArray::number(binary.size()));
    hash.addData(QByteArray::number(binary.lastModified().toSecsSinceEpoch()));
    const QString folder = cacheFolder();
    const QString target
        = folder + QStringLiteral("/mariadb-") + QString::fromLatin1(hash.result().toHex().left(12));
    if (QFileInfo::exists(target + QStringLiteral("/mysql")))
        return target;

    // Test binaries may start in parallel: one initialises, the others wait for it.
    QLockFile lock(folder + QStringLiteral("/mariadb.lock"));
    lock.setStaleLockTime(std::chrono::duration_cast<std::chrono::milliseconds>(installLimit * 2));
    if (!lock.tryLock(std::chrono::duration_cast<std::chrono::milliseconds>(installLimit)))
        throw std::runtime_error("MariaDbServer: cannot lock " + folder.toStdString());
    if (QFileInfo::exists(target + QStringLiteral("/mysql")))
        return target;

    const QString work = target + QStringLiteral(".tmp");
    QDir(work).removeRecursively();
    QDir().mkpath(work);
    const QString initFile = work + QStringLiteral(".init.sql");
    {
        QFile file(initFile);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(initSql().toUtf8()) < 0)
            throw std::runtime_error("MariaDbServer: cannot write " + initFile.toStdString());
    }
    // A server that starts removes every #sql file in its temporary folder: with the shared /tmp it
    // would take the temporary tables of servers already running (another test's, or this setup's).
    const QString temporary = work + QStringLiteral(".tmp-files");
    QDir(temporary).removeRecursively();
    QDir().mkpath(temporary);
    QStringList arguments {findProgram(QStringLiteral("mariadb-install-db")), QStringLiteral("--no-defaults"),
        QStringLiteral("--datadir=") + work, QStringLiteral("--tmpdir=") + temporary,
        QStringLiteral("--auth-root-authentication-method=socket"), QStringLiteral("--skip-test-db"),
        QStringLiteral("--skip-name-resolve"), QStringLiteral("--extra-file=") + initFile};
    if (runningAsRoot())
        arguments.append(QStringLiteral("--user=root"));
    arguments += innodbArguments();
    const QString log = target + QStringLiteral(".install.log");
    const pid_t pid = spawn(arguments, log);
    const std::optional<int> status = waitFor(pid, installLimit);
    if (!status) {
        kill(pid, SIGKILL);
        waitFor(pid, 5s);
    }
    QFile::remove(initFile);
    QDir(temporary).removeRecursively();
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
        QDir(work).removeRecursively();
        throw std::runtime_error(
            "MariaDbServer: mariadb-install-db failed:\n" + tail(readText(log)).toStdString());
    }
    if (!QDir().rename(work, target))
        throw std::runtime_error("MariaDbServer: cannot rename " + work.toStdString());
    return target;
}
const QString ownerFile = QStringLiteral("/owner");

// The server's TLS certificate, made now on the real clock, for 127.0.0.1. Without one, MariaDB 11.4 and
// later make their own at every start: a new RSA key that costs seconds on a busy machine, at each
// restart of a fault test too. With one, Debian 12's server takes TLS as well, and the clients of
// both releases talk to it over TLS, as to a server of 11.4 or later.
void makeCertificate(const QString& folder)
{
    const QStringList arguments {findProgram(QStringLiteral("openssl")), QStringLiteral("req"),
        QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
        QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"), QStringLiteral("-days"),
        QStringLiteral("30"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
        QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost"),
        QStringLiteral("-keyout"), folder + QStringLiteral("/tls.key"), QStringLiteral("-out"),
        folder + QStringLiteral("/tls.pem")};
    const QString log = folder + QStringLiteral("/openssl.log");
    const pid_t pid = spawn(arguments, log);
    const std::optional<int> status = waitFor(pid, 30s);
    if (!status) {
        kill(pid, SIGKILL);
        waitFor(pid, 5s);
    }
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
        throw std::runtime_error("MariaDbServer: openssl failed:\n" + tail(readText(log)).toStdString());
}

// The test process that made a server folder, so that a later one can tell an abandoned folder.
void writeOwner(const QString& folder)
{
    QFile file(folder + ownerFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::number(getpid())) < 0)
        throw std::runtime_error("MariaDbServer: cannot write " + folder.toStdString() + "/owner");
}

// The folders of servers whose test process died without stopping them (a crash, an abort, a kill):
// their servers died with it, the data would stay behind.
void removeAbandonedFolders()
{
    const QDir temp(QDir::tempPath());
    const QStringList names
        = temp.entryList({QStringLiteral("remetron-mariadb-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        QFile file(temp.filePath(name) + ownerFile);
        if (!file.open(QIODevice::ReadOnly))
            continue; // still being set up, or not ours
        bool ok = false;
        const pid_t owner = static_cast<pid_t>(file.readAll().toLong(&ok));
        if (ok && owner > 0 && kill(owner, 0) != 0 && errno == ESRCH)
            QDir(temp.filePath(name)).removeRecursively();
    }
}
} // namespace

MariaDbServer::MariaDbServer(const QString& address, quint16 port)
    : m_address(address)
{
    prepare();
    try {
        start({}, port);
    } catch (...) {
        stop();
        throw;
    }
}

MariaDbServer::MariaDbServer(const QStringList& extraArguments)
{
    prepare();
    try {
        start(extraArguments);
    } catch (...) {
        stop();
        throw;
    }
}

void MariaDbServer::prepare()
{
    removeAbandonedFolders();
    const QString templateFolder = templateDataFolder();
    QByteArray folder = QFile::encodeName(QDir::tempPath() + QStringLiteral("/remetron-mariadb-XXXXXX"));
    if (mkdtemp(folder.data()) == nullptr)
        throw std::runtime_error("MariaDbServer: cannot create a temporary folder");
    m_folder = QFile::decodeName(folder);
    m_socketPath = m_folder + QStringLiteral("/sock");
    try {
        writeOwner(m_folder);
        makeCertificate(m_folder);
        std::filesystem::copy(templateFolder.toStdString(),
            QString(m_folder + QStringLiteral("/data")).toStdString(),
            std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
    } catch (...) {
        stop();
        throw;
    }
}

MariaDbServer::~MariaDbServer()
{
    stop();
}

MariaDbServer& MariaDbServer::shared()
{
    static std::unique_ptr<MariaDbServer> server;
    static std::string failure;
    if (server)
        return *server;
    if (!failure.empty())
        throw std::runtime_error(failure);
    try {
        server = std::make_unique<MariaDbServer>();
    } catch (const std::exception& error) {
        failure = error.what();
        throw;
    }
    return *server;
}

void MariaDbServer::start(const QStringList& extraArguments, quint16 port)
{
    m_extraArguments = extraArguments;
    // The port is free when picked but may be taken before the server binds it: try another.
    for (int attempt = 1;; ++attempt) {
        m_port = port != 0 ? port : freePort();
        // A private temporary folder: see templateDataFolder.
        QDir().mkpath(m_folder + QStringLiteral("/tmp"));
        QStringList arguments {findProgram(QStringLiteral("mariadbd")), QStringLiteral("--no-defaults"),
            QStringLiteral("--datadir=") + m_folder + QStringLiteral("/data"),
            QStringLiteral("--tmpdir=") + m_folder + QStringLiteral("/tmp"),
            QStringLiteral("--socket=") + m_socketPath, QStringLiteral("--port=") + QString::number(m_port),
            QStringLiteral("--bind-address=") + m_address,
            QStringLiteral("--pid-file=") + m_folder + QStringLiteral("/pid"),
            QStringLiteral("--log-error=") + m_folder + QStringLiteral("/error.log"),
            QStringLiteral("--ssl-cert=") + m_folder + QStringLiteral("/tls.pem"),
            QStringLiteral("--ssl-key=") + m_folder + QStringLiteral("/tls.key"),
            QStringLiteral("--skip-name-resolve")};
        if (runningAsRoot())
            arguments.append(QStringLiteral("--user=root"));
        arguments += innodbArguments();
        arguments += extraArguments;
        m_pid = spawn(arguments, m_folder + QStringLiteral("/out.log"));
        if (waitUntilReady())
            return;
        const QString log = errorLog();
        m_pid = -1;
        if (port == 0 && attempt < startAttempts && log.contains(QStringLiteral("already in use")))
            continue;
        throw std::runtime_error("MariaDbServer: the server did not start:\n" + tail(log).toStdString());
    }
}

bool MariaDbServer::waitUntilReady()
{
    const auto deadline = std::chrono::steady_clock::now() + readyLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid)
            return false; // died
        try {
            userSession().value(QStringLiteral("SELECT 1"));
            return true;
        } catch (const std::exception&) {
            std::this_thread::sleep_for(pollInterval);
        }
    }
    ::kill(m_pid, SIGKILL);
    waitFor(m_pid, 5s);
    return false;
}

void MariaDbServer::stop()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        if (!waitFor(m_pid, stopLimit)) {
            ::kill(m_pid, SIGKILL);
            waitFor(m_pid, 5s);
        }
        m_pid = -1;
    }
    if (!m_folder.isEmpty()) {
        QDir(m_folder).removeRecursively();
        m_folder.clear();
    }
}

void MariaDbServer::kill()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        waitFor(m_pid, 5s);
        m_pid = -1;
    }
}

void MariaDbServer::restart()
{
    kill();
    start(m_extraArguments, m_port);
}

void MariaDbServer::freeze()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGSTOP);
    // The stop takes effect as each thread next enters the kernel: a statement sent at once could
    // still be answered. Stopped is state "T" in /proc.
    const QString stat = QStringLiteral("/proc/%1/stat").arg(m_pid);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        const QString text = readText(stat);
        const qsizetype end = text.lastIndexOf(QLatin1Char(')'));
        if (end >= 0 && text.mid(end + 2, 1) == QLatin1String("T"))
            return;
        std::this_thread::sleep_for(pollInterval);
    }
}

void MariaDbServer::thaw()
{
    if (m_pid > 0)
        ::kill(m_pid, SIGCONT);
}

QString MariaDbServer::createDatabase(const QString& characterSet)
{
    const QString name = QStringLiteral("erp_%1").arg(++m_databases);
    rootSession().execute(QStringLiteral("CREATE DATABASE %1 CHARACTER SET %2").arg(name, characterSet));
    return name;
}

void MariaDbServer::dropDatabase(const QString& database)
{
    rootSession().execute(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(database));
}

SqlSession MariaDbServer::userSession(const QString& database) const
{
    return SqlSession::overTcp(host(), m_port, user(), password(), database);
}

SqlSession MariaDbServer::rootSession(const QString& database) const
{
    return SqlSession::overSocket(m_socketPath, QStringLiteral("root"), rootPassword, database);
}

QString MariaDbServer::errorLog() const
{
    return readText(m_folder + QStringLiteral("/error.log"));
}
