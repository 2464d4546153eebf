// Checks the rules of the boards that need no database: where a day and a
// week begin in a zone (across daylight-saving changes), the fast local
// time of the page against Qt's own conversion, competition ranks, the
// share text, the page's times and links, a page rendered from rows kept
// from the page before (ranks moved, a name changed) the same as one
// rendered afresh, the options and database URLs of the command line, and
// a batch's fold taken back whole.
#include "server/BoardModel.h"
#include "server/Boards.h"
#include "server/DatabaseConfig.h"
#include "server/Pages.h"
#include "server/RateLimiter.h"
#include "server/ServerOptions.h"

#include <QDateTime>
#include <QtTest>

class tst_BoardRules : public QObject
{
    Q_OBJECT

private slots:
    void periodsFollowTheZone();
    void localTimeMatchesQt_data();
    void localTimeMatchesQt();
    void competitionRanks();
    void shareHasOneDecimal();
    void escaping();
    void pageTimesAndLinks_data();
    void pageTimesAndLinks();
    void keptRowsRenderAsFresh();
    void rateLimiterWindow();
    void databaseUrls();
    void optionDefaults();
    void triedBatchIsTakenBackWhole();
};

namespace {
qint64 utc(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toMSecsSinceEpoch();
}
} // namespace

void tst_BoardRules::periodsFollowTheZone()
{
    const QTimeZone tokyo("Asia/Tokyo");
    // 14:59 UTC is 23:59 in Tokyo on Sunday 2026-12-13; a minute later Monday begins there.
    QCOMPARE(periodKey(Board::Today, utc("2026-12-13T14:59:00Z"), tokyo), 20261213);
    QCOMPARE(periodKey(Board::Today, utc("2026-12-13T15:00:00Z"), tokyo), 20261214);
    QCOMPARE(periodKey(Board::Week, utc("2026-12-13T14:59:00Z"), tokyo), 20261207);
    QCOMPARE(periodKey(Board::Week, utc("2026-12-13T15:00:00Z"), tokyo), 20261214);
    QCOMPARE(periodKey(Board::All, utc("2026-12-13T15:00:00Z"), tokyo), 0);
    // The same moment is still Sunday in UTC; a week across a year's end.
    QCOMPARE(periodKey(Board::Today, utc("2026-12-13T15:00:00Z"), QTimeZone::utc()), 20261213);
    QCOMPARE(periodKey(Board::Week, utc("2027-01-01T12:00:00Z"), QTimeZone::utc()), 20261228);
    // Berlin's spring change: 00:30 local on the day of the change.
    const QTimeZone berlin("Europe/Berlin");
    QCOMPARE(periodKey(Board::Today, utc("2026-03-28T23:30:00Z"), berlin), 20260329);
    QCOMPARE(periodKey(Board::Today, utc("2026-10-24T22:30:00Z"), berlin), 20261025);
}

void tst_BoardRules::localTimeMatchesQt_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::newRow("Tokyo") << QByteArray("Asia/Tokyo");
    QTest::newRow("Berlin") << QByteArray("Europe/Berlin");
    QTest::newRow("New York") << QByteArray("America/New_York");
    QTest::newRow("Kathmandu, +05:45") << QByteArray("Asia/Kathmandu");
}

void tst_BoardRules::localTimeMatchesQt()
{
    QFETCH(QByteArray, zone);
    const QTimeZone timeZone(zone);
    QVERIFY(timeZone.isValid());
    // Every 37 minutes through a year, across both daylight-saving changes.
    for (qint64 ms = utc("2026-01-01T00:00:00Z"); ms < utc("2027-01-01T00:00:00Z"); ms += 37 * 60000 + 1234) {
        const QString expected =
            QDateTime::fromMSecsSinceEpoch(ms, timeZone).toString(QStringLiteral("yyyy/MM/dd HH:mm"));
        const QString actual = localDateTimeText(localMs(ms, timeZone));
        if (actual != expected)
            QFAIL(qPrintable(QStringLiteral("%1: %2, expected %3").arg(ms).arg(actual, expected)));
    }
}

void tst_BoardRules::competitionRanks()
{
    QList<BoardRow> rows;
    for (int score : {9, 7, 7, 7, 5, 5, 1})
        rows.append(BoardRow{0, QString(), QString(), score, 0});
    assignRanks(rows);
    QList<int> ranks;
    for (const BoardRow &row : rows)
        ranks << row.rank;
    QCOMPARE(ranks, (QList<int>{1, 2, 2, 2, 5, 5, 7}));
}

void tst_BoardRules::shareHasOneDecimal()
{
    QCOMPARE(shareText(1, 8), QStringLiteral("上位 12.5%"));
    QCOMPARE(shareText(2, 3), QStringLiteral("上位 66.7%"));
    QCOMPARE(shareText(1000, 1000), QStringLiteral("上位 100.0%"));
}

void tst_BoardRules::escaping()
{
    QCOMPARE(Pages::escapeHtml(QStringLiteral("<a href=\"x\">'&'</a>")),
             QStringLiteral("&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;"));
    BoardView view;
    view.rows.append(BoardRow{1, QStringLiteral("<i>"), QStringLiteral("5"), 3, 0});
    const QByteArray json = Pages::boardJson(view, QStringLiteral("5"), QTimeZone::utc());
    QVERIFY(json.contains("\"name\":\"<i>\""));
    QVERIFY(json.contains("\"own\":true"));
    const QByteArray page = Pages::rankingPage({view}, QString(), QTimeZone::utc());
    QVERIFY(page.contains("&lt;i&gt;"));
    QVERIFY(!page.contains("<i>"));
}

void tst_BoardRules::keptRowsRenderAsFresh()
{
    const QTimeZone zone("Asia/Tokyo");
    BoardView before;
    before.rows = {BoardRow{1, QStringLiteral("A"), QStringLiteral("1"), 9, utc("2026-12-08T04:45:00Z")},
                   BoardRow{2, QStringLiteral("B"), QStringLiteral("2"), 8, utc("2026-12-07T01:00:00Z")}};
    BoardView after = before;
    after.rows.prepend(BoardRow{1, QStringLiteral("New"), QStringLiteral("3"), 10, utc("2026-12-08T05:00:00Z")});
    after.rows[1].rank = 2;
    after.rows[2] = BoardRow{3, QStringLiteral("B2"), QStringLiteral("2"), 8, utc("2026-12-07T01:00:00Z")};
    Pages::RowMemo memo;
    QCOMPARE(Pages::renderRankingPage({before}, zone, &memo).bytes, Pages::renderRankingPage({before}, zone).bytes);
    const QByteArray fresh = Pages::renderRankingPage({after}, zone).bytes;
    QVERIFY(fresh.contains("<td class=\"rank\">3</td><td class=\"name\">B2</td>"));
    QCOMPARE(Pages::renderRankingPage({after}, zone, &memo).bytes, fresh);
}

void tst_BoardRules::pageTimesAndLinks_data()
{
    // The year in a span of its own, so that a phone can leave it out; the
    // moment with the zone's offset, half hours too.
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("time");
    QTest::newRow("UTC") << QByteArray("UTC")
                         << QStringLiteral("<time datetime=\"2026-12-08T04:45Z\"><span class=\"year\">2026/</span>"
                                           "12/08 04:45</time>");
    QTest::newRow("Tokyo") << QByteArray("Asia/Tokyo")
                           << QStringLiteral("<time datetime=\"2026-12-08T13:45+09:00\">"
                                             "<span class=\"year\">2026/</span>12/08 13:45</time>");
    QTest::newRow("St John's") << QByteArray("America/St_Johns")
                               << QStringLiteral("<time datetime=\"2026-12-08T01:15-03:30\">"
                                                 "<span class=\"year\">2026/</span>12/08 01:15</time>");
}

void tst_BoardRules::pageTimesAndLinks()
{
    QFETCH(QByteArray, zone);
    QFETCH(QString, time);
    BoardView week;
    week.mode = 1;
    week.board = Board::Week;
    week.rows.append(BoardRow{1, QStringLiteral("A"), QStringLiteral("5"), 3, utc("2026-12-08T04:45:00Z")});
    const QString page = QString::fromUtf8(Pages::rankingPage({week}, QString(), QTimeZone(zone)));
    QVERIFY2(page.contains(QStringLiteral("<td class=\"when\">") + time + QStringLiteral("</td>")), qPrintable(page));
    // The links at the top lead to both modes and to the board that is there.
    for (const char *link : {"href=\"#mode-0\"", "href=\"#mode-1\"", "href=\"#board-1-week\"",
                             "id=\"mode-0\"", "id=\"mode-1\"", "id=\"board-1-week\""})
        QVERIFY2(page.contains(QLatin1String(link)), link);
    QVERIFY(!page.contains(QLatin1String("#board-0-")));
}

void tst_BoardRules::rateLimiterWindow()
{
    RateLimiter limiter(2, 60000);
    QVERIFY(limiter.admit({QStringLiteral("a"), QStringLiteral("x")}, 0));
    QVERIFY(limiter.admit({QStringLiteral("a"), QStringLiteral("y")}, 1000));
    // The address is full; the refusal counts against neither key.
    QVERIFY(!limiter.admit({QStringLiteral("a"), QStringLiteral("z")}, 2000));
    QVERIFY(limiter.admit({QStringLiteral("b"), QStringLiteral("z")}, 2000));
    QVERIFY(limiter.admit({QStringLiteral("c"), QStringLiteral("z")}, 2000));
    // A minute after the first, one place is free again.
    QVERIFY(limiter.admit({QStringLiteral("a"), QStringLiteral("w")}, 60000));
    QVERIFY(!limiter.admit({QStringLiteral("a"), QStringLiteral("v")}, 60001));
    limiter.prune(200000);
    QCOMPARE(limiter.keyCount(), 0);
    RateLimiter unlimited(0);
    for (int i = 0; i < 1000; ++i)
        QVERIFY(unlimited.admit({QStringLiteral("a")}, 0));
}

void tst_BoardRules::databaseUrls()
{
    ParsedDatabase parsed = parseDatabaseUrl(QStringLiteral("postgresql://user:p%40ss@db.example:6543/ranking"));
    QVERIFY(parsed.ok);
    QCOMPARE(parsed.config.kind, DatabaseConfig::Kind::Postgres);
    QCOMPARE(parsed.config.host, QStringLiteral("db.example"));
    QCOMPARE(parsed.config.port, 6543);
    QCOMPARE(parsed.config.user, QStringLiteral("user"));
    QCOMPARE(parsed.config.password, QStringLiteral("p@ss"));
    QCOMPARE(parsed.config.name, QStringLiteral("ranking"));
    QVERIFY(!parsed.config.displayName().contains(QStringLiteral("p@ss")));
    QCOMPARE(parseDatabaseUrl(QStringLiteral("postgresql://u@h/n")).config.port, 5432);
    QCOMPARE(parseDatabaseUrl(QStringLiteral("sqlite:/var/lib/x.db")).config.sqlitePath, QStringLiteral("/var/lib/x.db"));
    QVERIFY(!parseDatabaseUrl(QStringLiteral("postgresql://u@h/n?sslmode=disable")).ok);
    // Anything but the two forms is refused, and no message repeats a password.
    for (const char *wrong : {"mysql://u@h/n", "sqlite:", "/tmp/r.sqlite", "pgsql://u:PW@h:5432/n",
                              "postgresql:/u:PW@h:5432/n", "postgres://u:PW@h/n", "sqlite:postgresql://u:PW@h/n"}) {
        const ParsedDatabase refused = parseDatabaseUrl(QString::fromLatin1(wrong));
        QVERIFY2(!refused.ok && !refused.error.contains(QLatin1String("PW")), wrong);
    }
    QByteArray argument = "postgresql://u:secret@h:5432/n";
    hideDatabasePassword(argument.data());
    QCOMPARE(argument, QByteArray("postgresql://u:******@h:5432/n"));
}

void tst_BoardRules::optionDefaults()
{
    qputenv("XDG_DATA_HOME", "/srv/data");
    ParsedOptions parsed = parseServerOptions({QStringLiteral("tovrika-ranking")});
    QCOMPARE(parsed.outcome, ParsedOptions::Outcome::Run);
    QCOMPARE(parsed.options.address, QHostAddress(QHostAddress::LocalHost));
    QCOMPARE(parsed.options.port, quint16(8642));
    QCOMPARE(parsed.options.top, 100);
    QCOMPARE(parsed.options.rate, 10);
    QCOMPARE(parsed.options.entryDeadlineSeconds, 5);
    QCOMPARE(defaultDatabasePath(), QStringLiteral("/srv/data/tovrika-ranking/ranking.sqlite"));
    parsed = parseServerOptions({QStringLiteral("x"), QStringLiteral("--listen"), QStringLiteral("[::1]:9000"),
                                 QStringLiteral("--timezone"), QStringLiteral("Asia/Tokyo")});
    QCOMPARE(parsed.outcome, ParsedOptions::Outcome::Run);
    QCOMPARE(parsed.options.address, QHostAddress(QHostAddress::LocalHostIPv6));
    QCOMPARE(parsed.options.port, quint16(9000));
    QCOMPARE(parsed.options.zone.id(), QByteArray("Asia/Tokyo"));
    // A deadline of no time, or past any player's patience, is refused.
    for (const char *seconds : {"0", "601", "2.5"})
        QCOMPARE(parseServerOptions({"x", "--entry-deadline", seconds}).outcome, ParsedOptions::Outcome::Error);
    QCOMPARE(parseServerOptions({"x", "--entry-deadline", "30"}).options.entryDeadlineSeconds, 30);
}

void tst_BoardRules::triedBatchIsTakenBackWhole()
{
    const qint64 monday = utc("2026-12-07T03:00:00Z");
    BoardModel model(2, QTimeZone("Asia/Tokyo"));
    auto line = [&](qint64 id, LogRow::Kind kind, const char *user, int score) {
        return LogRow{id, kind, monday + id, {}, QString::fromLatin1(user), QStringLiteral("n"), 0, score, false};
    };
    for (const LogRow &row : {line(1, LogRow::Kind::Entry, "1", 10), line(2, LogRow::Kind::Entry, "2", 20),
                              line(3, LogRow::Kind::Entry, "3", 20)})
        model.apply(row);
    auto state = [&] {
        QStringList lines = model.dump();
        for (const BoardView &view : model.firstRows(monday + 100))
            for (const BoardRow &row : view.rows)
                lines << QStringLiteral("first %1 %2 %3").arg(int(view.board)).arg(row.userId).arg(row.rank);
        return lines << model.positionPrint();
    };
    const QStringList before = state();
    // Pushes rows out of the first rows, raises one, and takes one off.
    model.begin();
    for (const LogRow &row : {line(4, LogRow::Kind::Entry, "4", 30), line(5, LogRow::Kind::Entry, "1", 25),
                              line(6, LogRow::Kind::Entry, "5", 40), line(7, LogRow::Kind::Remove, "5", 0)})
        model.apply(row);
    QVERIFY(state() != before);
    model.rollback();
    QCOMPARE(state(), before);
    // A removal that lets a row below into the first rows.
    model.begin();
    model.apply(line(8, LogRow::Kind::Remove, "2", 0));
    model.rollback();
    QCOMPARE(state(), before);
}

QTEST_GUILESS_MAIN(tst_BoardRules)
#include "tst_boardrules.moc"
