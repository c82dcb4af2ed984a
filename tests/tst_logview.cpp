// The log view as people use it: select, copy, find; and what it holds.

#include "LogView.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>

namespace {

// Passes the size along, so the text is not cut at a zero byte; each call starts a new paragraph
// unless told otherwise.
void append(LogView &view, const QByteArray &text, bool newParagraph = true)
{
    view.appendText(text.constData(), text.size(), newParagraph);
}

} // namespace

class TestLogView : public QObject
{
    Q_OBJECT

private slots:
    void paragraphsAndLines();
    void copyIsPlainTextMadeWhenAsked();
    void copyOutlivesANewRun();
    void keyboardSelection();
    void mouseSelection();
    void findAcrossBlocks_data();
    void findAcrossBlocks();
    void screenReadersGetTheVisibleLines();
};

void TestLogView::paragraphsAndLines()
{
    LogView view;
    append(view, "first\nsecond");
    append(view, "third\n");
    append(view, QByteArray(), true);
    append(view, "fourth");
    // Three line feeds follow "third": its own, the one that starts the empty paragraph and the
    // one that starts "fourth". That makes six lines, two of them empty.
    QCOMPARE(view.toPlainText(), QStringLiteral("first\nsecond\nthird\n\n\nfourth"));
    QCOMPARE(view.text().lineCount(), 6);
    // The length of "second" leaves out its line feed.
    QCOMPARE(view.text().lineLength(1), 6);
    // The offset of a line's first character must belong to that line and not to the one before.
    QCOMPARE(view.text().lineAt(view.text().lineStart(2)), 2);
}

void TestLogView::copyIsPlainTextMadeWhenAsked()
{
    LogView view;
    // The bytes are Latin-1: 0xe9 is an e with an acute accent and 0xa0 a no-break space, which is
    // expected back as an ordinary space. Markup and entities must stay as typed.
    append(view, "<b>bold</b> &amp; caf\xe9\xa0x\nnext line");
    view.selectAll();
    view.copy();

    const QMimeData *copied = QApplication::clipboard()->mimeData();
    QVERIFY(copied);
    QCOMPARE(copied->formats(), QStringList{QStringLiteral("text/plain")}); // no HTML, no rich text
    QCOMPARE(copied->text(), QString::fromUtf8("<b>bold</b> &amp; caf\xc3\xa9 x\nnext line"));

    // The end offset is exclusive: 3 to 7 covers the four letters after "<b>".
    view.setSelection(3, 7);
    QCOMPARE(view.selectedText(), QStringLiteral("bold"));
}

void TestLogView::copyOutlivesANewRun()
{
    LogView view;
    append(view, "old run\n");
    view.selectAll();
    view.copy();
    // The clipboard is first read after the view has been emptied and refilled, so the copy must
    // hold on to the old text instead of looking it up in the view.
    view.clear();
    append(view, "new run\n");
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("old run\n"));
}

void TestLogView::keyboardSelection()
{
    LogView view;
    view.resize(300, 200);
    append(view, "alpha\nbeta\ngamma");
    // Equal offsets select nothing and only place the cursor. The anchor then stays at 1 while the
    // shifted keys move the other end: Down to 7, End to 10, Ctrl+End to 16.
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
    // Rows are taken to be one line spacing high, starting 4 pixels down. With a height of 16, the
    // middles of the three rows are at 12, 28 and 44.
    const int height = view.fontMetrics().lineSpacing();
    QWidget *area = view.viewport();

    // From the start of the first line to the end of the second.
    QTest::mousePress(area, Qt::LeftButton, {}, QPoint(1, 4 + height / 2));
    // A move is caused by no button, hence NoButton, but the left one is held during it, which
    // makes it a drag. At x = 390 the pointer is beyond the text, so the selection ends with the
    // line.
    QMouseEvent move(QEvent::MouseMove, QPointF(390, 4 + height + height / 2), area->mapToGlobal(QPointF(390, 4 + height + height / 2)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area, &move);
    QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(390, 4 + height + height / 2));
    QCOMPARE(view.selectedText(), QStringLiteral("first line\nsecond line"));
    // Only some platforms, such as X11, have a separate clipboard for the mouse selection.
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

    const qint64 edge = 1024 * 1024; // where the text's first block ends
    // Three bytes, "Res", end the first block and "idual" starts the second.
    QTest::newRow("straddling blocks") << true << QByteArray("Residual") << edge - 3;
    QTest::newRow("any case") << false << QByteArray("rESIDUAL") << edge - 3;
    // Test data must have exactly the type of its column, so -1, meaning not found, needs the
    // cast.
    QTest::newRow("case differs") << true << QByteArray("residual") << qint64(-1);
    // The pieces before "end." add up to (edge - 3) + 8 + (edge - 1) = 2 * edge + 4.
    QTest::newRow("at the end") << true << QByteArray("end.") << 2 * edge + 4;
}

void TestLogView::findAcrossBlocks()
{
    QFETCH(bool, caseSensitive);
    QFETCH(QByteArray, needle);
    QFETCH(qint64, found);

    LogText text;
    // Must equal the edge in the data function, since the expected offsets are worked out from it.
    const qint64 edge = 1024 * 1024;
    const QByteArray filler(edge - 3, 'x');
    text.append(filler.constData(), filler.size());
    text.append("Residual", 8);
    const QByteArray more(edge - 1, 'y');
    text.append(more.constData(), more.size());
    text.append("end.", 4);
    QCOMPARE(text.find(needle, 0, false, caseSensitive), found);
    if (found >= 0) {
        // The same match has to be found when searching backwards from the end. Searching forwards
        // from one byte past its start must find nothing, as each needle occurs at most once.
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

QTEST_MAIN(TestLogView)
#include "tst_logview.moc"
