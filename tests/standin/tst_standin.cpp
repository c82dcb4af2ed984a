// The stand-in solver itself: what it writes to its log for a script's lines.

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Each row of the _data slot pairs a script with the exact log it must produce. Qt Test runs the
// slot of the same name once per row, so every case gets its own temporary folder and its own
// solver process, and nothing carries over between rows.
class TestStandin : public QObject
{
    Q_OBJECT

private slots:
    void linesItDoesNotKnowAreWarnedOf_data();
    void linesItDoesNotKnowAreWarnedOf();
};

void TestStandin::linesItDoesNotKnowAreWarnedOf_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QByteArray>("log");

    QTest::newRow("a word it does not know") << QByteArray("write before\nsolve 200\nwrite after\n")
                                             << QByteArray("before\nWarning: unknown directive \"solve\" on line 2, ignored.\n"
                                                           "after\n");
    QTest::newRow("comments and blank lines") << QByteArray("# NACA 0012\n\n   \n\t# indented\nwrite ok\n")
                                              << QByteArray("ok\n");
    // The carriage returns must not reach the log, and the indented word is quoted without its
    // leading blanks. The blank line adds nothing.
    QTest::newRow("Windows line ends, an indented word")
        << QByteArray("write a\r\n  wirte b\r\n\r\nwrite c\r\n")
        << QByteArray("a\nWarning: unknown directive \"wirte\" on line 2, ignored.\nc\n");
    QTest::newRow("a long word, cut short") << QByteArray("write x\n" + QByteArray(100, 'y') + " z\n")
                                            << QByteArray("x\nWarning: unknown directive \"yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy"
                                                          "...\" on line 2, ignored.\n");
    // "writer" starts with "write" but must not be taken for it; "exit" is known and leaves no
    // trace in the log.
    QTest::newRow("directives read as words only") << QByteArray("writer x\nexit\n")
                                                   << QByteArray("Warning: unknown directive \"writer\" on line 1, ignored.\n");
}

void TestStandin::linesItDoesNotKnowAreWarnedOf()
{
    QFETCH(QByteArray, script);
    QFETCH(QByteArray, log);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("case.script"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(script);
    // Closing flushes the buffered bytes, so the solver finds the whole script on disk.
    file.close();

    QProcess solver;
    solver.start(QStringLiteral(STANDIN_PATH), {QStringLiteral("-script"), path, QStringLiteral("-nolog")});
    // False after 30 seconds, and also when the program could not be started.
    QVERIFY(solver.waitForFinished(30000));
    QCOMPARE(solver.exitStatus(), QProcess::NormalExit);
    QCOMPARE(solver.exitCode(), 0);
    QFile written(path + QStringLiteral(".log"));
    QVERIFY(written.open(QIODevice::ReadOnly));
    // Neither file is opened in text mode, so the comparison is byte for byte, line ends included.
    QCOMPARE(written.readAll(), log);
}

QTEST_GUILESS_MAIN(TestStandin)
#include "tst_standin.moc"
