#pragma once

#include <QTimer>
#include <QWidget>

#include <vector>

class LogSurface;

// A strip beside a log view's scroll bar with a tick for each line that says
// "error" or "warning", or holds a NaN or an infinity, as words of their own
// in any case ("continuity errors" is no error): red for errors and numbers
// that are not, amber for warnings, at the line's place in the whole log. A
// click selects the marked line nearest it. The log is looked through a few
// milliseconds at a time, a long line in pieces, and kept up as it grows; a
// line counts once complete. Past MostMarks marks, each mark stands for a
// run of lines (the first marked line in it, and its worst kind), so that a
// log marked on every line costs no more than the strip can show.
class LogMarks : public QWidget
{
    Q_OBJECT

public:
    enum Kind : char { Warning = 1, Error = 2 };
    struct Mark
    {
        qint64 line;
        Kind kind;
    };
    static constexpr int Width = 7;
    static constexpr std::size_t MostMarks = std::size_t(1) << 15;

    explicit LogMarks(LogSurface &view);

    const std::vector<Mark> &marks() const { return marks_; }
    bool isDone() const { return !nextSlice_.isActive(); }
    // Where the strip draws a line's tick.
    int yOfLine(qint64 line) const;
    // Beside the view's text, inside its frame.
    void place();
    // The view's text grew, or was replaced by another.
    void textGrew();
    void textReplaced();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void scanSome();
    // Marks the lines from scanned_ on in text (the first from lineOffset_
    // on), which ends with a line break and has room for 16 bytes more.
    void scanLines(const char *text, qsizetype size);
    // Looks through a piece of a line longer than a chunk, up to its last
    // whole word; how much of it that was.
    qsizetype scanPiece(const char *text, qsizetype size);
    void mark(qint64 line, char kind);

    LogSurface &view_;
    QTimer nextSlice_;
    qint64 scanned_ = 0; // lines looked through
    // Of the line scanned_, when it is longer than a chunk: how much has been
    // looked through, the worst word in that, and whether a word runs on
    // past it (too long to be one that marks).
    qint64 lineOffset_ = 0;
    char lineWorst_ = 0;
    bool inLongWord_ = false;
    QByteArray chunk_;   // the text being looked through
    std::vector<Mark> marks_;
    qint64 linesPerMark_ = 1; // each mark's run of lines, once there are many
    qint64 errors_ = 0;       // lines marked, of each kind
    qint64 warnings_ = 0;
};
