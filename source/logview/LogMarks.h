#pragma once

#include <QTimer>
#include <QWidget>

#include <vector>

class LogView;

// A strip beside a log view's scroll bar with a tick for each line that says
// "error" or "warning", or holds a NaN or an infinity, as words of their own
// in any case ("continuity errors" is no error): red for errors and numbers
// that are not, amber for warnings, at the line's place in the whole log. A
// click selects the marked line nearest it. The log is looked through a few
// milliseconds at a time and kept up as it grows; a line counts once complete.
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

    explicit LogMarks(LogView *view);

    const std::vector<Mark> &marks() const { return marks_; }
    bool isDone() const { return !nextSlice_.isActive(); }
    // Where the strip draws a line's tick.
    int yOfLine(qint64 line) const;
    // Beside the view's text, inside its frame.
    void place();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void scanSome();
    // Marks the lines from scanned_ on in text, which ends with a line break
    // and has room for 16 bytes more after it.
    void scanLines(const char *text, qsizetype size);
    void restart();

    LogView *view_;
    QTimer nextSlice_;
    qint64 scanned_ = 0; // lines looked through
    QByteArray chunk_;   // the text being looked through
    std::vector<Mark> marks_;
    qint64 errors_ = 0; // of the marks
};
