#pragma once

#include <QDockWidget>
#include <QPointer>

class QLineEdit;
class QMainWindow;
class QMenu;
class QSortFilterProxyModel;
class QTableView;
class QToolButton;
class Run;
class RunList;

// The list of runs in a dock the user can place: a row per run, newest
// first, filtered by what is typed above it. Selecting a row asks for that
// run to be shown; its Stop (the button, the context menu or Delete) asks
// for it to be stopped; the box before its script asks for it in the
// comparison. It is there once there are two runs, or a past one.
class RunsPanel : public QDockWidget
{
    Q_OBJECT

public:
    RunsPanel(RunList *runs, QMainWindow *window);

    // Selects the run's row (the filter cleared if it hides it), without asking to show it.
    void select(const Run *run);
    Run *selected() const;
    QTableView *table() const { return table_; }
    QLineEdit *filter() const { return filter_; }
    QToolButton *stopButton() const { return stop_; }

signals:
    void showAsked(Run *run);
    void stopAsked(Run *run);

private:
    void showMenu(const QPoint &at);
    void updateButtons();
    void appearIfWorthIt();

    RunList *runs_;
    QSortFilterProxyModel *filtered_;
    QLineEdit *filter_;
    QTableView *table_;
    QToolButton *stop_;
    QPointer<const Run> shown_; // the run last selected here, for the filter to find again
    bool selecting_ = false; // a selection made here, not by the user
    bool appeared_ = false;
};
