/*
 * Presents the runs as rows of a Qt table model without keeping a copy of them: a cell is worked
 * out from the list and the run's status at the moment a view asks for it. The list's signals
 * drive the model's own, so the row order and count are the list's alone. A tick in the Script
 * column goes the other way, into the list, and the check state is read back from there.
 */
#include "RunTable.h"

#include "CaseFolders.h"
#include "Run.h"
#include "RunList.h"
#include "RunText.h"

#include <QBrush>
#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QFont>

#include <cmath>

RunTable::RunTable(RunList *runs, QObject *parent)
    : QAbstractTableModel(parent)
    , runs_(runs)
{
    // Qt wants beginInsertRows before the row count changes and endInsertRows after it, and
    // likewise for removal; the list's paired signals must therefore enclose its change, or views
    // lose track of their rows.
    connect(runs, &RunList::aboutToAdd, this, [this](int first, int last) { beginInsertRows(QModelIndex(), first, last); });
    connect(runs, &RunList::added, this, &RunTable::endInsertRows);
    connect(runs, &RunList::aboutToRemove, this, [this](int row) { beginRemoveRows(QModelIndex(), row, row); });
    connect(runs, &RunList::removed, this, &RunTable::endRemoveRows);
    connect(runs, &RunList::runChanged, this, [this](const Run *run) {
        // The whole row is announced, as one change of a run can show in several columns; a
        // negative row is passed over.
        if (const int row = runs_->rowOf(run); row >= 0)
            emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    });
}

int RunTable::rowCount(const QModelIndex &parent) const
{
    // Only the invisible root has rows: a valid parent is a cell, and cells of a flat table have
    // no children.
    return parent.isValid() ? 0 : runs_->count();
}

int RunTable::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

namespace {
QString whereText(const Run &run, bool local)
{
    // A host named by the status wins; local decides only when there is none.
    if (!run.status().host.isEmpty())
        return run.status().host;
    return local ? RunTable::tr("this computer") : RunTable::tr("Slurm here");
}

QString number(double value, int digits)
{
    // NaN, infinite and negative values give an empty cell, so the -1 a verdict starts with stays
    // blank. With 3 digits 0.0123456 shows as 0.0123; with 10, iteration 1500000 is written out
    // rather than as 1.5e+06.
    return std::isfinite(value) && value >= 0 ? QString::number(value, 'g', digits) : QString();
}
} // namespace

QVariant RunTable::data(const QModelIndex &index, int role) const
{
    const Run *shown = index.isValid() ? runs_->runAt(index.row()) : nullptr;
    if (!shown)
        return {};
    const Run &run = *shown;
    const RunStatus &status = run.status();
    if (role == AttentionRole)
        return runs_->needsAttention(&run);
    if (role == Qt::CheckStateRole && index.column() == Script)
        return runs_->isCompared(&run) ? Qt::Checked : Qt::Unchecked;
    if (role == Qt::FontRole && runs_->needsAttention(&run)) {
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    if (role == Qt::ForegroundRole && index.column() == Verdict) {
        const QColor colour = runs_->verdictOf(&run).colour;
        // An empty variant leaves the view its own text colour.
        return colour.isValid() ? QBrush(colour) : QVariant();
    }
    if (role == Qt::TextAlignmentRole && (index.column() == Iteration || index.column() == Slowest))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role == Qt::ToolTipRole && index.column() == Script)
        return QDir::toNativeSeparators(QFileInfo(run.script()).absoluteFilePath());
    if (role == Qt::ToolTipRole && index.column() == State)
        return describeRun(status, QDateTime::currentDateTime()).toolTip;
    // Tool tips not answered above go on to the switch and repeat the cell's text.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (index.column()) {
    case Script: {
        const QString caseName = CaseFolder::caseNameOf(run.script()); // one of a sweep's cases
        const QString name = QFileInfo(run.script()).fileName();
        return caseName.isEmpty() ? name : caseName + QStringLiteral(" \u00b7 ") + name; // what tells cases apart first
    }
    case Where: return whereText(run, runs_->isLocal(&run));
    case State: return describeRun(status, QDateTime::currentDateTime()).summary;
    case Verdict: return runs_->verdictOf(&run).word;
    case Iteration: return number(runs_->verdictOf(&run).iteration, 10);
    case Slowest: return number(runs_->verdictOf(&run).slowest, 3);
    case Time: return describeRun(status, QDateTime::currentDateTime()).time;
    case Job: return status.jobId;
    default: return {};
    }
}

QVariant RunTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case Script: return tr("Script");
    case Where: return tr("Where");
    case State: return tr("State");
    case Verdict: return tr("Verdict");
    case Iteration: return tr("Iteration");
    case Slowest: return tr("Slowest residual");
    case Time: return tr("Time");
    case Job: return tr("Job");
    default: return {};
    }
}

Qt::ItemFlags RunTable::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.column() == Script)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

bool RunTable::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole || index.column() != Script)
        return false;
    const Run *run = runs_->runAt(index.row());
    const bool want = value.toInt() == Qt::Checked;
    runs_->setCompared(run, want);
    // The answer is what the list holds afterwards, so a tick it did not take is reported as
    // failed.
    return run && runs_->isCompared(run) == want;
}
