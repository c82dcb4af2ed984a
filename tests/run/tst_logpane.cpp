#include "LogPane.h"
#include "LogView.h"
#include "fixture.h"

#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// The pane as one append per chunk would leave it.
QString unsliced(const QByteArrayList &chunks)
{
    QTextDocument document;
    QTextCursor cursor(&document);
    for (const QByteArray &chunk : chunks) {
        // An empty chunk must not open a paragraph: "abc", "", "def" gives two paragraphs, not
        // three.
        if (chunk.isEmpty())
            continue;
        cursor.movePosition(QTextCursor::End);
        // The break goes in before a chunk rather than after it, so the text does not end in a
        // break that no chunk holds.
        if (!document.isEmpty())
            cursor.insertBlock();
        cursor.insertText(shownText(chunk));
    }
    return document.toPlainText();
}

// The file's lines: zero bytes dropped, CR LF and a lone CR each one line
// break; and as plain text, a no-break space is a space.
QString fileLines(const QByteArray &bytes)
{
    QString lines = shownText(bytes);
    lines.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    lines.replace(QChar(0xa0), QLatin1Char(' '));
    return lines;
}

// What an observer was told, checked against the pane as it goes.
class Told : public LogObserver
{
public:
    explicit Told(const LogView &pane) : pane_(pane) {}
    void logRestarted() override {}
    void logText(const char *text, qint64 size, qint64 at) override
    {
        const QByteArray told(text, size);
        if (pane_.text().bytes(at, size) != told || at < end)
            wrong = true;
        if (size > 0) {
            between += pane_.text().bytes(end, at - end); // the pane's breaks between polls, if any
            end = at + size;
        }
    }
    bool wrong = false;
    QByteArray between;
    qint64 end = 0;

private:
    const LogView &pane_;
};

// The seed is fixed and set anew on each call, so runs repeat and noise(7) equals the first 7
// bytes of noise(100000). Three bytes in four come from the four common ones, which makes CR LF
// pairs, lone CRs and runs of zero bytes frequent at slice edges.
QByteArray noise(int size)
{
    QRandomGenerator random(20261216);
    QByteArray bytes(size, Qt::Uninitialized);
    const char common[] = {'\r', '\n', '\0', 'a'};
    for (char &byte : bytes)
        byte = random.bounded(4) ? common[random.bounded(4)] : char(random.bounded(256));
    return bytes;
}

} // namespace

class TestLogPane : public QObject
{
    Q_OBJECT

private slots:
    void slicedEqualsUnsliced_data();
    void slicedEqualsUnsliced();
    void continuousHoldsTheFilesLines_data();
    void continuousHoldsTheFilesLines();
    void aLogFileShowsAsItsBytesSay_data();
    void aLogFileShowsAsItsBytesSay();
    void shortReadEndsTheChunk();
    void clearDropsTheChunkGoingIn();
};

void TestLogPane::slicedEqualsUnsliced_data()
{
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QString>("expected"); // empty: as one append per chunk would show them

    // Slices are 7 bytes long. A chunk is a paragraph; CR, LF and CR LF each end a line.
    QTest::newRow("lines across slices") << QByteArrayList{"first line\nsecond line\nthird"}
                                         << QStringLiteral("first line\nsecond line\nthird");
    // The slices are "abcdef\r", "\nghijkl" and "\r\r\nmn": the first CR LF is split and must
    // still give one break, while the lone CR after "ghijkl" gives a break of its own.
    QTest::newRow("CR LF split between slices") << QByteArrayList{"abcdef\r\nghijkl\r\r\nmn"}
                                                << QStringLiteral("abcdef\nghijkl\n\nmn");
    // Three breaks are due: one for the CR, one for the new paragraph, one for the LF. A CR LF
    // pair is not joined across chunks here, unlike in continuous mode.
    QTest::newRow("chunk ending in CR, next starting with LF")
        << QByteArrayList{"abcdefghijklm\r", "\nnext"} << QStringLiteral("abcdefghijklm\n\n\nnext");
    // The size is passed because a QByteArray built from a plain literal would stop at the first
    // zero byte. The zeros at offsets 6 and 7 end the first slice and start the second.
    QTest::newRow("zero bytes at slice edges") << QByteArrayList{QByteArray("abcdef\0\0ghijklm\0", 16), "z"}
                                               << QStringLiteral("abcdefghijklm\nz");
    QTest::newRow("markup across slices") << QByteArrayList{"<b>bold</b> &lt; x < p\n<i>"}
                                          << QStringLiteral("<b>bold</b> &lt; x < p\n<i>");
    QTest::newRow("empty chunk in between") << QByteArrayList{"abc", "", "defghijklmnop"}
                                            << QStringLiteral("abc\ndefghijklmnop");
    // The literals are split before "C" because a hex escape takes in as many hex digits as
    // follow, so "\xb0C" would be read as a single escape.
    QTest::newRow("bytes above 127") << QByteArrayList{"caf\xe9 \xb0" "C \xff\x80"}
                                     << QString::fromUtf8("caf\xc3\xa9 \xc2\xb0""C \xc3\xbf\xc2\x80");
    QTest::newRow("a line longer than many slices") << QByteArrayList{QByteArray(100, 'x') + "\r\n" + QByteArray(50, 'y')}
                                                    << QString(100, u'x') + u'\n' + QString(50, u'y');
    QTest::newRow("every byte value, 100 KB") << QByteArrayList{noise(100000), noise(777), noise(7)} << QString();
}

void TestLogPane::slicedEqualsUnsliced()
{
    QFETCH(QByteArrayList, chunks);
    QFETCH(QString, expected);

    LogView pane;
    LogPane log(&pane, 7);
    QByteArray all = chunks.join();
    QBuffer source(&all);
    QVERIFY(source.open(QIODevice::ReadOnly));

    qint64 consumed = 0;
    for (const QByteArray &chunk : chunks) {
        // Each append continues in the shared buffer where the previous one stopped, so a slice
        // read too many or too few would shift the chunks after it.
        log.append(&source, chunk.size(), [&](qint64 read) { consumed += read; });
        QTRY_VERIFY(!log.isBusy());
    }
    QCOMPARE(consumed, all.size());
    QCOMPARE(pane.toPlainText(), expected.isEmpty() ? unsliced(chunks) : expected);
}

void TestLogPane::continuousHoldsTheFilesLines_data()
{
    QTest::addColumn<QByteArrayList>("chunks");

    // The number must come out as "0.5" on one line, although its digits arrive in two appends.
    QTest::newRow("a line written in two pieces") << QByteArrayList{"iter 1 p = 0.", "5\niter 2\n"};
    QTest::newRow("CR at a chunk's end, LF at the next's start") << QByteArrayList{"abcdefghijklm\r", "\nnext\r\n"};
    QTest::newRow("lone CR at a chunk's end") << QByteArrayList{"a\r", "b\n"};
    QTest::newRow("chunks of whole lines") << QByteArrayList{"one\n", "two\n", "three\n"};
    QTest::newRow("empty chunk in between") << QByteArrayList{"abc", "", "def\n"};
    QTest::newRow("every byte value, 100 KB") << QByteArrayList{noise(100000), noise(777), noise(7) + "\n"};
}

// Shown as the file holds it, whatever the chunks: the pane's lines are the
// file's, with no break where one poll's text ended.
void TestLogPane::continuousHoldsTheFilesLines()
{
    QFETCH(QByteArrayList, chunks);

    LogView pane;
    LogPane log(&pane, 7);
    log.setContinuous(true);
    QByteArray all = chunks.join();
    QBuffer source(&all);
    QVERIFY(source.open(QIODevice::ReadOnly));
    for (const QByteArray &chunk : chunks) {
        log.append(&source, chunk.size(), [](qint64) {});
        QTRY_VERIFY(!log.isBusy());
    }
    QCOMPARE(pane.toPlainText(), fileLines(all));
}

void TestLogPane::aLogFileShowsAsItsBytesSay_data()
{
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<bool>("asInFile"); // continuous, or a paragraph per chunk

    // Slices are 7 bytes long.
    const QList<std::pair<const char *, QByteArrayList>> shapes{
        {"CR LF", {"one\r\ntwo\r\nthree\r\n"}},
        {"LF", {"one\ntwo\nthree\n"}},
        {"CR LF and LF mixed", {"one\r\ntwo\nthree\r\nfour\n"}},
        {"CR at a slice's end, LF in the next", {"abcdef\r\nghijkl\r\r\nmn\r\n"}},
        {"CR at a chunk's end, LF in the next", {"abcdefghijklm\r", "\nnext\r\n", "last\r", "\n"}},
        {"lone CR", {"a\rb\rc\r\nd\re\n"}},
        {"lone CR at a chunk's end", {"a\r", "b\r\n"}},
        {"zero bytes", {QByteArray("ab\0c\r\n\0d\r\0\ne\0\r\n", 15), QByteArray("\0\0\n", 3)}},
        {"every byte value, 100 KB", {noise(100000), noise(777), noise(7) + "\n"}},
    };
    for (const auto &[name, chunks] : shapes) {
        QTest::newRow(qPrintable(QStringLiteral("%1, as in the file").arg(QLatin1String(name)))) << chunks << true;
        QTest::newRow(qPrintable(QStringLiteral("%1, a paragraph per chunk").arg(QLatin1String(name)))) << chunks << false;
    }
}

// Read from a log file, which the view reads back from where it can, the pane
// holds what it holds read from anywhere else; an observer is told all of it
// but the breaks between paragraphs, each piece where the pane has it.
void TestLogPane::aLogFileShowsAsItsBytesSay()
{
    QFETCH(QByteArrayList, chunks);
    QFETCH(bool, asInFile);

    QTemporaryDir dir;
    const QByteArray all = chunks.join();
    {
        QFile file(dir.filePath(QStringLiteral("run.log")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(all), all.size());
    }
    auto log = std::make_shared<QFile>(dir.filePath(QStringLiteral("run.log")));
    QVERIFY(log->open(QIODevice::ReadOnly | QIODevice::Unbuffered));

    LogView pane;
    LogPane pieces(&pane, 7);
    pieces.setContinuous(asInFile);
    Told told(pane);
    pieces.setObserver(&told);
    for (const QByteArray &chunk : chunks) {
        pieces.append(log, chunk.size(), [](qint64) {});
        QTRY_VERIFY(!pieces.isBusy());
    }
    const QString expected = asInFile ? fileLines(all) : unsliced(chunks);
    QCOMPARE(pane.toPlainText(), expected);
    // Byte for byte: no zero byte or CR held that plain text would not show.
    QCOMPARE(QString::fromLatin1(pane.text().bytes(0, pane.text().size())).replace(QChar(0xa0), u' '), expected);
    QVERIFY(!told.wrong);
    QCOMPARE(told.end, pane.text().size());
    QCOMPARE(told.between, asInFile ? QByteArray() : QByteArray(told.between.size(), '\n'));
}

// Asks for 1000 bytes from a source holding 20. Those fill five slices of 4 exactly, so the data
// ends on a slice edge, and the pane must stop being busy and report 20 bytes, not 1000.
void TestLogPane::shortReadEndsTheChunk()
{
    LogView pane;
    LogPane log(&pane, 4);
    QByteArray bytes = "only twenty bytes...";
    QBuffer source(&bytes);
    QVERIFY(source.open(QIODevice::ReadOnly));

    qint64 consumed = 0;
    log.append(&source, 1000, [&](qint64 read) { consumed += read; });
    QTRY_VERIFY(!log.isBusy());
    QCOMPARE(consumed, bytes.size());
    QCOMPARE(pane.toPlainText(), QString::fromLatin1(bytes));
}

void TestLogPane::clearDropsTheChunkGoingIn()
{
    LogView pane;
    // One-byte slices over 5,000,000 bytes make sure that the chunk is still going in when
    // append() returns, which the isBusy() check below depends on.
    LogPane log(&pane, 1);
    QByteArray bytes(5000000, 'x');
    QBuffer source(&bytes);
    QVERIFY(source.open(QIODevice::ReadOnly));

    log.append(&source, bytes.size(), [](qint64) {});
    QVERIFY(log.isBusy());
    log.clear();
    QVERIFY(!log.isBusy());
    for (int turn = 0; turn < 10; ++turn) // turns in which a leftover slice would land
        QCoreApplication::processEvents();
    QCOMPARE(pane.toPlainText(), QString());
}

QTEST_MAIN(TestLogPane)
#include "tst_logpane.moc"
