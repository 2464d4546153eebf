// Checks the ranking server as an operator runs it and an attacker meets
// it, with the real program on loopback: one table row per fault (the raw
// bytes sent over a real socket, the answers and the access-log line that
// must follow), SIGHUP under entry load with every answer logged, the file
// modes under umask 022, operator commands that never create a database,
// --database values that are refused without echoing a password, a stalled
// access-log reader that holds up neither answers nor the stop, and a slow
// reader of a large page that is served whole while it reads and cut, in
// the access log too, once it stops; a stop signal during the start's
// fold of a long log, and a snapshot that cannot be written.
#include "server/TextEscape.h"
#include "server/support/DirectConnection.h"
#include "server/support/ServerProcess.h"
#include "server/support/TestDatabase.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

class tst_RankingOperator : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void faults_data();
    void faults();
    void pagesRevalidateAndCompress();
    void sighupUnderEntryLoadLosesNoLogLine();
    void stopSignalWhileTheStartFoldsTheLog();
    void unwritableSnapshotStopsNothing();
    void filesAreTheOwnersUnderUmask022();
    void adminNeverCreatesADatabase();
    void badDatabaseUrlsNeverEchoThePassword_data();
    void badDatabaseUrlsNeverEchoThePassword();
    void stalledAccessLogHoldsUpNothing();
    void slowReaderOfALargePage();
    void escapingForTerminalAndLog();

private:
    bool startServer(const QStringList &extra = {});

    TestDatabase m_databases;
    QString m_url;
    std::unique_ptr<ServerProcess> m_server;
};

namespace {

QByteArray entry(int score, const QByteArray &id, const QByteArray &extraHeaders = {})
{
    return "GET " + entryTarget(score, "a", id) + " HTTP/1.1\r\nHost: x\r\n" + extraHeaders + "\r\n";
}

// The statuses of a stream of pipelined answers.
QList<int> statusesOf(const QByteArray &raw)
{
    QList<int> statuses;
    static const QRegularExpression line(QStringLiteral("HTTP/1\\.1 (\\d{3}) "));
    for (auto it = line.globalMatch(QString::fromLatin1(raw)); it.hasNext();)
        statuses.append(it.next().captured(1).toInt());
    return statuses;
}

mode_t modeOf(const QString &path)
{
    struct stat status{};
    return ::stat(qPrintable(path), &status) == 0 ? status.st_mode & 0777 : 0;
}

} // namespace

void tst_RankingOperator::init() { m_server = std::make_unique<ServerProcess>(); }

bool tst_RankingOperator::startServer(const QStringList &extra)
{
    QString error;
    m_url = m_databases.freshUrl(&error);
    const bool started = !m_url.isEmpty() && m_server->start(m_url, extra, &error);
    if (!started)
        qWarning("%s", qPrintable(error));
    return started;
}

void tst_RankingOperator::faults_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<int>("stored");
    QTest::addColumn<QByteArray>("logged");
    QTest::addColumn<QByteArray>("neverLogged");
    const QStringList plain{"--rate", "0"};
    const QStringList proxied{"--rate", "1", "--trusted-proxy", "127.0.0.1"};
    const QByteArray hidden = entry(50, "9", "Connection: close\r\n");
    const QByteArray close = "Connection: close\r\n";

    QTest::newRow("second Content-Length hides an entry")
        << plain << "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nContent-Length: "
                        + QByteArray::number(hidden.size()) + "\r\n\r\n" + hidden
        << QList<int>{400} << 0 << QByteArray("\"GET / HTTP/1.1\" 400") << QByteArray("hs=50");
    QTest::newRow("HTTP/1.1 without Host") << plain << QByteArray("GET / HTTP/1.1\r\n\r\n") << QList<int>{400} << 0
                                           << QByteArray("\"GET / HTTP/1.1\" 400") << QByteArray();
    QTest::newRow("two Hosts") << plain << QByteArray("GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n")
                               << QList<int>{400} << 0 << QByteArray("\" 400 5") << QByteArray();
    QTest::newRow("absolute-form entry")
        << plain << "GET http://x" + entryTarget(7, "a", "3") + " HTTP/1.1\r\nHost: x\r\n" + close + "\r\n"
        << QList<int>{200} << 1 << QByteArray("\"GET http://x/cgi-bin/") << QByteArray();
    QTest::newRow("a few hundred bare query keys")
        << plain << "GET /?" + QByteArray("a&").repeated(250) + " HTTP/1.1\r\nHost: x\r\n" + close + "\r\n"
        << QList<int>{200} << 0 << QByteArray("a&a& HTTP/1.1\" 200") << QByteArray();
    QTest::newRow("thousands of bare query keys: logged 431, closed")
        << plain << "GET /?" + QByteArray("a&").repeated(3900) + " HTTP/1.1\r\nHost: x\r\n" + close + "\r\n"
        << QList<int>{} << 0 << QByteArray("a&a& -\" 431 -") << QByteArray();
    QTest::newRow("request line over the head limit")
        << plain << "GET /" + QByteArray("a").repeated(8400) + " HTTP/1.1\r\nHost: x\r\n" + close + "\r\n"
        << QList<int>{414} << 0 << QByteArray(" 414 5") << QByteArray();
    QTest::newRow("version the library refuses itself")
        << plain << QByteArray("GET / HTTP/2.0\r\nHost: x\r\n\r\n") << QList<int>{505} << 0
        << QByteArray("\"- - -\" 505 -") << QByteArray();
    QTest::newRow("HTTP/0.9 line") << plain << QByteArray("GET /\r\n") << QList<int>{400} << 0
                                   << QByteArray("\" 400 -") << QByteArray();
    QTest::newRow("bidi override and escape in the target")
        << plain << "GET /\xe2\x80\xae\x1b[31m HTTP/1.1\r\nHost: x\r\n" + close + "\r\n" << QList<int>{404} << 0
        << QByteArray("\"GET /\\xe2\\x80\\xae\\x1b[31m HTTP/1.1\" 404") << QByteArray("\xe2\x80\xae");
    QTest::newRow("repeated X-Forwarded-For: the last line counts")
        << proxied << entry(1, "1", "X-Forwarded-For: 10.0.0.1\r\nX-Forwarded-For: 10.9.9.9\r\n")
                          + entry(2, "2", "X-Forwarded-For: 10.0.0.2\r\nX-Forwarded-For: 10.9.9.9\r\n" + close)
        << QList<int>{200, 429} << 1 << QByteArray("10.9.9.9 - - [") << QByteArray("10.0.0.");
    QTest::newRow("X-Forwarded-For walked past the trusted proxy")
        << proxied << entry(1, "1", "X-Forwarded-For: 10.0.0.7, 127.0.0.1\r\n" + close) << QList<int>{200} << 1
        << QByteArray("10.0.0.7 - - [") << QByteArray();
    QTest::newRow("scope texts make no new bucket")
        << proxied << entry(1, "1", "X-Forwarded-For: fe80::1%a\r\n")
                          + entry(2, "2", "X-Forwarded-For: fe80::1%b\r\n" + close)
        << QList<int>{200, 429} << 1 << QByteArray("127.0.0.1 - - [") << QByteArray("fe80");
    QTest::newRow("junk in X-Forwarded-For counts the proxy")
        << proxied << entry(1, "1", "X-Forwarded-For: \x1b[31m\"x y\r\n" + close) << QList<int>{200} << 1
        << QByteArray("127.0.0.1 - - [") << QByteArray("\x1b");
}

void tst_RankingOperator::faults()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, raw);
    QFETCH(QList<int>, statuses);
    QFETCH(int, stored);
    QFETCH(QByteArray, logged);
    QFETCH(QByteArray, neverLogged);
    QVERIFY(startServer(arguments));
    const ServerProcess::Reply reply = m_server->exchange(raw, 4000);
    QVERIFY2(reply.closed, reply.raw.left(300).constData());
    QCOMPARE(statusesOf(reply.raw), statuses);
    QCOMPARE(m_server->total(), stored);
    QCOMPARE(m_server->terminate(), 0);
    const QByteArray log = m_server->standardOutput();
    QVERIFY2(log.contains(logged), log.constData());
    if (!neverLogged.isEmpty())
        QVERIFY2(!log.contains(neverLogged), log.constData());
}

void tst_RankingOperator::pagesRevalidateAndCompress()
{
    QVERIFY(startServer({"--top", "1"}));
    // Two rows: the visitor 2's page differs from the page by its own row below the first.
    QCOMPARE(m_server->get(entryTarget(9, "a", "1")).body, QByteArray("OK"));
    QCOMPARE(m_server->get(entryTarget(5, "b", "2")).body, QByteArray("CANNOT_RANK_IN"));
    QSet<QString> tags;
    for (const QByteArray &path : {QByteArray("/"), QByteArray("/wuppet/wpbrand/tovrika/"),
                                   QByteArray("/wuppet/wpbrand/tovrika/?id=2"),
                                   QByteArray("/api/ranking?md=0&board=all")}) {
        const ServerProcess::Reply plain = m_server->get(path);
        QCOMPARE(plain.status, 200);
        const QRegularExpression tagLine(QStringLiteral("\r\nETag: (\"[0-9a-f]+\")"));
        const QString tag = tagLine.match(QString::fromLatin1(plain.head)).captured(1);
        QVERIFY2(!tag.isEmpty(), plain.head.constData());
        QVERIFY2(!tags.contains(tag), path.constData());
        tags.insert(tag);
        QVERIFY(plain.head.contains("Cache-Control: public, max-age="));
        const QByteArray head = "GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
        const ServerProcess::Reply same = m_server->exchange(head + "If-None-Match: " + tag.toLatin1() + "\r\n\r\n");
        QCOMPARE(same.status, 304);
        QVERIFY(same.body.isEmpty());
        QCOMPARE(m_server->exchange(head + "If-None-Match: \"other\"\r\n\r\n").status, 200);
        const ServerProcess::Reply packed = m_server->exchange(head + "Accept-Encoding: gzip, br\r\n\r\n");
        QVERIFY(packed.head.contains("Content-Encoding: gzip"));
        QProcess gunzip;
        gunzip.start(QStringLiteral("gzip"), {QStringLiteral("-dc")});
        gunzip.write(packed.body);
        gunzip.closeWriteChannel();
        QVERIFY(gunzip.waitForFinished(5000));
        QCOMPARE(gunzip.readAllStandardOutput(), plain.body);
        QVERIFY(!m_server->exchange(head + "Accept-Encoding: gzip;q=0\r\n\r\n").head.contains("Content-Encoding"));
        // On one connection: the same page answered again (a kept answer is
        // queued anew), to HEAD without its body, and once more as it closes.
        const QByteArray open = "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n";
        const QByteArray again = m_server->exchange(open + open + "HEAD" + open.mid(3) + head + "\r\n").raw;
        QCOMPARE(statusesOf(again), (QList<int>{200, 200, 200, 200}));
        QCOMPARE(again.count(plain.body), 3);
        QCOMPARE(again.count("Connection: close"), 1);
    }
}

void tst_RankingOperator::sighupUnderEntryLoadLosesNoLogLine()
{
    QVERIFY(startServer({"--rate", "0"}));
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int c = 0; c < 4; ++c) {
        QByteArray pipelined;
        for (int i = 0; i < 10; ++i)
            pipelined += entry(100 + i, QByteArray::number(c * 10 + i + 1), i == 9 ? "Connection: close\r\n" : "");
        clients.push_back(std::make_unique<QTcpSocket>());
        clients.back()->connectToHost(QHostAddress::LocalHost, m_server->port());
        QVERIFY(clients.back()->waitForConnected(5000));
        clients.back()->write(pipelined);
    }
    // Signals while those entries are in flight.
    ::kill(pid_t(m_server->pid()), SIGHUP);
    ::kill(pid_t(m_server->pid()), SIGUSR1);
    int answered = 0;
    for (auto &client : clients) {
        QByteArray raw;
        QElapsedTimer waited;
        waited.start();
        while (client->state() == QAbstractSocket::ConnectedState && waited.elapsed() < 10000) {
            client->waitForReadyRead(100);
            raw += client->readAll();
        }
        raw += client->readAll();
        answered += int(statusesOf(raw).count(200));
    }
    QCOMPARE(answered, 40);
    ::kill(pid_t(m_server->pid()), SIGHUP);
    QCOMPARE(m_server->get("/healthz").status, 200);
    QVERIFY(m_server->isRunning());
    QCOMPARE(m_server->terminate(), 0);
    QCOMPARE(m_server->standardOutput().count("tovrentry.cgi"), 40);
    QVERIFY(m_server->standardError().contains("SIGHUP: nothing to reopen"));
}

void tst_RankingOperator::stopSignalWhileTheStartFoldsTheLog()
{
    QVERIFY(startServer({"--snapshot", "off"}));
    QCOMPARE(m_server->terminate(), 0);
    // A log long enough that folding it takes well over the wait below.
    QVERIFY(DirectConnection(m_url).exec(QStringLiteral(
        "INSERT INTO entry_log (id, at_ms, client, uid, name, mode, score, answer) "
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300000) "
        "SELECT i, 1796644800000 + i, 'x', CAST(i AS TEXT), 'a', 0, i % 302, 'OK' FROM n")));
    QProcess starting;
    starting.start(ServerProcess::executable(), {"--listen", "127.0.0.1:0", "--database", m_url, "--snapshot", "off"});
    QVERIFY(starting.waitForStarted());
    QTest::qWait(300);
    ::kill(pid_t(starting.processId()), SIGTERM);
    QVERIFY(starting.waitForFinished(5000));
    const QByteArray told = starting.readAllStandardError();
    QCOMPARE(starting.exitStatus(), QProcess::NormalExit);
    QCOMPARE(starting.exitCode(), 0);
    QVERIFY2(told.contains("stopped before serving") && !told.contains("listening"), told.constData());
}

void tst_RankingOperator::unwritableSnapshotStopsNothing()
{
    // /proc takes no new file, whoever runs the test.
    QVERIFY(startServer({"--snapshot", "/proc/tovrika.boards", "--snapshot-interval", "1"}));
    QCOMPARE(m_server->get(entryTarget(10, "a", "1")).body, QByteArray("OK"));
    QTRY_VERIFY_WITH_TIMEOUT(m_server->standardError().contains("cannot keep a snapshot"), 5000);
    QCOMPARE(m_server->get(entryTarget(20, "a", "1")).body, QByteArray("OK"));
    QTest::qWait(2500);
    QCOMPARE(m_server->terminate(), 0);
    // Once while it fails, however often it is tried, and once at the stop.
    QCOMPARE(m_server->standardError().count("cannot keep a snapshot of the boards"), 2);
}

void tst_RankingOperator::filesAreTheOwnersUnderUmask022()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("made"));
    const QString database = folder + QStringLiteral("/ranking.sqlite");
    const mode_t before = ::umask(022);
    QString error;
    const bool started = m_server->start(QStringLiteral("sqlite:") + database, {}, &error);
    QVERIFY2(started, qPrintable(error));
    QCOMPARE(m_server->get(entryTarget(5, "a", "1")).body, QByteArray("OK"));
    QProcess backup;
    backup.start(ServerProcess::executable(), {"admin", "backup", dir.filePath("copy.sqlite"), "--database",
                                               "sqlite:" + database});
    QVERIFY(backup.waitForFinished(20000));
    ::umask(before);
    QCOMPARE(backup.exitCode(), 0);
    QCOMPARE(modeOf(folder), mode_t(0700));
    for (const QString &file : {database, database + "-wal", database + "-shm", dir.filePath("copy.sqlite")})
        QVERIFY2(modeOf(file) == 0600, qPrintable(QStringLiteral("%1: %2").arg(file).arg(modeOf(file), 0, 8)));
}

void tst_RankingOperator::adminNeverCreatesADatabase()
{
    QTemporaryDir dir;
    const QString typo = dir.filePath(QStringLiteral("typo/ranking.sqlite"));
    for (const QStringList &command : {QStringList{"ban", "--id", "666"}, QStringList{"list", "--id", "666"},
                                       QStringList{"rebuild"}}) {
        QProcess admin;
        admin.start(ServerProcess::executable(), QStringList{"admin"} + command + QStringList{"--database", "sqlite:" + typo});
        QVERIFY(admin.waitForFinished(20000));
        QCOMPARE(admin.exitCode(), 1);
        QVERIFY(admin.readAllStandardError().contains("no database at"));
        QVERIFY(!QFileInfo::exists(typo));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("typo"))));
    }
    QProcess twice;
    twice.start(ServerProcess::executable(), {"admin", "list", "--id", "1", "--id", "2", "--database", "sqlite:" + typo});
    QVERIFY(twice.waitForFinished(20000));
    QCOMPARE(twice.exitCode(), 2);
    QVERIFY(twice.readAllStandardError().contains("--id given more than once"));
}

void tst_RankingOperator::badDatabaseUrlsNeverEchoThePassword_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("mistyped scheme") << QStringLiteral("pgsql://u:PW0RD@127.0.0.1:5432/db");
    QTest::newRow("one slash") << QStringLiteral("postgresql:/u:PW0RD@127.0.0.1:5432/db");
    QTest::newRow("a bare path") << QStringLiteral("ranking-PW0RD.sqlite");
    QTest::newRow("a query") << QStringLiteral("postgresql://u:PW0RD@127.0.0.1:5432/db?sslmode=disable");
}

void tst_RankingOperator::badDatabaseUrlsNeverEchoThePassword()
{
    QFETCH(QString, url);
    QTemporaryDir dir;
    QProcess server;
    server.setWorkingDirectory(dir.path());
    server.start(ServerProcess::executable(), {"--listen", "127.0.0.1:0", "--database", url});
    QVERIFY(server.waitForFinished(10000));
    QCOMPARE(server.exitCode(), 2);
    const QByteArray errors = server.readAllStandardError();
    QVERIFY2(!errors.contains("PW0RD") && errors.contains("--database: expected"), errors.constData());
    QVERIFY(QDir(dir.path()).isEmpty());
}

void tst_RankingOperator::stalledAccessLogHoldsUpNothing()
{
    // Standard output into a pipe that is held open and never read.
    QTemporaryDir dir;
    const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("stdout")));
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    QString error;
    const QString url = m_databases.freshUrl(&error);
    QProcess server;
    server.setStandardOutputFile(QFile::decodeName(fifo));
    server.start(ServerProcess::executable(), {"--listen", "127.0.0.1:0", "--database", url, "--rate", "0"});
    QByteArray errors;
    quint16 port = 0;
    static const QRegularExpression listening(QStringLiteral("listening on [^ ]+:(\\d+),"));
    QElapsedTimer waited;
    waited.start();
    while (!port && waited.elapsed() < 20000) {
        server.waitForReadyRead(100);
        errors += server.readAllStandardError();
        port = quint16(listening.match(QString::fromUtf8(errors)).captured(1).toUInt());
    }
    QVERIFY(port);
    // Well over the pipe and the queue: about 1.5 MB of log lines.
    const QByteArray one = "GET /" + QByteArray(7000, 'n') + " HTTP/1.1\r\nHost: x\r\n\r\n";
    QElapsedTimer elapsed;
    elapsed.start();
    for (int round = 0; round < 4; ++round) {
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(client.waitForConnected(5000));
        client.write(one.repeated(54) + "GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        QByteArray raw;
        while (client.state() == QAbstractSocket::ConnectedState && elapsed.elapsed() < 30000) {
            client.waitForReadyRead(100);
            raw += client.readAll();
        }
        raw += client.readAll();
        QCOMPARE(statusesOf(raw).size(), 55);
        QCOMPARE(statusesOf(raw).last(), 200);
    }
    ::kill(pid_t(server.processId()), SIGTERM);
    QVERIFY2(server.waitForFinished(8000), "the stop waited on the stalled reader");
    ::close(reader);
    QCOMPARE(server.exitCode(), 0);
    errors += server.readAllStandardError();
    QVERIFY2(errors.contains("lines of the access log dropped"), errors.constData());
}

namespace {

// A client whose side holds little: what it has not read stays with the
// server, as with a reader on a slow line.
int slowClient(quint16 port, const QByteArray &request)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int small = 16 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::send(fd, request.constData(), size_t(request.size()), 0) != request.size()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads at most limit bytes within waitMs; -1 once the server has closed.
qint64 readSome(int fd, qint64 limit, int waitMs)
{
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, waitMs) <= 0)
        return 0;
    static char buffer[64 * 1024];
    const ssize_t got = ::recv(fd, buffer, size_t(std::min<qint64>(limit, sizeof buffer)), 0);
    return got > 0 ? got : -1;
}

} // namespace

void tst_RankingOperator::slowReaderOfALargePage()
{
    // 20 000 installations, all among the first rows: a page of about 12 MB,
    // far more than the sockets' buffers hold.
    const QStringList options{"--top", "10000", "--idle-timeout", "1", "--rate", "0"};
    QVERIFY(startServer(options));
    QCOMPARE(m_server->terminate(), 0);
    QVERIFY(DirectConnection(m_url).exec(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                       "INSERT INTO entry_log (id, at_ms, client, uid, name, mode, score, answer) "
                       "SELECT i, %1, '127.0.0.1', CAST(10000000000000000 + i AS TEXT), 'player' || i, i % 2, "
                       "i % 302, 'OK' FROM n")
            .arg(QDateTime::currentMSecsSinceEpoch())));
    QString error;
    QVERIFY2(m_server->start(m_url, options, &error), qPrintable(error));
    const QByteArray request = "GET /wuppet/wpbrand/tovrika/ HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    static const QRegularExpression logged(QStringLiteral("tovrika/ HTTP/1\\.1\" 200 (\\d+)([^\\n]*)"));

    // Four seconds of slow reading, well past the idle time, then at once:
    // the whole answer, logged whole.
    int fd = slowClient(m_server->port(), request);
    QVERIFY(fd >= 0);
    qint64 received = 0, got = 0;
    QElapsedTimer elapsed;
    elapsed.start();
    while (got >= 0 && elapsed.elapsed() < 4000) {
        received += std::max<qint64>(got = readSome(fd, 32 * 1024, 100), 0);
        QThread::msleep(100);
    }
    while (got >= 0 && elapsed.elapsed() < 60000)
        received += std::max<qint64>(got = readSome(fd, 64 * 1024, 1000), 0);
    ::close(fd);
    QTRY_VERIFY_WITH_TIMEOUT(logged.match(QString::fromLatin1(m_server->standardOutput())).hasMatch(), 10000);
    QRegularExpressionMatch line = logged.match(QString::fromLatin1(m_server->standardOutput()));
    QVERIFY2(line.captured(1).toLongLong() > 10'000'000 && line.captured(2).isEmpty(), qPrintable(line.captured(0)));
    QVERIFY2(received > line.captured(1).toLongLong(), qPrintable(QString::number(received)));

    // A reader that stops is cut, and the access log says so.
    fd = slowClient(m_server->port(), request);
    QVERIFY(fd >= 0);
    received = 0;
    while (received < 1'000'000 && (got = readSome(fd, 64 * 1024, 1000)) >= 0)
        received += got;
    QTRY_VERIFY_WITH_TIMEOUT(m_server->standardOutput().count("tovrika/ HTTP/1.1\" 200") == 2, 20000);
    ::close(fd);
    QVERIFY2(m_server->standardOutput().trimmed().endsWith(" cut"), m_server->standardOutput().right(200).constData());
}

void tst_RankingOperator::escapingForTerminalAndLog()
{
    QCOMPARE(escapeControls(QStringLiteral("名前\r\n\x1b[2J\u202e\u0085\tx")),
             QStringLiteral("名前\\u{000d}\\u{000a}\\u{001b}[2J\\u{202e}\\u{0085}\tx"));
    QCOMPARE(escapeBytes("a\"\\\x7f\xe2"), QByteArray("a\\x22\\x5c\\x7f\\xe2"));
}

QTEST_GUILESS_MAIN(tst_RankingOperator)
#include "tst_rankingoperator.moc"
