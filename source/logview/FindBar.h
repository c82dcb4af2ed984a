#pragma once

#include <QFrame>

class FindTarget;
class LogSearch;
class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

// The find bar over a view's top right corner: finds as you type,
// Enter / Shift+Enter (and F3 / Shift+F3) for the next and previous match,
// case sensitivity, a count of matches, Escape to close. The current match is
// the view's selection; every match on screen is marked.
class FindBar : public QFrame
{
    Q_OBJECT

public:
    // Over parent, for the text of target (usually the same widget).
    FindBar(FindTarget *target, QWidget *parent);

    // Shows the bar with the text to find selected, starting from what is on screen.
    void open();
    void close();
    void findNext();
    void findPrevious();

    LogSearch *search() const { return search_; }
    QLineEdit *field() const { return field_; }
    QLabel *countLabel() const { return count_; }
    QCheckBox *caseBox() const { return caseSensitive_; }

    // Keeps to the top right corner of the target's area.
    void place();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void searchAgain();
    void showMatch(qint64 match);
    void showCount();

    FindTarget *target_;
    LogSearch *search_;
    QLineEdit *field_;
    QLabel *count_;
    QToolButton *previous_;
    QToolButton *next_;
    QCheckBox *caseSensitive_;
    QToolButton *close_;
    qint64 anchor_ = 0; // where typing searches from
};
