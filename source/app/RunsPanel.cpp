#include "RunsPanel.h"

#include "DockShares.h"
#include "ManagerSettings.h"
#include "Run.h"
#include "RunBook.h"
#include "RunList.h"
#include "RunTable.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const QString ColumnsKey = QStringLiteral("runs-columns");
// Of the window's height, at least, until the user sets the list's part: a
// window maximised shows ten rows or so, not the few it opened with.
constexpr double LeastShare = 0.22;

// The filter's clear button, given once the field has first painted: its
// picture is the first the window looks up in the icon theme, and reading
// the theme would hold the window's first paint. The field is empty until
// then, and an empty field shows no clear button.
class ClearButtonAfterPaint : public QObject
{
public:
    explicit ClearButtonAfterPaint(QLineEdit *field) : QObject(field), field_(field) { field->installEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !queued_) {
            queued_ = true;
            QTimer::singleShot(0, this, [this] {
                field_->setClearButtonEnabled(true);
                deleteLater();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QLineEdit *field_;
    bool queued_ = false;
};
} // namespace

RunsPanel::RunsPanel(RunList *runs, QMainWindow *window, DockShares *shares)
    : QDockWidget(tr("Runs"), window)
    , runs_(runs)
    , rows_(new RunTable(runs, this))
    , shares_(shares)
{
    setObjectName(QStringLiteral("runsDock"));
    setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable | QDockWidget::DockWidgetClosable);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(4, 2, 4, 4);
    auto *row = new QHBoxLayout;
    filter_ = new QLineEdit;
    filter_->setObjectName(QStringLiteral("runsFilter"));
    filter_->setPlaceholderText(tr("Filter runs"));
    new ClearButtonAfterPaint(filter_);
    stop_ = new QToolButton;
    stop_->setObjectName(QStringLiteral("tbStopSelected"));
    stop_->setText(tr("Stop"));
    stop_->setToolTip(tr("Stop the selected run: ends the solver, or cancels the cluster job (Delete)"));
    row->addWidget(filter_, 1);
    row->addWidget(stop_);
    column->addLayout(row);

    filtered_ = new QSortFilterProxyModel(this);
    filtered_->setSourceModel(rows_);
    filtered_->setFilterKeyColumn(-1);
    filtered_->setFilterCaseSensitivity(Qt::CaseInsensitive);
    table_ = new QTableView;
    table_->setObjectName(QStringLiteral("runsTable"));
    table_->setModel(filtered_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    table_->setWordWrap(false);
    table_->setAlternatingRowColors(true);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
    // Fitted again as runs come and change: from the rows in view and a sample
    // around them, not from every run of a sweep of thousands.
    table_->verticalHeader()->setResizeContentsPrecision(100);
    table_->horizontalHeader()->setStretchLastSection(false);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // Each column as wide as its heading and what it holds, but for those the
    // user sized (kept between starts).
    const QStringList kept = managerSetting(ColumnsKey).split(u',');
    for (int column = 0; column < RunTable::ColumnCount; ++column)
        userWidths_ << std::clamp(column < kept.size() ? kept[column].toInt() : 0, 0, 4000);
    fit_ = new QTimer(this);
    fit_->setSingleShot(true);
    fit_->setInterval(100); // once for the many runs a sweep starts and ends at a time
    connect(fit_, &QTimer::timeout, this, &RunsPanel::fitColumns);
    for (const auto changed : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(filtered_, changed, fit_, qOverload<>(&QTimer::start));
    connect(filtered_, &QAbstractItemModel::dataChanged, fit_, qOverload<>(&QTimer::start));
    connect(filtered_, &QAbstractItemModel::modelReset, fit_, qOverload<>(&QTimer::start));
    connect(filtered_, &QAbstractItemModel::layoutChanged, fit_, qOverload<>(&QTimer::start));
    connect(table_->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column, int, int width) {
        if (!fitting_)
            keepColumnWidth(column, width);
    });
    fitColumns();
    column->addWidget(table_, 1);
    setWidget(content);

    // The run shown stays selected when the filter lets it through again.
    connect(filter_, &QLineEdit::textChanged, this, [this](const QString &text) {
        filtered_->setFilterFixedString(text);
        if (shown_ && !selected() && filtered_->mapFromSource(rows_->index(runs_->rowOf(shown_), 0)).isValid())
            select(shown_);
    });
    // Down from the filter goes into the list.
    auto *down = new QShortcut(QKeySequence(Qt::Key_Down), filter_, nullptr, nullptr, Qt::WidgetShortcut);
    connect(down, &QShortcut::activated, this, [this] {
        table_->setFocus();
        if (!table_->currentIndex().isValid() && filtered_->rowCount() > 0)
            table_->setCurrentIndex(filtered_->index(0, 0));
    });
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                updateButtons();
                if (selecting_ || !current.isValid())
                    return;
                if (Run *run = runs_->runAt(filtered_->mapToSource(current).row()))
                    emit showAsked(run);
            });
    connect(stop_, &QToolButton::clicked, this, [this] {
        if (Run *run = selected())
            emit stopAsked(run);
    });
    auto *del = new QShortcut(QKeySequence(QKeySequence::Delete), table_, nullptr, nullptr, Qt::WidgetShortcut);
    connect(del, &QShortcut::activated, stop_, &QToolButton::click);
    connect(table_, &QTableView::customContextMenuRequested, this, &RunsPanel::showMenu);
    connect(rows_, &QAbstractItemModel::dataChanged, this, &RunsPanel::updateButtons);
    connect(rows_, &QAbstractItemModel::rowsInserted, this, &RunsPanel::appearIfWorthIt);
    hide();
    updateButtons();
    shares_->add(this, QStringLiteral("runs-share"), 0);
}

void RunsPanel::fitColumns()
{
    fitting_ = true;
    QHeaderView *header = table_->horizontalHeader();
    // A long message (a scheduler's refusal) is cut short in its cell, whole in
    // its tool tip, rather than push every column after it out of view.
    const int widest = table_->fontMetrics().averageCharWidth() * 100;
    for (int column = 0; column < RunTable::ColumnCount; ++column) {
        const int width = userWidths_[column] > 0
                              ? userWidths_[column]
                              : std::max(header->sectionSizeHint(column),
                                         std::min(widest, static_cast<const QAbstractItemView *>(table_)->sizeHintForColumn(column)));
        if (table_->columnWidth(column) != width)
            table_->setColumnWidth(column, width);
    }
    fitting_ = false;
}

// A column the user sized keeps that width, in this window and the next.
void RunsPanel::keepColumnWidth(int column, int width)
{
    if (column < 0 || column >= userWidths_.size() || width <= 0)
        return;
    userWidths_[column] = width;
    QStringList widths;
    for (const int kept : std::as_const(userWidths_))
        widths << QString::number(kept);
    storeManagerSettings({{ColumnsKey, widths.join(u',')}});
}

// Shown by itself once, when a second run or a past one comes; closed, it
// stays closed until the user brings it back (the window's menu of docks).
void RunsPanel::appearIfWorthIt()
{
    const Run *only = runs_->runAt(0);
    if (appeared_ || runs_->count() == 0 || (runs_->count() == 1 && only && !qobject_cast<const PastRun *>(only)))
        return;
    appeared_ = true;
    // The window grows to make room rather than squeeze the log, as far as its
    // screen allows; past runs come as a window opens, at the size it was
    // closed at, which had room for the list then.
    auto *window = parentWidget();
    const bool opening = qobject_cast<const PastRun *>(only);
    const int room = 6 * table_->verticalHeader()->defaultSectionSize() + filter_->sizeHint().height() + 40;
    show();
    if (window && !opening && window->isVisible() && !window->isMaximized() && !window->isFullScreen() && window->screen()) {
        const QRect free = window->screen()->availableGeometry();
        const int height = std::min(window->height() + room, free.height() - (window->frameGeometry().height() - window->height()));
        if (height > window->height()) {
            window->resize(window->width(), height);
            if (window->frameGeometry().bottom() > free.bottom())
                window->move(window->x(), std::max(free.top(), free.bottom() - window->frameGeometry().height()));
        }
    }
    // Its part of the window: the user's, else the room made for it (a
    // larger part of a tall window).
    if (window && window->height() > 0 && !shares_->setByUser(this))
        shares_->takeAsIs(this, std::max(room, int(LeastShare * window->height())));
    shares_->apply(this);
}

void RunsPanel::select(const Run *run)
{
    shown_ = run;
    const int row = runs_->rowOf(run);
    if (row < 0) {
        selecting_ = true;
        table_->setCurrentIndex(QModelIndex());
        table_->clearSelection();
        selecting_ = false;
        updateButtons();
        return;
    }
    QModelIndex at = filtered_->mapFromSource(rows_->index(row, 0));
    if (!at.isValid()) {
        filter_->clear();
        at = filtered_->mapFromSource(rows_->index(row, 0));
    }
    selecting_ = true;
    table_->setCurrentIndex(at);
    table_->scrollTo(at);
    selecting_ = false;
    updateButtons();
}

Run *RunsPanel::selected() const
{
    // The current row counts, not the selection; its number in the filtered table is not its
    // number in the list, hence the mapping.
    const QModelIndex current = table_->currentIndex();
    return current.isValid() ? runs_->runAt(filtered_->mapToSource(current).row()) : nullptr;
}

void RunsPanel::updateButtons()
{
    const Run *run = selected();
    stop_->setEnabled(run && !run->isOver() && !run->status().stopping);
}

void RunsPanel::showMenu(const QPoint &at)
{
    // The position is in the viewport's coordinates, as indexAt expects; the menu is placed
    // through the viewport for the same reason. The row clicked may differ from the current one,
    // so the actions use this run and not selected().
    const QModelIndex index = table_->indexAt(at);
    // Guarded: a run may go while the menu is up.
    const QPointer<Run> run = index.isValid() ? runs_->runAt(filtered_->mapToSource(index).row()) : nullptr;
    if (!run)
        return;
    QMenu menu(this);
    connect(menu.addAction(tr("Show")), &QAction::triggered, this, [this, run] {
        if (run)
            emit showAsked(run);
    });
    QAction *stop = menu.addAction(tr("Stop"));
    stop->setShortcut(QKeySequence(QKeySequence::Delete));
    stop->setEnabled(!run->isOver() && !run->status().stopping);
    connect(stop, &QAction::triggered, this, [this, run] {
        if (run)
            emit stopAsked(run);
    });
    // A target of zero or less counts as none set: the text then says where to set one, and the
    // box is disabled.
    const double target = targetFor(run->script());
    QAction *atTarget = menu.addAction(target > 0 ? tr("Stop when every residual reaches %1").arg(target, 0, 'g', 3)
                                                  : tr("Stop when every residual reaches the target (set one under the plot)"));
    atTarget->setCheckable(true);
    // Set before toggled is connected, so that showing the present state does not write it back to
    // the list. The Compare box below keeps the same order.
    atTarget->setChecked(runs_->stopsAtTarget(run));
    atTarget->setEnabled(!run->isOver() && target > 0);
    connect(atTarget, &QAction::toggled, this, [this, run](bool on) { runs_->setStopAtTarget(run, on); });
    QAction *compare = menu.addAction(tr("Compare"));
    compare->setCheckable(true);
    compare->setChecked(runs_->compared().contains(run));
    // With the comparison full, a run already in it can still be taken out, but no other can be
    // added.
    compare->setEnabled(compare->isChecked() || runs_->compared().size() < RunList::MaxCompared);
    connect(compare, &QAction::toggled, this, [this, run](bool on) { runs_->setCompared(run, on); });
    menu.addSeparator();
    QAction *forget = menu.addAction(tr("Remove from the list"));
    // A run still going cannot be removed from the list.
    forget->setEnabled(run->isOver());
    connect(forget, &QAction::triggered, this, [this, run] {
        if (run)
            runs_->forget(run);
    });
    // Blocks in an event loop of its own, so runs can change or go before an action is triggered.
    menu.exec(table_->viewport()->mapToGlobal(at));
}
