#pragma once

#include <QFrame>
#include <QRegularExpression>
#include <QTimer>

#include <vector>

class LogSurface;
class LogView;
class QHBoxLayout;
class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

// "Show only lines matching": a bar across the bottom of a log view, and over
// the rest of it a view of the lines that match, each after its line number.
// The lines are looked through a few milliseconds at a time, so a log of a
// gigabyte never holds up the window, and the list is kept up as the log
// grows. Closing the bar (Escape, or emptying the field) goes back to the
// whole log with the line chosen (or at the top) in the filter's view
// selected and in view. Plain text or a regular expression; any case unless
// asked. A line is looked at once it is complete.
class LogFilter : public QFrame
{
    Q_OBJECT

public:
    // Over view, its matches shown in matches (a view of their own).
    LogFilter(LogSurface &view, LogSurface &matches);

    void open();
    void close();

    QLineEdit *field() const { return field_; }
    QCheckBox *expressionBox() const { return expression_; }
    QCheckBox *caseBox() const { return caseSensitive_; }
    QLabel *countLabel() const { return count_; }
    LogView *matchView() const;
    // Whether every complete line has been looked at.
    bool isDone() const { return !nextSlice_.isActive(); }
    // The line numbers (from 0) of the matches shown, in order.
    const std::vector<qint64> &matchingLines() const { return lines_; }

    // Keeps to the bottom of the view, the matches over the rest.
    void place();
    // The view's text grew, or was replaced by another.
    void textGrew();
    void textReplaced();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *label_ = nullptr;
    QHBoxLayout *firstRow_ = nullptr;
    QHBoxLayout *secondRow_ = nullptr;
    void start();
    void scanSome();
    void showCount();
    qint64 chosenLine() const;

    LogSurface &view_;
    LogSurface &matches_;
    QWidget *matchWidget_;
    QLineEdit *field_;
    QCheckBox *expression_;
    QCheckBox *caseSensitive_;
    QLabel *count_;
    QToolButton *close_;
    QTimer nextSlice_;
    QByteArray needle_; // plain text
    QRegularExpression pattern_;
    bool active_ = false;
    qint64 position_ = 0; // the text before it looked through
    std::vector<qint64> lines_;
};
