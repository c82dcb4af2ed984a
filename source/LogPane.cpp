/*
 * Streams Latin-1 log bytes from a device into a text edit in slices, so that a long log does not
 * hold up the event loop. append() sets up one delivery and runs its first turn at once;
 * deliverSome() then restarts a zero-interval timer until nothing remains. The device must stay
 * valid until then, and a new append() must wait until the pane is no longer busy, or follow
 * clear().
 */
#include "LogPane.h"

#include <QElapsedTimer>
#include <QIODevice>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace {
// How long one turn of the event loop may spend inserting text, and how long
// one slice should take, so that a turn ends close to its budget.
constexpr qint64 TurnBudgetMs = 20;
constexpr qint64 SliceTargetMs = 5;
constexpr qint64 FirstSliceBytes = 16 * 1024;
}

QString logText(const char *bytes, qsizetype size)
{
    QString text = QString::fromLatin1(bytes, size);
    text.remove(QChar(u'\0'));
    return text;
}

LogPane::LogPane(QTextEdit *textEdit, qint64 maxSliceBytes)
    : textEdit_(textEdit)
    , maxSliceBytes_(maxSliceBytes)
    , sliceBytes_(qMin(FirstSliceBytes, maxSliceBytes))
{
    nextTurn_.setSingleShot(true);
    nextTurn_.setInterval(0);
    QObject::connect(&nextTurn_, &QTimer::timeout, [this] { deliverSome(); });
}

void LogPane::append(QIODevice *source, qint64 bytes, std::function<void(qint64)> consumed)
{
    Q_ASSERT(!isBusy());
    if (bytes <= 0)
        return;
    source_ = source;
    remaining_ = bytes;
    consumed_ = std::move(consumed);
    newParagraph_ = true;
    heldCarriageReturn_ = false;
    openLine_.clear();
    // Holds the largest slice that can be read: sliceBytes_ never grows past maxSliceBytes_, and a
    // read never asks for more than remaining_.
    buffer_.resize(qMin(bytes, maxSliceBytes_));
    deliverSome();
}

void LogPane::clear()
{
    nextTurn_.stop();
    remaining_ = 0;
    source_ = nullptr;
    consumed_ = nullptr;
    openLine_.clear();
    textEdit_->clear();
}

void LogPane::deliverSome()
{
    QElapsedTimer turn;
    turn.start();
    QElapsedTimer slice;
    do {
        slice.start();
        const qint64 read = source_->read(buffer_.data(), qMin(remaining_, sliceBytes_));
        // An early end or a read error ends the delivery, and the text held back so far is still
        // inserted below.
        if (read <= 0) {
            remaining_ = 0;
        } else {
            remaining_ -= read;
            consumed_(read);
        }

        QString text = logText(buffer_.constData(), qMax(read, qint64(0)));
        if (heldCarriageReturn_)
            text.prepend(u'\r');
        // A CR at the end of a slice may be half of a CR LF. With "ab\r" then "\ncd\n", the CR
        // waits and the second pass inserts "ab\r\ncd\n" whole.
        heldCarriageReturn_ = remaining_ > 0 && text.endsWith(u'\r');
        if (heldCarriageReturn_)
            text.chop(1);
        text.prepend(openLine_);
        openLine_.clear();
        // Only whole lines go in while more is to come; the unfinished tail waits in openLine_.
        if (remaining_ > 0) {
            qsizetype lineEnd = text.size();
            while (lineEnd > 0 && text[lineEnd - 1] != u'\n' && text[lineEnd - 1] != u'\r')
                --lineEnd;
            openLine_ = text.mid(lineEnd);
            text.truncate(lineEnd);
        }
        if (!text.isEmpty() || remaining_ == 0)
            insert(text);

        // Adapt the slice to what the pane manages in a few milliseconds now.
        const qint64 took = slice.elapsed();
        // Under 5 ms doubles the slice, over 10 ms halves it, and anything between keeps it.
        if (took < SliceTargetMs)
            sliceBytes_ = qMin(sliceBytes_ * 2, maxSliceBytes_);
        else if (took > 2 * SliceTargetMs)
            sliceBytes_ = qMax(sliceBytes_ / 2, qMin(FirstSliceBytes, maxSliceBytes_));
    } while (remaining_ > 0 && turn.elapsed() < TurnBudgetMs);

    if (remaining_ > 0) {
        nextTurn_.start();
    } else {
        source_ = nullptr;
        consumed_ = nullptr;
    }
}

void LogPane::insert(const QString &text)
{
    QScrollBar *bar = textEdit_->verticalScrollBar();
    // Must be read before the insertion, which can raise the maximum; a reader who has scrolled up
    // is left in place.
    const bool atBottom = bar->value() == bar->maximum();

    QTextDocument *document = textEdit_->document();
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    if (newParagraph_ && !document->isEmpty())
        cursor.insertBlock();
    newParagraph_ = false;
    cursor.insertText(text);

    if (atBottom)
        bar->setValue(bar->maximum());
}
