#pragma once

#include <QByteArray>
#include <QString>
#include <QTimer>

#include <functional>

class QIODevice;
class QTextEdit;

// The solver writes its log as 8-bit text: each byte is the Latin-1 character
// of the same code. Zero bytes carry no text and are dropped.
QString logText(const char *bytes, qsizetype size);

// Shows a growing log in a read-only text pane. Each chunk becomes a new
// paragraph of plain text, never interpreted as markup. A large chunk is read
// and inserted a slice at a time over several turns of the event loop, so the
// window stays responsive while a burst of log lands; the pane ends up exactly
// as if the chunk had been appended in one go. The pane stays scrolled to the
// bottom while it is there.
//
// Text goes in whole lines: the part of a line that a slice leaves open waits
// for the rest, so a long line without a break is laid out once, not once per
// slice (which costs time quadratic in the line's length).
class LogPane
{
public:
    // Slices start small and grow while inserting them stays quick, up to this.
    static constexpr qint64 DefaultMaxSliceBytes = 1024 * 1024;

    explicit LogPane(QTextEdit *textEdit, qint64 maxSliceBytes = DefaultMaxSliceBytes);

    // Starts a new paragraph with the next `bytes` bytes read from `source`.
    // `consumed` is told the size of each slice as it is read; a read that
    // comes up short (the file shrank) ends the chunk there.
    void append(QIODevice *source, qint64 bytes, std::function<void(qint64)> consumed);

    // Whether a chunk is still going in.
    bool isBusy() const { return remaining_ > 0; }

    // Drops the chunk going in, if any, and empties the pane.
    void clear();

private:
    void deliverSome();
    void insert(const QString &text);

    QTextEdit *textEdit_;
    const qint64 maxSliceBytes_;
    qint64 sliceBytes_;
    QIODevice *source_ = nullptr;
    qint64 remaining_ = 0;
    std::function<void(qint64)> consumed_;
    QByteArray buffer_;
    bool newParagraph_ = false;
    bool heldCarriageReturn_ = false; // a CR at a slice's end waits for a possible LF
    QString openLine_;                // the chunk's text after its last line break so far
    QTimer nextTurn_;
};
