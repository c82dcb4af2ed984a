/*
 * Checks that text fed to a LogPane in small slices ends up the same as text inserted whole. The
 * expected text comes from a QTextDocument filled one chunk at a time, and the pane reads its
 * chunks from a QBuffer. Appending finishes through the event loop, so the tests wait until
 * isBusy() is false before they compare. Short input and clearing in mid-chunk are tested as well.
 */
#include "LogPane.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace {

// The pane as one append per chunk would leave it.
QString unsliced(const QByteArrayList &chunks)
{
    QTextDocument document;
    QTextCursor cursor(&document);
    for (const QByteArray &chunk : chunks) {
        if (chunk.isEmpty())
            continue;
        cursor.movePosition(QTextCursor::End);
        if (!document.isEmpty())
            cursor.insertBlock();
        cursor.insertText(logText(chunk.constData(), chunk.size()));
    }
    return document.toPlainText();
}

// The fixed seed gives the same bytes on each run, so a failure can be repeated. Three bytes in
// four come from the short list, which makes runs such as CR CR LF frequent; the rest can have any
// value.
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
    void shortReadEndsTheChunk();
    void clearDropsTheChunkGoingIn();
};

void TestLogPane::slicedEqualsUnsliced_data()
{
    QTest::addColumn<QByteArrayList>("chunks");

    // Slices are 7 bytes long.
    QTest::newRow("lines across slices") << QByteArrayList{"first line\nsecond line\nthird"};
    // Cut at 7 bytes, the first slice is "abcdef\r" and the second starts with the LF.
    QTest::newRow("CR LF split between slices") << QByteArrayList{"abcdef\r\nghijkl\r\r\nmn"};
    QTest::newRow("chunk ending in CR, next starting with LF") << QByteArrayList{"abcdefghijklm\r", "\nnext"};
    // The explicit size 16 keeps the zero bytes, at which a plain C string would end. They sit at
    // offsets 6, 7 and 15, so the first two lie on either side of a slice edge.
    QTest::newRow("zero bytes at slice edges") << QByteArrayList{QByteArray("abcdef\0\0ghijklm\0", 16), "z"};
    QTest::newRow("markup across slices") << QByteArrayList{"<b>bold</b> &lt; x < p\n<i>"};
    QTest::newRow("empty chunk in between") << QByteArrayList{"abc", "", "defghijklmnop"};
    QTest::newRow("every byte value, 100 KB") << QByteArrayList{noise(100000), noise(777), noise(7)};
}

void TestLogPane::slicedEqualsUnsliced()
{
    QFETCH(QByteArrayList, chunks);

    QTextEdit pane;
    LogPane log(&pane, 7);
    // All chunks share one device, and each append continues reading where the one before stopped.
    QByteArray all = chunks.join();
    QBuffer source(&all);
    QVERIFY(source.open(QIODevice::ReadOnly));

    qint64 consumed = 0;
    for (const QByteArray &chunk : chunks) {
        log.append(&source, chunk.size(), [&](qint64 read) { consumed += read; });
        QTRY_VERIFY(!log.isBusy());
    }
    QCOMPARE(consumed, all.size());
    QCOMPARE(pane.toPlainText(), unsliced(chunks));
}

void TestLogPane::shortReadEndsTheChunk()
{
    QTextEdit pane;
    LogPane log(&pane, 4);
    QByteArray bytes = "only twenty bytes...";
    QBuffer source(&bytes);
    QVERIFY(source.open(QIODevice::ReadOnly));

    qint64 consumed = 0;
    // Asks for 1000 bytes where 20 exist, so the chunk has to finish at the end of the data and
    // report 20.
    log.append(&source, 1000, [&](qint64 read) { consumed += read; });
    QTRY_VERIFY(!log.isBusy());
    QCOMPARE(consumed, bytes.size());
    QCOMPARE(pane.toPlainText(), QString::fromLatin1(bytes));
}

void TestLogPane::clearDropsTheChunkGoingIn()
{
    QTextEdit pane;
    // One-byte slices of five million bytes keep the pane busy after append() returns, so clear()
    // meets a chunk that is still going in.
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
