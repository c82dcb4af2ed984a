#pragma once

#include <QAbstractTableModel>

class RunList;

// The runs of a RunList as a table, a row each in the list's order: it only
// presents them, following the list's signals, and takes a tick in the
// Script column as a run to compare.
class RunTable : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { Script, Where, State, Verdict, Iteration, Slowest, Time, Job, ColumnCount };
    // A row that asks for attention: a run not shown ended or raised an alarm.
    static constexpr int AttentionRole = Qt::UserRole + 1;

    explicit RunTable(RunList *runs, QObject *parent = nullptr);

    RunList *runs() const { return runs_; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

private:
    RunList *runs_;
};
