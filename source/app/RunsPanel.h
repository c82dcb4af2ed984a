#pragma once

#include <QDockWidget>
#include <QPointer>

class DockShares;
class QLineEdit;
class QMainWindow;
class QMenu;
class QSortFilterProxyModel;
class QTableView;
class QTimer;
class QToolButton;
class Run;
class RunList;
class RunTable;

// The list of runs in a dock the user can place: a row per run, newest
// first, filtered by what is typed above it. Selecting a row asks for that
// run to be shown; its Stop (the button, the context menu or Delete) asks
// for it to be stopped; the box before its script asks for it in the
// comparison. It is there once there are two runs, or a past one. Its part
// of the window is kept as the window grows (see DockShares), and its
// columns fit what they hold, but for those the user sizes, which are kept.
class RunsPanel : public QDockWidget
{
    Q_OBJECT

public:
    RunsPanel(RunList *runs, QMainWindow *window, DockShares *shares);

    // Selects the run's row (the filter cleared if it hides it), without asking to show it.
    void select(const Run *run);
    Run *selected() const;
    // The rows shown, before the filter.
    RunTable *rows() const { return rows_; }

signals:
    void showAsked(Run *run);
    void stopAsked(Run *run);

private:
    void showMenu(const QPoint &at);
    void updateButtons();
    void appearIfWorthIt();
    void fitColumns();
    void keepColumnWidth(int column, int width);

    RunList *runs_;
    RunTable *rows_;
    DockShares *shares_;
    QSortFilterProxyModel *filtered_;
    QLineEdit *filter_;
    QTableView *table_;
    QToolButton *stop_;
    QPointer<const Run> shown_; // the run last selected here, for the filter to find again
    bool selecting_ = false; // a selection made here, not by the user
    bool appeared_ = false;
    QTimer *fit_ = nullptr;  // the columns fitted once the rows' changes of this turn are in
    bool fitting_ = false;   // column widths set here, not dragged by the user
    QList<int> userWidths_; // per column, the width the user gave it; 0 where it fits its text
};
