// The log view as people use it: select, copy, find; and what it holds.

#include "FindBar.h"
#include "LogFilter.h"
#include "LogMarks.h"
#include "fixture.h"
#include "LogSearch.h"
#include "LogText.h"
#include "LogView.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <csignal>
#include <sys/resource.h>

namespace {

void append(LogView &view, const QByteArray &text, bool newParagraph = true)
{
    view.appendText(text.constData(), text.size(), newParagraph);
}

// Fifty lines with "residual" in each, in capitals on every fifth.
QByteArray residualLines(int from = 0, int count = 50)
{
    QByteArray lines;
    for (int i = from; i < from + count; ++i)
        lines += "step " + QByteArray::number(i) + (i % 5 == 4 ? " RESIDUAL" : " residual") + " 1.0e-03\n";
    return lines;
}

// Pixels of the colour that marks a match (the mark over a white ground).
int markedPixels(LogView &view)
{
    const QImage image = view.viewport()->grab().toImage();
    int marked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            marked += colour.red() > 240 && colour.green() > 210 && colour.green() < 245 && colour.blue() < 130;
        }
    return marked;
}

} // namespace

class TestLogView : public QObject
{
    Q_OBJECT

private slots:
    void paragraphsAndLines();
    void copyIsPlainTextMadeWhenAsked();
    void copyOutlivesANewRun();
    void pasteIntoAnotherProgram_data();
    void pasteIntoAnotherProgram();
    void keyboardSelection();
    void mouseSelection();
    void findAcrossBlocks_data();
    void findAcrossBlocks();
    void screenReadersGetTheVisibleLines();
    void findAsYouTypeNeverHoldsTheWindow();
    void findBarStepsThroughMatches_data();
    void findBarStepsThroughMatches();
    void findKeepsUpWithTheLog();
    void findPreviousRoundTheStartWhileTheLogGrows();
    void textOnDisk_data();
    void textOnDisk();
    void spoolsLeftBehindAreRemoved();
    void filterShowsMatchingLines_data();
    void filterShowsMatchingLines();
    void filterBarInANarrowView_data();
    void filterBarInANarrowView();
    void marksBesideTheScrollBar();
    void marksOfHugeInput_data();
    void marksOfHugeInput();
};

void TestLogView::paragraphsAndLines()
{
    LogView view;
    append(view, "first\nsecond");
    append(view, "third\n");
    append(view, QByteArray(), true);
    append(view, "fourth");
    QCOMPARE(view.toPlainText(), QStringLiteral("first\nsecond\nthird\n\n\nfourth"));
    QCOMPARE(view.text().lineCount(), 6);
    QCOMPARE(view.text().lineLength(1), 6);
    QCOMPARE(view.text().lineAt(view.text().lineStart(2)), 2);
}

void TestLogView::copyIsPlainTextMadeWhenAsked()
{
    LogView view;
    append(view, "<b>bold</b> &amp; caf\xe9\xa0x\nnext line");
    view.selectAll();
    view.copy();

    const QMimeData *copied = QApplication::clipboard()->mimeData();
    QVERIFY(copied);
    QCOMPARE(copied->formats(), QStringList{QStringLiteral("text/plain")}); // no HTML, no rich text
    QCOMPARE(copied->text(), QString::fromUtf8("<b>bold</b> &amp; caf\xc3\xa9 x\nnext line"));
    QCOMPARE(copied->data(QStringLiteral("text/plain")), QByteArray("<b>bold</b> &amp; caf\xc3\xa9 x\nnext line"));

    view.setSelection(3, 7);
    QCOMPARE(view.selectedText(), QStringLiteral("bold"));
}

void TestLogView::copyOutlivesANewRun()
{
    LogView view;
    append(view, "old run\n");
    view.selectAll();
    view.copy();
    view.clear();
    append(view, "new run\n");
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("old run\n"));
}

void TestLogView::pasteIntoAnotherProgram_data()
{
    QTest::addColumn<QString>("selection");
    QTest::newRow("clipboard") << QStringLiteral("clipboard");
    QTest::newRow("primary") << QStringLiteral("primary");
}

// Another program takes a long selection through the X server, in pieces
// (under X only: the test runs again in a real X display).
void TestLogView::pasteIntoAnotherProgram()
{
    QFETCH(QString, selection);
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X display");
    if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
        QSKIP("needs xclip");

    // Lines with Latin-1 letters and no-break spaces, and one far longer than a piece.
    QByteArray log;
    for (int i = 0; log.size() < 3 << 20; ++i)
        log += "it " + QByteArray::number(i) + " caf\xe9\xa0r\xe9sidu " + QByteArray(i % 300, 'x') + '\n';
    log += QByteArray(1500000, 'y') + "\xb5\n";
    log += "last line without a break";
    LogView view;
    append(view, log);
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.selectAll();
    if (selection == QLatin1String("clipboard"))
        view.copy();
    QByteArray expected = QString::fromLatin1(log).replace(QChar::Nbsp, u' ').toUtf8();

    const auto paste = [&](QProcess &xclip) {
        xclip.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), selection,
                                              QStringLiteral("-t"), QStringLiteral("UTF8_STRING")});
    };
    // Two programs at once, then one more after a program that left half way.
    QProcess first, second;
    paste(first);
    paste(second);
    QTRY_COMPARE_WITH_TIMEOUT(first.state(), QProcess::NotRunning, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 60000);
    QCOMPARE(first.exitCode(), 0);
    QVERIFY(first.readAllStandardOutput() == expected);
    QVERIFY(second.readAllStandardOutput() == expected);

    QProcess leaving;
    paste(leaving);
    QTRY_VERIFY_WITH_TIMEOUT(leaving.bytesAvailable() > 0, 60000);
    leaving.kill(); // it may have taken it all by now: then it has left anyway
    QTRY_COMPARE_WITH_TIMEOUT(leaving.state(), QProcess::NotRunning, 30000);
    QProcess last;
    paste(last);
    QTRY_COMPARE_WITH_TIMEOUT(last.state(), QProcess::NotRunning, 60000);
    QVERIFY(last.readAllStandardOutput() == expected);
}

void TestLogView::keyboardSelection()
{
    LogView view;
    view.resize(300, 200);
    append(view, "alpha\nbeta\ngamma");
    view.setSelection(1, 1); // after "a"
    QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(view.selectedText(), QStringLiteral("lpha\nb"));
    QTest::keyClick(&view, Qt::Key_End, Qt::ShiftModifier);
    QCOMPARE(view.selectedText(), QStringLiteral("lpha\nbeta"));
    QTest::keyClick(&view, Qt::Key_End, Qt::ShiftModifier | Qt::ControlModifier);
    QCOMPARE(view.selectedText(), QStringLiteral("lpha\nbeta\ngamma"));
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(view.selectedText(), view.toPlainText());
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("alpha\nbeta\ngamma"));
}

void TestLogView::mouseSelection()
{
    LogView view;
    view.resize(400, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    append(view, "first line\nsecond line\nthird line");
    const int height = view.fontMetrics().lineSpacing();
    QWidget *area = view.viewport();

    // From the start of the first line to the end of the second.
    QTest::mousePress(area, Qt::LeftButton, {}, QPoint(1, 4 + height / 2));
    QMouseEvent move(QEvent::MouseMove, QPointF(390, 4 + height + height / 2), area->mapToGlobal(QPointF(390, 4 + height + height / 2)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area, &move);
    QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(390, 4 + height + height / 2));
    QCOMPARE(view.selectedText(), QStringLiteral("first line\nsecond line"));
    if (QApplication::clipboard()->supportsSelection())
        QCOMPARE(QApplication::clipboard()->text(QClipboard::Selection), view.selectedText());

    // A double click takes the word.
    QTest::mouseDClick(area, Qt::LeftButton, {}, QPoint(view.fontMetrics().horizontalAdvance(QStringLiteral("third l")) + 4,
                                                         4 + 2 * height + height / 2));
    QCOMPARE(view.selectedText(), QStringLiteral("line"));
}

void TestLogView::findAcrossBlocks_data()
{
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<QByteArray>("needle");
    QTest::addColumn<qint64>("found");

    const qint64 edge = qint64(BigBlockBytes); // where the first block ends // where the text's first block ends
    QTest::newRow("straddling blocks") << true << QByteArray("Residual") << edge - 3;
    QTest::newRow("any case") << false << QByteArray("rESIDUAL") << edge - 3;
    QTest::newRow("case differs") << true << QByteArray("residual") << qint64(-1);
    QTest::newRow("at the end") << true << QByteArray("end.") << 2 * edge + 4;
}

void TestLogView::findAcrossBlocks()
{
    QFETCH(bool, caseSensitive);
    QFETCH(QByteArray, needle);
    QFETCH(qint64, found);

    LogText text;
    const qint64 edge = qint64(BigBlockBytes); // where the first block ends
    const QByteArray filler(edge - 3, 'x');
    text.append(filler.constData(), filler.size());
    text.append("Residual", 8);
    const QByteArray more(edge - 1, 'y');
    text.append(more.constData(), more.size());
    text.append("end.", 4);
    QCOMPARE(text.find(needle, 0, false, caseSensitive), found);
    if (found >= 0) {
        QCOMPARE(text.find(needle, text.size(), true, caseSensitive), found);
        QCOMPARE(text.find(needle, found + 1, false, caseSensitive), qint64(-1));
    }
}

void TestLogView::screenReadersGetTheVisibleLines()
{
    LogView view;
    view.resize(300, 120);
    QByteArray lines;
    for (int i = 0; i < 500; ++i)
        lines += "line " + QByteArray::number(i) + '\n';
    append(view, lines);
    view.verticalScrollBar()->setValue(100);

    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&view);
    QVERIFY(accessible);
    const QString shown = accessible->text(QAccessible::Value);
    QVERIFY2(shown.startsWith(QStringLiteral("line 100\n")), qPrintable(shown));
    QVERIFY(!shown.contains(QStringLiteral("line 99\n")));
    QVERIFY(!shown.contains(QStringLiteral("line 200\n")));
}

void TestLogView::textOnDisk_data()
{
    QTest::addColumn<QString>("cache"); // "folder", "a file", or "full" (the disk full after two blocks)
    QTest::newRow("spooled") << "folder";
    QTest::newRow("no cache folder can be made") << "a file";
    QTest::newRow("the disk full after two blocks") << "full";
}

// 24 megabytes of lines of every length (empty ones, and one longer than a
// block) in pieces of any size: every line, position, piece of text and match
// is what was appended, whether the text went to the spool or stayed in memory.
void TestLogView::textOnDisk()
{
    QFETCH(QString, cache);
    QTemporaryDir home;
    const QString folder = home.filePath(QStringLiteral("cache"));
    if (cache == QLatin1String("a file")) {
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    qputenv("XDG_CACHE_HOME", folder.toLocal8Bit());
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    const rlimit unlimited = limit;
    if (cache == QLatin1String("full")) {
        std::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails, as on a full disk
        limit.rlim_cur = 2 * BigBlockBytes + 1000;
        QVERIFY(setrlimit(RLIMIT_FSIZE, &limit) == 0);
    }

    QRandomGenerator random(17);
    QByteArray reference;
    while (reference.size() < 24 * 1024 * 1024) { // more blocks than are kept at hand
        const int kind = random.bounded(10);
        const qsizetype length = kind == 0 ? 0 : kind == 1 ? random.bounded(3000) : random.bounded(120);
        reference += QByteArray(length, char('a' + random.bounded(26))) + '\n';
        if (reference.size() > 5 * 1024 * 1024 && reference.size() < 5 * 1024 * 1024 + 200)
            reference += QByteArray(qsizetype(BigBlockBytes) + 5000, 'L') + '\n';
    }
    const qsizetype needleAt = 3 * qsizetype(BigBlockBytes) - 4;
    reference.replace(needleAt, 9, "Residual!");
    std::vector<qint64> starts{0};
    for (qsizetype i = 0; i < reference.size(); ++i)
        if (reference[i] == '\n')
            starts.push_back(i + 1);

    QString spool;
    {
        LogText text;
        for (qsizetype at = 0; at < reference.size();) {
            const qsizetype piece = std::min<qsizetype>(reference.size() - at, random.bounded(1, 300000));
            text.append(reference.constData() + at, piece);
            at += piece;
        }
        setrlimit(RLIMIT_FSIZE, &unlimited);
        QCOMPARE(text.size(), qint64(reference.size()));
        QCOMPARE(text.lineCount(), qint64(starts.size()));
        for (int i = 0; i < 3000; ++i) {
            const qint64 line = i < 100 ? qint64(starts.size()) - 1 - i : random.bounded(qint64(starts.size()));
            QCOMPARE(text.lineStart(line), starts[std::size_t(line)]);
            const qint64 end = line + 1 < qint64(starts.size()) ? starts[std::size_t(line) + 1] - 1 : reference.size();
            QCOMPARE(text.lineLength(line), end - starts[std::size_t(line)]);
            const qint64 position = random.bounded(qint64(reference.size()));
            const qint64 holding = std::upper_bound(starts.begin(), starts.end(), position) - starts.begin() - 1;
            QCOMPARE(text.lineAt(position), holding);
        }
        for (int i = 0; i < 20; ++i) {
            const qint64 position = random.bounded(qint64(reference.size()));
            const qint64 length = random.bounded(qint64(5 * 1024 * 1024));
            QCOMPARE(text.text(position, length), QString::fromLatin1(reference.mid(position, length)));
        }
        QCOMPARE(text.find("residual!", 0, false, false), qint64(needleAt));
        QCOMPARE(text.find("Residual!", reference.size(), true), qint64(needleAt));
        QCOMPARE(text.longestLine(), qint64(BigBlockBytes) + 5000);

        spool = text.spoolPath();
        if (cache == QLatin1String("folder")) {
            QVERIFY2(text.storeNote().isEmpty(), qPrintable(text.storeNote()));
            QVERIFY(QFile::exists(spool));
            QVERIFY(text.blocksInMemory() <= LogText::BlocksAtHand + 1);
        } else {
            // Every block in memory: the two spooled ones at hand, the rest kept.
            QCOMPARE(spool.isEmpty(), cache == QLatin1String("a file"));
            QVERIFY(text.storeNote().contains(cache == QLatin1String("full") ? QLatin1String("could not be written") : QLatin1String("no spool file")));
            QCOMPARE(text.blocksInMemory(), (reference.size() + qint64(BigBlockBytes) - 1) / qint64(BigBlockBytes));
        }
    }
    QVERIFY(spool.isEmpty() || !QFile::exists(spool)); // the spool goes with the text
    qunsetenv("XDG_CACHE_HOME");
}

// A spool a killed program left is removed when the next is made; one in use
// by another text is not.
void TestLogView::spoolsLeftBehindAreRemoved()
{
    QTemporaryDir home;
    qputenv("XDG_CACHE_HOME", home.path().toLocal8Bit());
    const QByteArray lines = QByteArray(99, 'a') + '\n';
    const auto fill = [&](LogText &text) {
        for (int i = 0; i < 30000; ++i) // 3 MB: one block spooled
            text.append(lines.constData(), lines.size());
    };
    LogText inUse;
    fill(inUse);
    QVERIFY(QFile::exists(inUse.spoolPath()));
    const QString left = QFileInfo(inUse.spoolPath()).dir().filePath(QStringLiteral("log-left00.spool"));
    QFile leftBehind(left);
    QVERIFY(leftBehind.open(QIODevice::WriteOnly));
    leftBehind.write(QByteArray(4096, 'x'));
    leftBehind.close();

    LogText next;
    fill(next);
    QVERIFY(QFile::exists(next.spoolPath()));
    QVERIFY(!QFile::exists(left));
    QVERIFY(QFile::exists(inUse.spoolPath()));
    QCOMPARE(inUse.lineBytes(0), lines.chopped(1));
    qunsetenv("XDG_CACHE_HOME");
}

void TestLogView::filterShowsMatchingLines_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("expression");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<QList<qint64>>("lines"); // of the first 50, from 0
    QTest::addColumn<QString>("count");

    // Of the lines after the first, which asks a question.
    QList<qint64> every, capitals, fives;
    for (qint64 i = 0; i < 50; ++i) {
        every << i + 1;
        if (i % 5 == 4)
            capitals << i + 1;
        if (i % 10 == 5)
            fives << i + 1;
    }
    QTest::newRow("plain, any case") << "Residual" << false << false << every << "50 lines";
    QTest::newRow("plain, match case") << "RESIDUAL" << false << true << capitals << "10 lines";
    QTest::newRow("regular expression") << "^step [0-9]*5 " << true << false << fives << "5 lines";
    QTest::newRow("not a regular expression") << "step (" << true << false << QList<qint64>() << "Not a regular expression";
    QTest::newRow("nowhere") << "nowhere" << false << false << QList<qint64>() << "0 lines";
    QTest::newRow("not in an 8-bit log") << QString::fromUtf8("\xe2\x82\xac") << false << false << QList<qint64>() << "0 lines";
    QTest::newRow("not in an 8-bit log, an expression") << QString::fromUtf8("\xe2\x89\xa5|\xe2\x82\xac") << true << false
                                                         << QList<qint64>() << "0 lines";
}

// The lines that match, each after its number, kept up as the log grows;
// closing goes back to the whole log at the line chosen.
void TestLogView::filterShowsMatchingLines()
{
    QFETCH(QString, pattern);
    QFETCH(bool, expression);
    QFETCH(bool, matchCase);
    QFETCH(QList<qint64>, lines);
    QFETCH(QString, count);

    LogView view;
    view.resize(700, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    append(view, "Is the mesh fine enough? Yes.\n" + residualLines());
    LogFilter *filter = view.filter();
    filter->open();
    filter->expressionBox()->setChecked(expression);
    filter->caseBox()->setChecked(matchCase);
    filter->field()->insert(pattern); // as typed (key clicks carry Latin-1 only)
    QTRY_VERIFY(filter->isDone());
    QCOMPARE(QList<qint64>(filter->matchingLines().begin(), filter->matchingLines().end()), lines);
    QCOMPARE(filter->countLabel()->text(), count);
    QCOMPARE(filter->matchView()->isVisible(), count != QLatin1String("Not a regular expression"));
    if (lines.isEmpty())
        return;
    const LogText &shown = filter->matchView()->text();
    QCOMPARE(shown.text(0, shown.lineLength(0)),
             QStringLiteral("%1  ").arg(lines.front() + 1, 9) + view.text().text(view.text().lineStart(lines.front()), view.text().lineLength(lines.front())));

    // The log grows: its new matches join, and the count with them.
    append(view, residualLines(50, 50), false);
    QTRY_VERIFY(filter->isDone());
    QCOMPARE(qint64(filter->matchingLines().size()), 2 * qint64(lines.size()));
    QCOMPARE(filter->matchingLines().back(), lines.back() + 50);

    // The third match chosen, then back to the whole log: that line selected.
    filter->matchView()->setSelection(shown.lineStart(2), shown.lineStart(2) + 3);
    QTest::keyClick(filter->field(), Qt::Key_Escape);
    QVERIFY(!filter->isVisible() && !filter->matchView()->isVisible());
    QCOMPARE(view.selectedText(), view.text().text(view.text().lineStart(lines[2]), view.text().lineLength(lines[2])));
}

// Lines that say error or warning, or hold a NaN or an infinity, as words of
// their own, are ticked beside the scroll bar; a click on a tick selects its line.
void TestLogView::marksBesideTheScrollBar()
{
    LogView view;
    view.resize(600, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QByteArray log;
    for (int i = 0; i < 2000; ++i) {
        if (i == 100)
            log += "*** ERROR: the mesh has negative volumes\n";
        else if (i == 700)
            log += "Warning: bounding k, min: -1e-8\n";
        else if (i == 1000) // longer than the strip looks through at once
            log += QByteArray(600000, 'x') + " error " + QByteArray(300000, 'y') + '\n';
        else if (i == 1200)
            log += "iter 1200  p = nan  U = 1.0e-03\n";
        else if (i == 1500)
            log += "time step continuity errors : sum local = 1e-9; no warnings; p = -Inf\n";
        else if (i == 1800)
            log += "errors, warnings, nano, information: none of these\n";
        else
            log += "step " + QByteArray::number(i) + " residual 1.0e-03\n";
    }
    append(view, log);
    LogMarks *marks = view.marks();
    QTRY_VERIFY(marks->isDone());
    QCOMPARE(int(marks->marks().size()), 5);
    const qint64 lines[] = {100, 700, 1000, 1200, 1500};
    const LogMarks::Kind kinds[] = {LogMarks::Error, LogMarks::Warning, LogMarks::Error, LogMarks::Error,
                                    LogMarks::Error};
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(marks->marks()[std::size_t(i)].line, lines[i]);
        QCOMPARE(marks->marks()[std::size_t(i)].kind, kinds[i]);
    }
    // Beside the text, not over it, and drawn in its colours.
    QVERIFY(marks->isVisible());
    QVERIFY(!marks->geometry().intersects(view.viewport()->geometry()));
    const QImage strip = marks->grab().toImage();
    QCOMPARE(strip.pixelColor(LogMarks::Width / 2, marks->yOfLine(700)), QColor(230, 150, 0));

    QTest::mouseClick(marks, Qt::LeftButton, {}, QPoint(LogMarks::Width / 2, marks->yOfLine(700) + 1));
    QCOMPARE(view.selectedText(), QStringLiteral("Warning: bounding k, min: -1e-8"));

    // More log, more marks; a new run starts them again.
    append(view, "Floating point exception: NaN\n", false);
    QTRY_COMPARE(int(marks->marks().size()), 6);
    QCOMPARE(marks->marks().back().line, 2000);
    view.clear();
    QTRY_VERIFY(marks->marks().empty());
}

void TestLogView::marksOfHugeInput_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<qint64>("errors");
    QTest::addColumn<qint64>("warnings");
    QTest::addColumn<qint64>("firstMarked");

    const QByteArray start = "step 1 residual 1.0e-03\n";
    QTest::newRow("one word of 64 MB, then an error")
        << start + QByteArray(64 << 20, 'x') + " error\n" + start << qint64(1) << qint64(0) << qint64(1);
    QByteArray words = QByteArray("ab cd ").repeated(1 << 20); // 6 MB
    words.replace(3 << 20, 9, " Warning ");
    QTest::newRow("a line of 6 MB of words, a warning inside")
        << start + words + '\n' << qint64(0) << qint64(1) << qint64(1);
    QTest::newRow("a warning on every line")
        << QByteArray("Warning: bounding k, min: -1e-8\n").repeated(300000) << qint64(0) << qint64(300000) << qint64(0);
}

// A line of any length is looked through in pieces, and a log marked on
// every line costs the strip no more than it can show: the window answers
// all along, and the counts stay whole.
void TestLogView::marksOfHugeInput()
{
    QFETCH(QByteArray, log);
    QFETCH(qint64, errors);
    QFETCH(qint64, warnings);
    QFETCH(qint64, firstMarked);

    LogView view;
    view.resize(600, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    LogMarks *marks = view.marks();
    append(view, log); // at once here; the log's reader hands it over in slices
    const StallProbe probe;
    QTRY_VERIFY_WITH_TIMEOUT(marks->isDone(), 20000);
    QVERIFY2(probe.longest() < 100, qPrintable(QString::number(probe.longest())));
    QVERIFY(!marks->marks().empty());
    QVERIFY(marks->marks().size() <= LogMarks::MostMarks);
    QCOMPARE(marks->marks().front().line, firstMarked);
    QCOMPARE(marks->toolTip(), QStringLiteral("%1 lines with an error or a NaN, %2 with a warning: click to go to one")
                                   .arg(errors)
                                   .arg(warnings));
    // Ticks reach the end of the log, and a click still lands on a marked line.
    QVERIFY(marks->marks().back().line >= view.text().lineCount() - 1 - 2 * (view.text().lineCount() / qint64(LogMarks::MostMarks) + 1));
    QTest::mouseClick(marks, Qt::LeftButton, {}, QPoint(LogMarks::Width / 2, marks->height() - 1));
    QVERIFY(view.selectedText().contains(QLatin1String("rror")) || view.selectedText().contains(QLatin1String("arning")));
}

QTEST_MAIN(TestLogView)
#include "tst_logview.moc"

void TestLogView::findBarStepsThroughMatches_data()
{
    QTest::addColumn<QString>("needle");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<QStringList>("keys");      // pressed one after another
    QTest::addColumn<QStringList>("summaries"); // after typing, then after each key

    const QStringList keys{"Enter", "Shift+Enter", "Shift+F3", "F3", "F3"};
    QTest::newRow("any case, going round both ends")
        << "residual" << false << keys << QStringList{"1 of 50", "2 of 50", "1 of 50", "50 of 50", "1 of 50", "2 of 50"};
    QTest::newRow("match case") << "residual" << true << keys
                                << QStringList{"1 of 40", "2 of 40", "1 of 40", "40 of 40", "1 of 40", "2 of 40"};
    QTest::newRow("capitals only") << "RESIDUAL" << true << QStringList{"Shift+Enter"}
                                   << QStringList{"1 of 10", "10 of 10"};
    QTest::newRow("nowhere") << "pressure" << false << QStringList{"Enter"} << QStringList{"No matches", "No matches"};
    QTest::newRow("not in an 8-bit log") << QString::fromUtf8("r\xc3\xa9sidu \xe2\x82\xac") << false << QStringList{"F3"}
                                         << QStringList{"No matches", "No matches"};
}

void TestLogView::findBarStepsThroughMatches()
{
    QFETCH(QString, needle);
    QFETCH(bool, caseSensitive);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, summaries);

    LogView view;
    view.resize(500, 200);
    append(view, residualLines());
    view.verticalScrollBar()->setValue(0); // finding starts from what is on screen
    view.show();
    view.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&view));
    FindBar *bar = view.findBar();
    QVERIFY(bar->isHidden());
    QCOMPARE(markedPixels(view), 0);

    QTest::keyClick(&view, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(bar->isVisible());
    QVERIFY(bar->field()->hasFocus());
    bar->caseBox()->setChecked(caseSensitive);
    bar->field()->insert(needle); // as typed (key clicks carry Latin-1 only)
    QTRY_COMPARE(bar->countLabel()->text(), summaries[0]);
    for (int i = 0; i < keys.size(); ++i) {
        const QKeySequence key = QKeySequence::fromString(keys[i]);
        QTest::keySequence(QApplication::focusWidget(), key);
        QTRY_COMPARE(bar->countLabel()->text(), summaries[i + 1]);
        if (!summaries[i + 1].startsWith(QLatin1String("No"))) {
            QCOMPARE(view.selectedText().compare(needle, caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive), 0);
            // The match is shown below the bar, unless the text cannot scroll that far.
            const qint64 row = view.text().lineAt(view.selectionStart()) - view.verticalScrollBar()->value();
            QVERIFY(view.verticalScrollBar()->value() == 0
                    || row * view.fontMetrics().lineSpacing() >= bar->geometry().bottom() - view.viewport()->y());
        }
    }
    // Other matches on screen are marked while the bar is open.
    if (!summaries.last().startsWith(QLatin1String("No")))
        QVERIFY(markedPixels(view) > 0);

    QTest::keyClick(bar->field(), Qt::Key_Escape);
    QVERIFY(bar->isHidden());
    QVERIFY(view.hasFocus());
    QCOMPARE(markedPixels(view), 0);
}

// In a large log, a word that is far away or nowhere is looked for a slice at
// a time: the window answers all along, and the newest key wins.
void TestLogView::findAsYouTypeNeverHoldsTheWindow()
{
    LogView view;
    view.resize(500, 200);
    const QByteArray lines = QByteArray("iter 12 mass 1.0e-03 u-momentum 2.0e-04\n").repeated(1 << 16);
    for (int i = 0; i < 160; ++i) // about 500 MB
        append(view, lines, i == 0);
    append(view, "the momentary last line\n", false);
    view.verticalScrollBar()->setValue(0);
    view.show();
    FindBar *bar = view.findBar();
    bar->open();

    const StallProbe probe;
    for (const QString &typed : {QStringLiteral("m"), QStringLiteral("mo"), QStringLiteral("moment"), QStringLiteral("momenta")}) {
        bar->field()->setText(typed);
        QCoreApplication::processEvents();
    }
    QTRY_COMPARE_WITH_TIMEOUT(view.selectedText(), QStringLiteral("momenta"), 20000);
    QCOMPARE(view.text().lineAt(view.selectionStart()), view.text().lineCount() - 2);
    // Back from there: nothing before it in 500 MB, so round the end to it again.
    view.setSelection(0, 0);
    QTest::keyClick(bar->field(), Qt::Key_Return, Qt::ShiftModifier);
    QTRY_COMPARE_WITH_TIMEOUT(view.selectedText(), QStringLiteral("momenta"), 20000);
    QCOMPARE(view.text().lineAt(view.selectionStart()), view.text().lineCount() - 2);
    bar->field()->setText(QStringLiteral("nowhere"));
    QTRY_COMPARE_WITH_TIMEOUT(bar->countLabel()->text(), QStringLiteral("No matches"), 20000);
    QVERIFY2(probe.longest() < 100, qPrintable(QString::number(probe.longest())));
}

void TestLogView::findKeepsUpWithTheLog()
{
    LogView view;
    view.resize(500, 200);
    append(view, residualLines());
    view.verticalScrollBar()->setValue(0);
    FindBar *bar = view.findBar();
    bar->open();
    bar->field()->setText(QStringLiteral("residual"));
    QTRY_COMPARE(bar->countLabel()->text(), QStringLiteral("1 of 50"));

    // New matches are counted as they come, one cut across two appends too.
    append(view, residualLines(50, 10));
    append(view, "the last resi", true);
    append(view, "dual", false);
    QTRY_COMPARE(bar->countLabel()->text(), QStringLiteral("1 of 61"));
    bar->findPrevious();
    QCOMPARE(bar->countLabel()->text(), QStringLiteral("61 of 61"));
    QCOMPARE(view.selectedText(), QStringLiteral("residual"));

    // A new run empties the view: nothing left to count.
    view.clear();
    QTRY_COMPARE(bar->countLabel()->text(), QStringLiteral("No matches"));
    append(view, "residual\n");
    QTRY_COMPARE(bar->countLabel()->text(), QStringLiteral("1 match"));
}

// Back from the first match goes round to the last one; when the log grows
// by another match while the long way back is still being looked through,
// the one arrived at is not the last, and is not said to be.
void TestLogView::findPreviousRoundTheStartWhileTheLogGrows()
{
    LogText text;
    const QByteArray start("residual 1\nresidual 2\n");
    text.append(start.constData(), start.size());
    // 64 MB, no match but many a first letter: looked through a slice at a time.
    const QByteArray filler = QByteArray("r ").repeated(16) + QByteArray(".").repeated(991) + '\n';
    for (int i = 0; i < 64 * 1024; ++i)
        text.append(filler.constData(), filler.size());
    LogSearch search(text, nullptr);
    // One step a turn: the log grows while the seek is on its way back,
    // however fast the processor looks through it.
    search.setTurnBudget(0);
    QSignalSpy found(&search, &LogSearch::found);
    search.setNeedle(QStringLiteral("residual"), true);
    QTRY_VERIFY_WITH_TIMEOUT(!search.isCounting(), 20000);
    search.seekForward(0);
    QTRY_COMPARE_WITH_TIMEOUT(search.summary(), QStringLiteral("1 of 2"), 20000);

    found.clear();
    search.seekBackward(search.current());
    QVERIFY(found.isEmpty()); // gone round to the end, nothing looked through yet
    const QByteArray more("residual 3\n");
    text.append(more.constData(), more.size());
    search.textGrew();
    QVERIFY(found.wait(20000));
    QCOMPARE(found.first().first().toLongLong(), qint64(11));
    QTRY_COMPARE_WITH_TIMEOUT(search.summary(), QStringLiteral("2 of 3"), 20000);
}

void TestLogView::filterBarInANarrowView_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("twoRows");

    QTest::newRow("wide: one row") << 900 << false;
    QTest::newRow("narrow: the choices under the field") << 520 << true;
    QTest::newRow("as beside a docked plot") << 340 << true;
}

// However narrow the view, the bar keeps its label and its close button whole
// and inside it; the field gives way.
void TestLogView::filterBarInANarrowView()
{
    QFETCH(int, width);
    QFETCH(bool, twoRows);

    LogView view;
    view.resize(width, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    append(view, residualLines());
    LogFilter *filter = view.filter();
    filter->open();
    filter->field()->insert(QStringLiteral("residual"));
    QTRY_VERIFY(filter->isDone());
    const QList<QToolButton *> buttons = filter->findChildren<QToolButton *>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(buttons.size(), 1);
    const QToolButton *close = buttons.first();
    QTRY_VERIFY(close->isVisible());
    QVERIFY2(close->geometry().right() < filter->contentsRect().right() + 1,
             qPrintable(QStringLiteral("%1 in %2").arg(close->geometry().right()).arg(filter->width())));
    const auto *label = filter->findChild<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(label->text()));
    QCOMPARE(filter->expressionBox()->y() > filter->field()->geometry().bottom(), twoRows);
    QVERIFY(filter->countLabel()->geometry().right() < filter->width());
    QVERIFY(!close->geometry().intersects(filter->field()->geometry()));
}

