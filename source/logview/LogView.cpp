/*
 * Shows a growing log in a scroll area whose vertical bar counts lines and whose horizontal bar
 * counts pixels. Text enters through appendText() into a shared LogText; positions are byte
 * offsets into it, which xOfColumn() and positionAt() relate to pixels. paintLines() draws the
 * rows on screen and feeds the widths it measured back to updateScrollBars(). A selection is a
 * pair of offsets; copying wraps it in SelectedText and LazyText, which may share the LogText, so
 * clear() swaps in a new one instead of emptying it. The signals textAppended and cleared go out
 * once text and scroll bars are up to date, and find, marks and filter follow them.
 */
#include "LogView.h"

#include "LogFilter.h"
#include "LogMarks.h"

#include "FindBar.h"
#include "LogSearch.h"
#include "textinpieces.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QShortcut>

#include <algorithm>

namespace {

// Room around the text, as a text edit leaves it.
constexpr int Margin = 4;
// Lines longer than this are measured by the average character width rather
// than laid out in full: a line of megabytes would take seconds to shape.
constexpr qint64 LongLine = 2000;

// The pane's plain text, as a text edit gives it: a no-break space becomes a
// space. A lost line is its '?' alone.
QString plainText(const LogText &log, qint64 position, qint64 length)
{
    // Removing fillers can make the result shorter than length, so an index into it is not a log
    // position.
    QString text = log.text(position, length);
    text.replace(QChar::Nbsp, u' ');
    text.remove(QChar(LogText::LostFiller));
    return text;
}

// The UTF-8 of Latin-1 text as the pane gives it: a no-break space becomes a
// space, and a lost line is its '?' alone.
QByteArray plainUtf8(const QByteArray &latin1)
{
    // Read as unsigned: where char is signed, bytes from 0x80 up would be negative and pass for
    // ASCII in the tests below.
    const auto *begin = reinterpret_cast<const uchar *>(latin1.constData());
    const auto *end = begin + latin1.size();
    // Plain ASCII is already valid UTF-8, so the array is handed back shared, with nothing copied.
    if (std::all_of(begin, end, [](uchar c) { return c < 0x80 && c != uchar(LogText::LostFiller); }))
        return latin1;
    // Twice the size is enough, as a Latin-1 byte becomes at most two bytes: 0xe9 gives 0xc3 0xa9.
    QByteArray utf8(latin1.size() * 2, Qt::Uninitialized);
    char *out = utf8.data();
    for (const uchar *c = begin; c != end; ++c) {
        if (*c == uchar(LogText::LostFiller)) {
            continue;
        } else if (*c < 0x80) {
            *out++ = char(*c);
        } else if (*c == 0xa0) {
            *out++ = ' ';
        } else {
            *out++ = char(0xc0 | (*c >> 6));
            *out++ = char(0x80 | (*c & 0x3f));
        }
    }
    // Cuts off the unused part of the buffer, which was never initialised.
    utf8.truncate(out - utf8.constData());
    return utf8;
}

// A selection as it was (later runs do not touch the log's text it holds). A
// short one is copied at once, and lets the log's text go; a long one holds
// it, and the view keeps that text as it is when it starts again.
class SelectedText : public TextPieces
{
public:
    // In stored bytes, 1,048,576; a selection of exactly this size is still copied.
    static constexpr qint64 CopiedAtOnce = qint64(1) << 20;

    // Fills either bytes_ or text_, never both; the other methods tell the two forms apart by
    // whether text_ is set.
    SelectedText(std::shared_ptr<const LogText> text, qint64 from, qint64 length)
        : length_(length)
    {
        if (length <= CopiedAtOnce)
            bytes_ = text->bytes(from, length);
        else
            text_ = std::move(text), from_ = from;
    }

    // Counted in stored bytes, the unit from moves in. The UTF-8 can be longer (accented letters)
    // or shorter (fillers).
    qint64 size() const override { return length_; }
    QByteArray utf8Piece(qint64 &from, qint64 most) const override
    {
        // Takes no more than is left: with length_ 10, from 8 and most 4, n is 2. At the end n is
        // 0 and the piece is empty.
        const qint64 n = std::clamp<qint64>(std::min(most, length_ - from), 0, length_);
        const QByteArray piece = plainUtf8(text_ ? text_->bytes(from_ + from, n) : bytes_.mid(from, n));
        // Moves on by the bytes read, not by the size of the piece, which conversion may have
        // changed. A piece of fillers alone is empty before the end, so a caller has to compare
        // from with size() to know when to stop.
        from += n;
        return piece;
    }
    QString text() const
    {
        // The long form reads the log's text back; the short one makes the same replacements on
        // its own copy, so both give the same string.
        if (text_)
            return plainText(*text_, from_, length_);
        QString text = QString::fromLatin1(bytes_);
        text.replace(QChar::Nbsp, u' ');
        text.remove(QChar(LogText::LostFiller));
        return text;
    }

private:
    std::shared_ptr<const LogText> text_;
    // Where the selection starts in text_; used in the long form alone, since bytes_ begins at the
    // selection itself.
    qint64 from_ = 0;
    QByteArray bytes_;
    qint64 length_;
};

// A selection put on the clipboard: the text is made only when a program asks
// for it; a long one, where the system allows, a piece at a time as it is sent.
class LazyText : public TextInPiecesMimeData
{
public:
    explicit LazyText(std::shared_ptr<const SelectedText> text) : text_(std::move(text)) {}

    QStringList formats() const override { return {QStringLiteral("text/plain")}; }
    bool hasFormat(const QString &mimeType) const override { return mimeType == QLatin1String("text/plain"); }
    std::shared_ptr<const TextPieces> pieces() const override { return text_; }

protected:
    // A request for a QByteArray gets UTF-8; a request for another type gets a QString, which
    // QVariant can convert.
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override
    {
        if (mimeType != QLatin1String("text/plain"))
            return {};
        if (type.id() != QMetaType::QByteArray)
            return text_->text();
        QByteArray utf8;
        // A first guess at the size: the array grows by itself if accented letters need more.
        utf8.reserve(text_->size());
        qint64 from = 0;
        // Converts up to 16,777,216 stored bytes at a time, so the temporary piece stays small
        // beside a very long selection.
        while (from < text_->size())
            utf8 += text_->utf8Piece(from, qint64(1) << 24);
        return utf8;
    }

private:
    std::shared_ptr<const SelectedText> text_;
};

// Gives screen readers the lines on screen as the widget's value; other kinds of text come from
// the base class. The cast in text() holds because accessibleLogView() makes this object for the
// class name LogView alone.
class LogViewAccessible : public QAccessibleWidget
{
public:
    explicit LogViewAccessible(QWidget *view) : QAccessibleWidget(view, QAccessible::StaticText) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return static_cast<const LogView *>(widget())->visibleText();
        return QAccessibleWidget::text(kind);
    }
};

// Returning null tells Qt that this factory does not serve the class, so it goes on to others. Qt
// also asks with the names of base classes, so a subclass of LogView is served too.
QAccessibleInterface *accessibleLogView(const QString &className, QObject *object)
{
    if (className == QLatin1String("LogView") && object && object->isWidgetType())
        return new LogViewAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

LogView::LogView(QWidget *parent)
    : QAbstractScrollArea(parent)
    , text_(std::make_shared<LogText>())
{
    // A static local is initialised once, so the factory is installed once however many views are
    // made; filter() makes a second one.
    static const bool accessible = (QAccessible::installFactory(accessibleLogView), true);
    Q_UNUSED(accessible);
    handTextOverInPieces();
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    // The bar's value is a line number, so one step is one line; the horizontal bar below steps in
    // pixels.
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setSingleStep(20);
    updateScrollBars();

    findBar_ = new FindBar(this, this);
    connect(this, &LogView::textAppended, findBar_->search(), &LogSearch::textGrew);
    // The lambda looks up text_ when the signal arrives. By then clear() has put the new LogText
    // there, so the search gets that one and not the old.
    connect(this, &LogView::cleared, findBar_->search(), [this] { findBar_->search()->textReplaced(*text_); });
    const auto shortcut = [this](const QKeySequence &keys, void (FindBar::*action)()) {
        // The shortcuts are children of the view, which is how filter() finds and deletes those of
        // its inner view.
        auto *keysShortcut = new QShortcut(keys, this);
        keysShortcut->setContext(Qt::WindowShortcut);
        connect(keysShortcut, &QShortcut::activated, findBar_, action);
    };
    shortcut(QKeySequence::Find, &FindBar::open);
    shortcut(QKeySequence(Qt::Key_F3), &FindBar::findNext);
    shortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), &FindBar::findPrevious);
    marks_ = new LogMarks(*this);
    connect(this, &LogView::textAppended, marks_, &LogMarks::textGrew);
    connect(this, &LogView::cleared, marks_, &LogMarks::textReplaced);
    // Leaves a strip at the right for the marks. findBar_ and marks_ exist by now, as
    // resizeEvent() needs: it places both without a null check.
    setViewportMargins(0, 0, LogMarks::Width, 0);
    auto *filterKeys = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F), this);
    filterKeys->setContext(Qt::WindowShortcut);
    connect(filterKeys, &QShortcut::activated, this, [this] { filter()->open(); });
}

// Makes the filter and its inner view on the first call. The constructor must not do this: the
// inner view is a LogView too, and would make another in turn without end.
LogFilter *LogView::filter()
{
    if (!filter_) {
        auto *matches = new LogView(this);
        matches->setObjectName(QStringLiteral("filterMatches"));
        matches->hide();
        // Find's keys belong to the view it covers; two sets in one window would answer none.
        qDeleteAll(matches->findChildren<QShortcut *>());
        matches->setFilterable(false);
        filter_ = new LogFilter(*this, *matches);
        // Connected from here on, so the filter got no signal for text appended earlier.
        connect(this, &LogView::textAppended, filter_, &LogFilter::textGrew);
        connect(this, &LogView::cleared, filter_, &LogFilter::textReplaced);
    }
    return filter_;
}

LogView::~LogView() = default;

// A search starts at the selection if there is one, else at the first line on screen, or at 0 in
// an empty log. The scroll value is held to the last line so that lineStart() is asked for a line
// that exists.
qint64 LogView::findStart() const
{
    const qint64 top = text_->lineCount() > 0
                           ? text_->lineStart(std::min<qint64>(verticalScrollBar()->value(), text_->lineCount() - 1))
                           : 0;
    return selectionEnd() > selectionStart() ? selectionStart() : top;
}

void LogView::showFound(qint64 from, qint64 to, int coveredTop)
{
    // The start is made visible last, so it wins when the match is wider than the view.
    setSelection(from, to);
    ensureVisible(to, coveredTop);
    ensureVisible(from, coveredTop);
}

void LogView::clearFound(qint64 position)
{
    // An anchor equal to the cursor means no selection; position stays as the cursor.
    setSelection(position, position);
    viewport()->update();
}

void LogView::findChanged()
{
    viewport()->update();
}

void LogView::findClosed()
{
    setFocus(Qt::OtherFocusReason);
    viewport()->update();
}

QRect LogView::findArea() const
{
    return viewport()->geometry();
}

QRect LogView::surfaceArea() const
{
    return viewport()->geometry();
}

// A line number, not a position: the line where the selection starts, else the top one on screen.
qint64 LogView::surfaceChosenLine() const
{
    return selectionEnd() > selectionStart() ? text_->lineAt(selectionStart()) : verticalScrollBar()->value();
}

void LogView::appendText(const char *text, qint64 size, bool newParagraph)
{
    appendText(text, size, newParagraph, nullptr, 0);
}

void LogView::logStartedAgain(const QFile *file)
{
    text_->logStartedAgain(file);
}

void LogView::appendText(const char *text, qint64 size, bool newParagraph, const std::shared_ptr<QFile> &file,
                         qint64 fileOffset)
{
    // Taken before the paragraph's line break, so textAppended counts the break as new text. With
    // 10 bytes held, a new paragraph puts '\n' at 10 and its text from 11, and the signal says 10.
    const qint64 from = text_->size();
    if (newParagraph && from > 0)
        text_->append("\n", 1);
    if (size > 0)
        text_->append(text, size, file, fileOffset);
    if (text_->size() == from)
        return;
    QScrollBar *bar = verticalScrollBar();
    // Has to be read before updateScrollBars() raises the maximum; afterwards a view resting at
    // the end would no longer seem to be there, and would stop following the log.
    const bool atEnd = bar->value() >= bar->maximum();
    updateScrollBars();
    if (atEnd)
        bar->setValue(bar->maximum());
    viewport()->update();
    emit textAppended(from);
}

void LogView::clear()
{
    // A copy on the clipboard keeps the old text, as it is now: what it
    // reads back from the log goes to its spool before a new run empties it.
    if (text_.use_count() > 1)
        text_->keepFromLogs();
    // The old text lives on while a long selection on the clipboard holds it. References taken
    // from text() or findText() before this still mean the old object and have to be fetched
    // again.
    text_ = std::make_shared<LogText>();
    // Positions and widths belonged to the old text; kept, they would point past the end of the
    // empty one.
    anchor_ = cursor_ = 0;
    widestPainted_ = 0;
    updateScrollBars();
    viewport()->update();
    emit cleared();
}

QString LogView::toPlainText() const
{
    return plainText(*text_, 0, text_->size());
}

// The anchor may lie after the cursor, as in a selection made backwards: anchor 50 and cursor 20
// give start 20 and end 50. The end is exclusive, and equal values mean that nothing is selected.
qint64 LogView::selectionStart() const
{
    return std::min(anchor_, cursor_);
}

qint64 LogView::selectionEnd() const
{
    return std::max(anchor_, cursor_);
}

QString LogView::selectedText() const
{
    return plainText(*text_, selectionStart(), selectionEnd() - selectionStart());
}

// Keeps both ends within 0 and the text's size, which the other methods rely on: in a text of 100
// bytes, -5 and 250 become 0 and 100. It does not publish the selection; selectAll() does that
// itself.
void LogView::setSelection(qint64 anchor, qint64 position)
{
    anchor_ = std::clamp<qint64>(anchor, 0, text_->size());
    cursor_ = std::clamp<qint64>(position, 0, text_->size());
    viewport()->update();
}

void LogView::selectAll()
{
    setSelection(0, text_->size());
    publishSelection();
}

void LogView::copy() const
{
    offerSelection(QClipboard::Clipboard);
}

// For systems with a second clipboard that follows the selection, such as X11; elsewhere this does
// nothing.
void LogView::publishSelection() const
{
    if (QApplication::clipboard()->supportsSelection())
        offerSelection(QClipboard::Selection);
}

void LogView::offerSelection(QClipboard::Mode mode) const
{
    // With nothing selected the clipboard keeps what it had. The clipboard takes ownership of the
    // LazyText; for a long selection the SelectedText in it shares text_, which is what the use
    // count in clear() detects.
    if (selectionEnd() > selectionStart())
        QApplication::clipboard()->setMimeData(
            new LazyText(std::make_shared<SelectedText>(text_, selectionStart(), selectionEnd() - selectionStart())),
            mode);
}

void LogView::ensureVisible(qint64 position, int coveredTop)
{
    const qint64 line = text_->lineAt(position);
    QScrollBar *bar = verticalScrollBar();
    // Rows hidden by what lies on top, a partly hidden one included: 40 pixels with lines of 16
    // give (40 - 4) / 16 + 1 = 3.
    const int coveredRows = coveredTop > 0 ? (coveredTop - Margin) / lineHeight() + 1 : 0;
    if (line < bar->value() + coveredRows)
        bar->setValue(int(std::max<qint64>(0, line - coveredRows)));
    else if (line >= bar->value() + visibleLines())
        bar->setValue(int(line - visibleLines() + 1));
    // Pixels from the start of the line, without margin or scrolling, so it compares directly with
    // the horizontal bar's value.
    const int x = xOfColumn(line, position - text_->lineStart(line));
    QScrollBar *sideways = horizontalScrollBar();
    const int width = viewport()->width() - 2 * Margin;
    if (x < sideways->value())
        sideways->setValue(x);
    else if (x > sideways->value() + width)
        sideways->setValue(x - width);
}

QString LogView::visibleText() const
{
    const qint64 first = verticalScrollBar()->value();
    // One line more than fit in full, for the row cut off at the bottom edge; last is exclusive.
    const qint64 last = std::min(text_->lineCount(), first + visibleLines() + 1);
    if (first >= last)
        return {};
    const qint64 from = text_->lineStart(first);
    const qint64 to = text_->lineStart(last - 1) + text_->lineLength(last - 1);
    // At most 1,048,576 bytes, since a few lines on screen can still be megabytes long.
    return plainText(*text_, from, std::min<qint64>(to - from, 1 << 20));
}

int LogView::lineHeight() const
{
    // Never 0, as other methods divide by it.
    return std::max(1, fontMetrics().lineSpacing());
}

int LogView::visibleLines() const
{
    // Counts full rows, and at least one, so that paging and scrolling still work in a view lower
    // than a line.
    return std::max(1, (viewport()->height() - 2 * Margin) / lineHeight());
}

// A character for each byte, so that columns stay where they are: a lost
// line's filler takes no room.
QString LogView::lineText(qint64 line, qint64 from, qint64 length) const
{
    // from counts from the start of the line, and the length is cut at its end, so the text never
    // runs on into the next line.
    QString text = text_->text(text_->lineStart(line) + from, std::min(length, text_->lineLength(line) - from));
    text.replace(QChar::Nbsp, u' ');
    text.replace(QChar(LogText::LostFiller), QChar(0x200b));
    return text;
}

// The distance in pixels from the start of the line; callers add the margin and the scrolling.
// Long lines go by the average width, so column 5000 at 8 pixels is 40000; the cap leaves callers
// room to add offsets without overflow.
int LogView::xOfColumn(qint64 line, qint64 column) const
{
    if (text_->lineLength(line) > LongLine)
        return int(std::min<qint64>(column * fontMetrics().averageCharWidth(), INT_MAX / 2));
    return fontMetrics().horizontalAdvance(lineText(line, 0, column));
}

// Finds the text position nearest to a point in the viewport. Points outside the text are brought
// to the nearest line and column. A long line uses the same average width as xOfColumn(), so that
// clicks agree with what is painted.
qint64 LogView::positionAt(const QPoint &point) const
{
    const qint64 line = std::clamp<qint64>(verticalScrollBar()->value() + (point.y() - Margin) / lineHeight(), 0,
                                           text_->lineCount() - 1);
    const qint64 length = text_->lineLength(line);
    const int x = point.x() - Margin + horizontalScrollBar()->value();
    qint64 column = 0;
    if (length > LongLine) {
        const int average = std::max(1, fontMetrics().averageCharWidth());
        // Rounds to the nearest gap between characters: at 8 pixels each, x 19 gives column 2 and
        // x 20 gives column 3.
        column = (x + average / 2) / average;
    } else {
        const QString text = lineText(line, 0, length);
        const QFontMetrics metrics = fontMetrics();
        int left = 0;
        while (column < length) {
            const int advance = metrics.horizontalAdvance(text[column]);
            // Stops before a character when the point is in its left half; in the right half the
            // position falls after it.
            if (x < left + advance / 2)
                break;
            left += advance;
            ++column;
        }
    }
    return text_->lineStart(line) + std::clamp<qint64>(column, 0, length);
}

void LogView::updateScrollBars()
{
    QScrollBar *bar = verticalScrollBar();
    const int page = visibleLines();
    // The highest value puts the last full page on screen: 100 lines with 30 visible give 70. A
    // log shorter than a page gives 0.
    bar->setRange(0, int(std::clamp<qint64>(text_->lineCount() - page, 0, INT_MAX)));
    bar->setPageStep(page);

    // An estimate, as measuring every line would mean laying them all out. Where real text proves
    // wider, widestPainted_ corrects it once painted.
    const qint64 estimated = text_->longestLine() * fontMetrics().averageCharWidth();
    const qint64 width = std::max<qint64>(estimated, widestPainted_) + 2 * Margin;
    QScrollBar *sideways = horizontalScrollBar();
    sideways->setRange(0, int(std::clamp<qint64>(width - viewport()->width(), 0, INT_MAX / 2)));
    sideways->setPageStep(viewport()->width());
}

void LogView::paintEvent(QPaintEvent *)
{
    paintLines();
    // Lines read back for this paint may have found the log changed.
    if (text_->storeNote() != paintedNote_) {
        // Remembered so that one change is signalled once, not at each paint. The signal is
        // queued, so its receivers run after the paint event and may change widgets freely.
        paintedNote_ = text_->storeNote();
        QMetaObject::invokeMethod(this, &LogView::storeNoteChanged, Qt::QueuedConnection);
    }
}

void LogView::paintLines()
{
    QPainter painter(viewport());
    const QFontMetrics metrics = fontMetrics();
    const int height = lineHeight();
    // Where column 0 falls in the viewport; negative once the view is scrolled sideways beyond the
    // margin.
    const int left = Margin - horizontalScrollBar()->value();
    const qint64 first = verticalScrollBar()->value();
    const qint64 start = selectionStart();
    const qint64 end = selectionEnd();
    const int average = std::max(1, metrics.averageCharWidth());
    const QPalette colours = palette();
    const LogSearch *search = findBar_->isVisible() ? findBar_->search() : nullptr;
    const QByteArray needle = search ? search->needle() : QByteArray();
    static const QColor matchColour(255, 214, 0, 160);

    // The extra row (<= rather than <) paints the line cut off at the bottom edge.
    for (qint64 row = 0, line = first; line < text_->lineCount() && row <= visibleLines(); ++row, ++line) {
        const int y = Margin + int(row) * height;
        const qint64 length = text_->lineLength(line);
        // Of a long line, only the part on screen.
        qint64 from = 0;
        qint64 count = length;
        if (length > LongLine) {
            // Starts 8 columns before the left edge: scrolled to 8000 with an average of 8, from
            // is 992.
            from = std::clamp<qint64>(horizontalScrollBar()->value() / average - 8, 0, length);
            // Counts by the narrow letter i, so that the text reaches the right edge even if it is
            // thin: 800 pixels at 4 each give 200, and 16 more cover the early start.
            count = std::min<qint64>(length - from, viewport()->width() / std::max(1, metrics.horizontalAdvance(u'i')) + 16);
        }
        const QString text = lineText(line, from, count);
        // Matches xOfColumn() for long lines, so matches and selection line up with the text; in
        // other lines from is 0 and x is left.
        const int x = left + int(from * average);
        const int textWidth = metrics.horizontalAdvance(text);
        widestPainted_ = std::max(widestPainted_, int(from * average) + textWidth);

        const qint64 lineStart = text_->lineStart(line);
        // Every match on the painted part of the line.
        if (!needle.isEmpty()) {
            const qint64 n = needle.size();
            const qint64 paintedEnd = lineStart + from + count;
            // Measured from one match to the next, so a line costs its length
            // once, however many matches it holds.
            qint64 measuredColumn = from;
            int measuredX = x - left;
            // Begins up to n - 1 bytes early, to catch a match that starts before the painted part
            // and reaches into it: with from at 100 and 5 bytes, it begins at 96. It never goes
            // back past the line's start.
            text_->forEachMatch(needle, std::max(lineStart, lineStart + from - n + 1), paintedEnd, search->caseSensitive(),
                                [&](qint64 at) {
                                    const qint64 column = at - lineStart;
                                    const qint64 matchEnd = std::min(column + n, length);
                                    int x0, x1;
                                    if (length > LongLine) {
                                        x0 = xOfColumn(line, column);
                                        x1 = xOfColumn(line, matchEnd);
                                    } else {
                                        if (column >= measuredColumn)
                                            measuredX += metrics.horizontalAdvance(text.mid(measuredColumn - from, column - measuredColumn));
                                        else
                                            measuredX = xOfColumn(line, column); // before the painted part
                                        // measuredX is the place of measuredColumn, so the two
                                        // must change together. After a match at column 10, one at
                                        // 50 measures just columns 10 to 50.
                                        measuredColumn = column;
                                        x0 = measuredX;
                                        x1 = x0 + metrics.horizontalAdvance(text.mid(column - from, matchEnd - column));
                                    }
                                    // At least one pixel wide, so a match on characters without
                                    // width still shows.
                                    painter.fillRect(QRect(left + x0, y, std::max(1, x1 - x0), height), matchColour);
                                    return true;
                                });
        }
        const qint64 selectedFrom = std::max(start, lineStart);
        const qint64 selectedTo = std::min(end, lineStart + length + 1); // its line break too
        QRect selected;
        if (selectedFrom < selectedTo) {
            const int x0 = left + xOfColumn(line, selectedFrom - lineStart);
            // A selected line break shows as a block one average character wide after the text, so
            // selected empty lines are visible too.
            const int x1 = selectedTo > lineStart + length ? left + xOfColumn(line, length) + average
                                                           : left + xOfColumn(line, selectedTo - lineStart);
            selected = QRect(x0, y, std::max(1, x1 - x0), height);
            // Painted after the matches and before the text, so the selection hides the match
            // colour and the letters stay on top.
            painter.fillRect(selected, colours.brush(QPalette::Highlight));
        }
        painter.setPen(colours.color(QPalette::Text));
        painter.drawText(x, y + metrics.ascent(), text);
        // The same text is drawn again at the same place, clipped to the selection, so the letters
        // change colour without shifting. restore() drops the clip, which would otherwise cut off
        // the lines that follow.
        if (!selected.isNull()) {
            painter.save();
            painter.setClipRect(selected);
            painter.setPen(colours.color(QPalette::HighlightedText));
            painter.drawText(x, y + metrics.ascent(), text);
            painter.restore();
        }
    }
    if (hasFocus()) {
        painter.setPen(QPen(colours.color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        // Drawn one pixel in, so the two-pixel frame lies wholly inside the viewport.
        painter.drawRect(viewport()->rect().adjusted(1, 1, -1, -1));
    }
    const int sideways = horizontalScrollBar()->maximum();
    updateScrollBars();
    // Lines just painted may have widened the range. Another paint is asked for only if it
    // changed; asking every time would repaint without end.
    if (horizontalScrollBar()->maximum() != sideways)
        viewport()->update();
}

// A position outside the text is ignored, not clamped as in setSelection(); one at the very end is
// accepted. The line break is left out of the selection.
void LogView::selectLineAt(qint64 position)
{
    if (position < 0 || position > text_->size())
        return;
    const qint64 line = text_->lineAt(position);
    setSelection(text_->lineStart(line), text_->lineStart(line) + text_->lineLength(line));
    ensureVisible(position);
}

void LogView::resizeEvent(QResizeEvent *event)
{
    QScrollBar *bar = verticalScrollBar();
    // Read before the base class and updateScrollBars() change the range, so that a view resting
    // at the end can be put back there below.
    const bool atEnd = bar->value() >= bar->maximum();
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
    findBar_->place();
    marks_->place();
    // Null until filter() is first called.
    if (filter_)
        filter_->place();
    if (atEnd)
        bar->setValue(bar->maximum());
}

void LogView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        // Measured in the old font; as painting only ever raises it, a smaller font would keep too
        // wide a range.
        widestPainted_ = 0;
        updateScrollBars();
    }
    QAbstractScrollArea::changeEvent(event);
}
