// A property test of the log tail: random sequences of writes, truncations
// and polls against a file, compared with what the pane must show: one
// paragraph per poll holding what the file gained since the previous poll
// (or, as in the file, carried on where the last poll's text ended), the
// file read again from its start whenever it was truncated.
//
// Like tail, the tail cannot see a log cut and regrown past its old size
// between two polls, so the sequences poll right after every cut.
//
// CFD_LOGTAIL_SEQUENCES sets how many sequences run (200 by default),
// CFD_LOGTAIL_SEED the first seed (fixed by default, so runs repeat).

#include "LogTail.h"
#include "LogMarks.h"
#include "LogText.h"
#include "LogView.h"
#include "fixture.h"

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// Log bytes of every kind a solver might write, weighted towards the awkward ones.
QByteArray randomBytes(QRandomGenerator &random)
{
    // Mostly small writes, now and then a big one (up to 1 MB).
    const bool big = random.bounded(10) == 0;
    const double exponent = big ? 12 + random.bounded(8.0) : random.bounded(12.0);
    const int size = qMax(1, int(std::pow(2.0, exponent)));
    QByteArray bytes(size, Qt::Uninitialized);
    static const char awkward[] = {'\0', '\r', '\n', '\n', char(0xe9), char(0xff), '<', '&'};
    for (char &byte : bytes) {
        const quint32 kind = random.bounded(10);
        byte = kind < 2 ? awkward[random.bounded(int(sizeof awkward))] : kind < 4 ? char(random.bounded(256))
                                                                               : char('a' + random.bounded(26));
    }
    // Line breaks at the edges of a write, where chunks meet.
    if (random.bounded(3) == 0)
        bytes.front() = random.bounded(2) ? '\n' : '\r';
    if (random.bounded(3) == 0)
        bytes.back() = random.bounded(2) ? '\n' : '\r';
    return bytes;
}

// What the pane must hold: each poll's new bytes appended as one paragraph;
// once bytes already shown have been cut from the log, the log from its start.
// As in the file, each poll's bytes carry on from the last's instead, and the
// lines are those of all the bytes shown, one after the other: zero bytes
// dropped, CR LF and a lone CR each one line break, a CR last not yet shown
// (an LF may follow), and as plain text a no-break space is a space.
class Expected
{
public:
    explicit Expected(bool asInFile) : asInFile(asInFile) {}
    void poll(const QByteArray &file, qsizetype smallestSincePoll)
    {
        if (smallestSincePoll < position)
            position = 0;
        if (file.size() <= position)
            return;
        const QByteArray chunk = file.mid(position);
        position = file.size();
        if (asInFile) {
            shown += chunk;
            return;
        }
        QTextCursor cursor(&document);
        cursor.movePosition(QTextCursor::End);
        if (!document.isEmpty())
            cursor.insertBlock();
        cursor.insertText(shownText(chunk));
    }
    QString text() const
    {
        if (!asInFile)
            return document.toPlainText();
        QString lines = shownText(shown);
        if (lines.endsWith(u'\r'))
            lines.chop(1);
        lines.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        return lines.replace(QChar(0xa0), QLatin1Char(' '));
    }

private:
    const bool asInFile;
    QTextDocument document;
    QByteArray shown;
    qint64 position = 0;
};

} // namespace

class TestLogTail : public QObject
{
    Q_OBJECT

private slots:
    void randomSequences();
    void randomSequencesAsInFile();
    void aLogAsInItsFileIsReadBackFromIt_data();
    void aLogAsInItsFileIsReadBackFromIt();
    void lineEndsAsTheFileHasThem_data();
    void lineEndsAsTheFileHasThem();
    void aCrLfLogRewrittenIsSaidSo_data();
    void aCrLfLogRewrittenIsSaidSo();

private:
    bool sequence(quint32 seed, bool asInFile, QString *failure);
    void sequences(bool asInFile);
};

bool TestLogTail::sequence(quint32 seed, bool asInFile, QString *failure)
{
    QRandomGenerator random(seed);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.script.log"));

    LogView pane;
    LogTail tail(&pane, 1 + random.bounded(64 * 1024));
    tail.setContinuous(asInFile);
    tail.restart(path);
    Expected expected(asInFile);

    QByteArray file;        // what the log holds now
    qsizetype smallest = 0; // the least it held since the last poll
    auto rewrite = [&] {
        QFile log(path);
        return log.open(QIODevice::WriteOnly) && log.write(file) == file.size();
    };
    auto poll = [&] {
        tail.poll();
        while (tail.isBusy())
            QCoreApplication::processEvents();
        expected.poll(file, smallest);
        smallest = file.size();
    };

    const int steps = 4 + random.bounded(20);
    for (int step = 0; step < steps; ++step) {
        const quint32 action = random.bounded(10);
        if (action < 5) {
            const QByteArray bytes = randomBytes(random);
            QFile log(path);
            if (!log.open(QIODevice::Append) || log.write(bytes) != bytes.size())
                return *failure = QStringLiteral("cannot append to the log"), false;
            file += bytes;
        } else if (action < 6 && !file.isEmpty()) {
            // Shrink to nothing, or to part of itself, and poll before it grows.
            const qsizetype keep = random.bounded(2) ? 0 : random.bounded(file.size());
            file.truncate(keep);
            if (!rewrite())
                return *failure = QStringLiteral("cannot truncate the log"), false;
            smallest = qMin(smallest, keep);
            poll();
        } else {
            poll();
        }
    }
    poll();

    if (pane.toPlainText() != expected.text()) {
        const QString shown = pane.toPlainText();
        const QString wanted = expected.text();
        qsizetype at = 0;
        while (at < qMin(shown.size(), wanted.size()) && shown[at] == wanted[at])
            ++at;
        *failure = QStringLiteral("pane differs at character %1 of %2 (expected %3 characters)")
                       .arg(at)
                       .arg(shown.size())
                       .arg(wanted.size());
        return false;
    }
    return true;
}

void TestLogTail::randomSequences()
{
    sequences(false);
}

void TestLogTail::randomSequencesAsInFile()
{
    sequences(true);
}

void TestLogTail::sequences(bool asInFile)
{
    const int count = qEnvironmentVariableIsSet("CFD_LOGTAIL_SEQUENCES")
                          ? qEnvironmentVariableIntValue("CFD_LOGTAIL_SEQUENCES")
                          : 200;
    const quint32 first = qEnvironmentVariableIsSet("CFD_LOGTAIL_SEED")
                              ? quint32(qEnvironmentVariableIntValue("CFD_LOGTAIL_SEED"))
                              : 20261216u;
    for (int i = 0; i < count; ++i) {
        const quint32 seed = first + quint32(i);
        QString failure;
        QVERIFY2(sequence(seed, asInFile, &failure),
                 qPrintable(QStringLiteral("seed %1 (rerun with CFD_LOGTAIL_SEED=%1 CFD_LOGTAIL_SEQUENCES=1): %2")
                                .arg(seed)
                                .arg(failure)));
    }
}

namespace {
// A line of a log rewritten in place: as it was shown, or lost. Its start may
// lie in a block that left the blocks at hand (the view and its marks read
// others meanwhile) and so was lost with the log's old text: then what is
// left is its end, from the block still at hand, after the '?' that says its
// start is lost (or, with the marker in a block of its own, the end alone).
// Never the new text.
bool shownOrLost(const QByteArray &line, const QByteArray &shown)
{
    const bool lost = line == "?";
    const bool whole = line == shown;
    const bool itsEnd = !line.isEmpty() && shown.endsWith(line);
    const bool partLost = line.startsWith('?') && shown.endsWith(line.mid(1));
    if (!lost && !whole && !itsEnd && !partLost)
        qWarning("shown %s, now %s", shown.constData(), line.constData());
    return lost || whole || itsEnd || partLost;
}
} // namespace

void TestLogTail::aLogAsInItsFileIsReadBackFromIt_data()
{
    QTest::addColumn<QString>("then");
    QTest::newRow("grown") << "grown";
    QTest::newRow("replaced and removed") << "replaced";
    QTest::newRow("emptied and written again") << "emptied";
    QTest::newRow("rewritten in place, lines moved") << "rewritten";
    QTest::newRow("rewritten in place, line ends kept") << "retouched";
    QTest::newRow("emptied and written longer between two polls") << "regrown";
    QTest::newRow("copied, then a new run empties it") << "copied";
}

// A log shown as in its file is not copied: blocks no longer at hand are read
// back from the log itself, through the handle it was read with. What the log
// no longer holds is kept where it can be, and otherwise said.
void TestLogTail::aLogAsInItsFileIsReadBackFromIt()
{
    QFETCH(QString, then);
    QTemporaryDir dir;
    qputenv("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")).toLocal8Bit());
    const QString path = dir.filePath(QStringLiteral("run.script.log"));

    // 24 MB of distinct lines: more blocks than are kept at hand.
    QByteArray old;
    for (int i = 0; old.size() < 24 * 1024 * 1024; ++i)
        old += QByteArray::number(i).rightJustified(10, '0') + QByteArray(89, 'r') + '\n';
    const auto write = [&](const QByteArray &bytes, QIODevice::OpenMode mode) {
        QFile log(path);
        QVERIFY(log.open(mode));
        QCOMPARE(log.write(bytes), bytes.size());
    };
    write(old, QIODevice::WriteOnly);

    LogView pane;
    LogTail tail(&pane);
    tail.setContinuous(true);
    tail.restart(path);
    const auto poll = [&] {
        tail.poll();
        QTRY_VERIFY(!tail.isBusy());
    };
    poll();
    const LogText &text = pane.text();
    QCOMPARE(text.size(), qint64(old.size()));
    QVERIFY(text.blocksInLogFile() > LogText::BlocksAtHand);
    QVERIFY2(text.spoolPath().isEmpty(), "a log shown as it is was copied to the spool");
    // The marks strip done reading, and the newest blocks the ones at hand.
    QTRY_VERIFY(pane.marks()->isDone());
    const qint64 kept = qint64(LogText::BlocksAtHand) * qint64(BigBlockBytes);
    QCOMPARE(text.bytes(old.size() - kept, kept), old.right(kept));

    const QByteArray fresh = QByteArray("new run\n").repeated(1000);
    if (then == QLatin1String("grown")) {
        write(fresh, QIODevice::Append);
        poll();
        QCOMPARE(text.bytes(0, text.size()), old + fresh);
        QVERIFY(text.storeNote().isEmpty());
    } else if (then == QLatin1String("replaced")) {
        QVERIFY(QFile::rename(path, path + QStringLiteral(".1")));
        write(fresh, QIODevice::WriteOnly);
        QVERIFY(QFile::remove(path + QStringLiteral(".1")));
        poll();
        poll(); // the old one ended, the new one read
        QCOMPARE(text.bytes(0, text.size()), old + fresh);
        QVERIFY(text.storeNote().isEmpty());
    } else if (then == QLatin1String("emptied")) {
        write(fresh, QIODevice::WriteOnly);
        poll();
        // The blocks at hand when it was seen are kept; older lines are lost, and said so.
        QCOMPARE(text.size(), qint64(old.size() + fresh.size()));
        QCOMPARE(text.bytes(old.size() - kept, kept + fresh.size()), old.right(kept) + fresh);
        // Each lost line a '?' of its own, shown and copied so.
        for (qint64 line : {0, 1, 63, 64, 65})
            QCOMPARE(text.lineBytes(line), QByteArray("?"));
        pane.setSelection(0, text.lineStart(130));
        QCOMPARE(pane.selectedText(), QString(QStringLiteral("?\n").repeated(130)));
        pane.copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString(QStringLiteral("?\n").repeated(130)));
        QCOMPARE(text.lineCount(), qint64(old.count('\n') + fresh.count('\n') + 1));
        // Every line kept at its own number, from where the lost ones end.
        for (qint64 line = (old.size() - kept) / 100 + 1, last = line + 200; line < last; ++line)
            QCOMPARE(text.lineBytes(line), old.mid(line * 100, 99));
        QVERIFY2(text.storeNote().contains(QLatin1String("emptied")), qPrintable(text.storeNote()));
        QVERIFY(!text.spoolPath().isEmpty());
    } else if (then == QLatin1String("retouched") || then == QLatin1String("regrown")) {
        QByteArray other = old;
        other.replace('r', 'x');
        if (then == QLatin1String("regrown"))
            other += fresh;
        write(other, then == QLatin1String("regrown") ? QIODevice::WriteOnly : QIODevice::ReadWrite);
        poll();
        // What was shown stays, or is said to be lost; never the new text in its place.
        for (qint64 line : {0, 1, 63, 64})
            QCOMPARE(text.lineBytes(line), QByteArray("?"));
        QVERIFY2(text.storeNote().contains(QLatin1String("rewrote")), qPrintable(text.storeNote()));
        if (then == QLatin1String("regrown"))
            QCOMPARE(text.lineBytes(text.lineCount() - 2), QByteArray("new run"));
        else
            QVERIFY(shownOrLost(text.lineBytes(text.lineCount() - 2), old.right(100).chopped(1)));
    } else if (then == QLatin1String("copied")) {
        pane.selectAll();
        pane.copy();
        tail.restart(path); // the next run: the pane starts again, and the log is emptied
        write(QByteArray(old.size(), 'R'), QIODevice::WriteOnly);
        poll();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromLatin1(old));
    } else {
        write(QByteArray("moved ") + old.chopped(6), QIODevice::ReadWrite);
        poll();
        QCOMPARE(text.size(), qint64(old.size()));
        for (qint64 line : {0, 1, 63, 64})
            QCOMPARE(text.lineBytes(line), QByteArray("?"));
        QVERIFY2(text.storeNote().contains(QLatin1String("rewrote")), qPrintable(text.storeNote()));
        // Found while painting, with no new text: whoever shows the note hears of it.
        QSignalSpy noted(&pane, &LogView::storeNoteChanged);
        pane.verticalScrollBar()->setValue(0);
        pane.grab(); // painted, on any platform, shown on a screen or not
        QVERIFY(noted.wait());
        QVERIFY(shownOrLost(text.lineBytes(text.lineCount() - 2), old.right(100).chopped(1)));
    }
    qunsetenv("XDG_CACHE_HOME");
}

void TestLogTail::lineEndsAsTheFileHasThem_data()
{
    QTest::addColumn<QByteArrayList>("ends");  // line i ends with ends[i % ends.size()]
    QTest::addColumn<int>("zeroAt");           // the line with a zero byte before its LF (-1: none)
    QTest::addColumn<int>("pollEdgeAt");       // the line whose CR the first poll ends on (-1: one poll)
    QTest::addColumn<int>("spooledBlocks");    // of the 11 full blocks of text

    QTest::newRow("CR LF") << QByteArrayList{"\r\n"} << -1 << -1 << 0;
    QTest::newRow("LF") << QByteArrayList{"\n"} << -1 << -1 << 0;
    QTest::newRow("CR LF and LF mixed") << QByteArrayList{"\r\n", "\n", "\n", "\r\n"} << -1 << -1 << 0;
    QTest::newRow("CR at a poll's end, its LF in the next") << QByteArrayList{"\r\n"} << -1 << 125000 << 0;
    QTest::newRow("lone CR") << QByteArrayList{"\r"} << -1 << -1 << 11;
    QTest::newRow("CR, zero byte, LF in the first block") << QByteArrayList{"\r\n"} << 5 << -1 << 1;
    QTest::newRow("a zero byte in the first block, LF") << QByteArrayList{"\n"} << 5 << -1 << 1;
}

// Whatever ends its lines, the pane shows, finds and copies the log's lines
// without their line ends, and reads back from the file every block that holds
// its bytes as they are, CRs of CR LF included: only blocks holding a line
// that differs (a lone CR, a zero byte) are kept in the spool.
void TestLogTail::lineEndsAsTheFileHasThem()
{
    QFETCH(QByteArrayList, ends);
    QFETCH(int, zeroAt);
    QFETCH(int, pollEdgeAt);
    QFETCH(int, spooledBlocks);
    QTemporaryDir dir;
    qputenv("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")).toLocal8Bit());
    const QString path = dir.filePath(QStringLiteral("run.script.log"));

    // 250,000 distinct lines of 98 characters and one more: 24,750,004 bytes shown, 11 full blocks.
    constexpr int Lines = 250000;
    const auto line = [](int i) { return QByteArray::number(i).rightJustified(10, '0') + QByteArray(88, 'r'); };
    QByteArray file, shown;
    qsizetype edge = -1;
    for (int i = 0; i < Lines; ++i) {
        QByteArray end = ends[i % ends.size()];
        if (i == zeroAt)
            end.insert(end.size() - 1, '\0');
        file += line(i) + end;
        if (i == pollEdgeAt)
            edge = file.size() - 1; // between its CR and LF
        shown += line(i) + '\n';
    }
    file += "end\n"; // what follows the last line's end: a CR last in a log waits for a possible LF
    shown += "end\n";
    const auto write = [&](const QByteArray &bytes, QIODevice::OpenMode mode) {
        QFile log(path);
        QVERIFY(log.open(mode));
        QCOMPARE(log.write(bytes), bytes.size());
    };

    LogView pane;
    LogTail tail(&pane);
    tail.setContinuous(true);
    tail.restart(path);
    const auto poll = [&] {
        tail.poll();
        QTRY_VERIFY(!tail.isBusy());
    };
    if (edge >= 0) {
        write(file.left(edge), QIODevice::WriteOnly);
        poll();
        write(file.mid(edge), QIODevice::Append);
    } else {
        write(file, QIODevice::WriteOnly);
    }
    poll();
    QTRY_VERIFY(pane.marks()->isDone());

    const LogText &text = pane.text();
    QCOMPARE(text.size(), qint64(24750004));
    QCOMPARE(text.lineCount(), qint64(Lines + 2));
    QCOMPARE(pane.toPlainText(), QString::fromLatin1(shown)); // every block read back
    for (int i : {0, 5, 6, 64, 125000, 125001, Lines - 1})
        QCOMPARE(text.lineBytes(i), line(i));
    QCOMPARE(text.find("0000000006r", 0), qint64(6 * 99));
    QCOMPARE(text.find("rr\n0000000007", 0), qint64(7 * 99 - 3)); // across a line end, as the pane has it
    QCOMPARE(text.find("\r", 0), qint64(-1));
    pane.setSelection(text.lineStart(4), text.lineStart(7));
    pane.copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromLatin1(line(4) + '\n' + line(5) + '\n' + line(6) + '\n'));

    QCOMPARE(text.blocksInLogFile(), qint64(11 - spooledBlocks));
    const qint64 spool = text.spoolPath().isEmpty() ? 0 : QFileInfo(text.spoolPath()).size();
    QCOMPARE(spool, spooledBlocks * qint64(BigBlockBytes));
    qunsetenv("XDG_CACHE_HOME");
}

void TestLogTail::aCrLfLogRewrittenIsSaidSo_data()
{
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::newRow("CR LF to LF, the file shorter") << QByteArray("\r\n") << QByteArray("\n");
    QTest::newRow("CRs to blanks, the file as long") << QByteArray("\r\n") << QByteArray(" \n");
    QTest::newRow("line ends moved, the text the same") << QByteArray("r\r\n") << QByteArray("\r\nr");
}

// A CR LF log rewritten in place after it was shown: its lines read back
// from it are shown as they were or as lost, never as the new text.
void TestLogTail::aCrLfLogRewrittenIsSaidSo()
{
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QTemporaryDir dir;
    qputenv("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")).toLocal8Bit());
    const QString path = dir.filePath(QStringLiteral("run.script.log"));
    QByteArray old;
    for (int i = 0; old.size() < 24 * 1024 * 1024; ++i)
        old += QByteArray::number(i).rightJustified(10, '0') + QByteArray(88, 'r') + "\r\n";
    const auto write = [&](const QByteArray &bytes) {
        QFile log(path);
        QVERIFY(log.open(QIODevice::ReadWrite));
        QCOMPARE(log.write(bytes), bytes.size());
    };
    write(old);

    LogView pane;
    LogTail tail(&pane);
    tail.setContinuous(true);
    tail.restart(path);
    tail.poll();
    QTRY_VERIFY(!tail.isBusy());
    QTRY_VERIFY(pane.marks()->isDone());
    const LogText &text = pane.text();
    QVERIFY(text.blocksInLogFile() > LogText::BlocksAtHand);

    write(QByteArray(old).replace(from, to));
    for (qint64 line : {0, 1, 63, 64})
        QCOMPARE(text.lineBytes(line), QByteArray("?"));
    QCOMPARE(text.lineBytes(text.lineCount() - 2), old.right(100).chopped(2)); // at hand, as it was
    QVERIFY2(text.storeNote().contains(QLatin1String("rewrote")), qPrintable(text.storeNote()));
    qunsetenv("XDG_CACHE_HOME");
}

QTEST_MAIN(TestLogTail)
#include "tst_logtail.moc"
