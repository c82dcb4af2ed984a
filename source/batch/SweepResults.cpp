/*
 * Shows a batch to Qt's views as a flat table, reading each cell from the batch when asked and
 * keeping only the monitor names, since they decide how many columns there are. Columns run from
 * the case's name through its parameter values and four fixed ones to one per monitor, and every
 * index is reckoned from where the fixed ones start. When a case changes, its row alone is
 * announced, unless the monitor names changed too, which resets the whole model.
 */
#include "SweepResults.h"

#include "Run.h"
#include "SweepBatch.h"

#include <QBrush>
#include <QColor>
#include <QFont>

#include <cmath>

namespace {
// Offsets from stateColumn(), not columns themselves. With 2 parameters the name is column 0, the
// values 1 and 2, these four 3 to 6, and the monitors start at 7. FixedCount must stay last.
enum Fixed { StateColumn, VerdictColumn, IterationsColumn, SlowestColumn, FixedCount };

// The other states give an invalid colour, which data() checks for so that the view keeps its
// usual text colour.
QColor stateColour(SweepBatch::State state)
{
    switch (state) {
    case SweepBatch::State::Converged: return QColor(0x1b, 0x7f, 0x3b);
    case SweepBatch::State::NotConverged: return QColor(0xa8, 0x62, 0x00);
    case SweepBatch::State::Failed: return QColor(0xc0, 0x1c, 0x28);
    default: return QColor();
    }
}

QString number(double value, char format = 'g', int precision = 4)
{
    return std::isfinite(value) ? QString::number(value, format, precision) : QString();
}
} // namespace

SweepResults::SweepResults(QObject *parent) : QAbstractTableModel(parent) {}

void SweepResults::setBatch(SweepBatch *batch)
{
    // Batch and monitor names change inside one reset, because the row and column counts depend on
    // them and a view must not see one without the other.
    beginResetModel();
    // Without this the old batch would go on announcing its rows as if they were the new one's,
    // and setting the same batch twice would connect it twice.
    if (batch_)
        batch_->disconnect(this);
    batch_ = batch;
    monitors_ = batch ? batch->monitors() : QStringList();
    endResetModel();
    if (!batch)
        return;
    connect(batch, &SweepBatch::caseChanged, this, [this](int row) {
        // A case that ends can bring a monitor not seen before, hence a new column, which
        // dataChanged cannot tell a view about.
        if (batch_->monitors() != monitors_)
            return refreshMonitors();
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    });
    // The QPointer is already null when destroyed() comes, so setBatch() does not touch the dying
    // batch; it only empties the table.
    connect(batch, &QObject::destroyed, this, [this] { setBatch(nullptr); });
}

void SweepResults::refreshMonitors()
{
    beginResetModel();
    monitors_ = batch_ ? batch_->monitors() : QStringList();
    endResetModel();
}

int SweepResults::stateColumn() const
{
    // The 1 is the case's name, ahead of the parameters.
    return 1 + (batch_ ? int(batch_->parameters().size()) : 0);
}

int SweepResults::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells have no children in a table.
    return parent.isValid() || !batch_ ? 0 : int(batch_->cases().size());
}

int SweepResults::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() || !batch_ ? 0 : stateColumn() + FixedCount + int(monitors_.size());
}

QVariant SweepResults::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || !batch_)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (section == 0)
        return tr("Case");
    if (section < stateColumn())
        return batch_->parameters().value(section - 1);
    switch (section - stateColumn()) {
    case StateColumn: return tr("State");
    case VerdictColumn: return tr("Verdict");
    case IterationsColumn: return tr("Iterations");
    case SlowestColumn: return tr("Slowest residual");
    default: return monitors_.value(section - stateColumn() - FixedCount);
    }
}

QVariant SweepResults::data(const QModelIndex &index, int role) const
{
    // The row is checked here because the case is then fetched by an unchecked vector index.
    if (!batch_ || !index.isValid() || index.row() >= rowCount())
        return QVariant();
    const SweepBatch::Case &one = batch_->cases()[std::size_t(index.row())];
    const int column = index.column();
    if (column == 0) {
        // Sorts by place in the batch rather than by text, which would put "case10" before
        // "case2".
        if (role == Qt::DisplayRole || role == SortRole)
            return role == SortRole ? QVariant(index.row()) : QVariant(one.values.name);
        return QVariant();
    }
    if (column < stateColumn()) {
        const QString value = one.values.values.value(column - 1);
        if (role == Qt::DisplayRole)
            return value;
        // Values are kept as text, so one that reads as a number is sorted as one: 9 comes before
        // 10, though "10" is before "9" as text.
        if (role == SortRole) {
            bool numeric = false;
            const double number = value.toDouble(&numeric);
            return numeric ? QVariant(number) : QVariant(value);
        }
        return QVariant();
    }
    const CaseResult &result = one.result;
    switch (column - stateColumn()) {
    case StateColumn:
        if (role == Qt::DisplayRole || role == SortRole)
            return batch_->stateText(one);
        if (role == Qt::ToolTipRole)
            return result.ending.isEmpty() ? QVariant() : QVariant(result.ending);
        if (role == Qt::ForegroundRole && stateColour(one.state).isValid())
            return QBrush(stateColour(one.state));
        return QVariant();
    case VerdictColumn:
        return role == Qt::DisplayRole || role == SortRole ? QVariant(result.verdict) : QVariant();
    case IterationsColumn:
        // Eight digits keep counts up to 99999999 whole; the default four would show 12346 as
        // 1.235e+04.
        if (role == Qt::DisplayRole)
            return number(result.iterations, 'g', 8);
        // An empty variant instead of NaN, which compares false with every number and would leave
        // the sort without a proper order.
        if (role == SortRole)
            return std::isfinite(result.iterations) ? QVariant(result.iterations) : QVariant();
        return role == Qt::TextAlignmentRole ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    case SlowestColumn:
        if (role == Qt::DisplayRole)
            return number(result.slowest, 'e', 2);
        if (role == SortRole)
            return std::isfinite(result.slowest) ? QVariant(result.slowest) : QVariant();
        return role == Qt::TextAlignmentRole ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    default: break;
    }
    // Looked up by name, not by position, since a case's result need not hold every monitor of the
    // sweep; where it is lacking the cell stays empty.
    const QString name = monitors_.value(column - stateColumn() - FixedCount);
    const auto it = std::find_if(result.monitors.begin(), result.monitors.end(),
                                 [&name](const CaseResult::Monitor &m) { return m.name == name; });
    if (it == result.monitors.end())
        return QVariant();
    if (role == Qt::DisplayRole) {
        // A spread below the mean's last digit shown is none to the eye (a settled value's rounding).
        const double spread = std::fabs(it->spread) < std::fabs(it->mean) * 1e-6 ? 0.0 : it->spread;
        // For a mean of 2.5 the limit is 2.5e-6, so a spread of 1e-7 shows as "2.5 ± 0". A mean of
        // 0 makes the limit 0, and the spread is then shown as it is.
        return QStringLiteral("%1 \u00b1 %2").arg(number(it->mean, 'g', 5), number(spread, 'g', 2));
    }
    // The full mean, not the rounded text, so values that look alike in the cell are still put in
    // order.
    if (role == SortRole)
        return it->mean;
    if (role == Qt::TextAlignmentRole)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    return QVariant();
}
