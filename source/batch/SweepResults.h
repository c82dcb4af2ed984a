#pragma once

#include <QAbstractTableModel>
#include <QPointer>

class SweepBatch;

// A sweep's cases as a table of results: the case, its values, how it
// stands, the verdict, iterations, slowest residual and each monitor's value
// at the end with its spread. Sorting goes by SortRole: numbers as numbers.
class SweepResults : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int SortRole = Qt::UserRole + 1;

    explicit SweepResults(QObject *parent = nullptr);
    void setBatch(SweepBatch *batch);
    SweepBatch *batch() const { return batch_; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Where the fixed columns start, after the case's values.
    int stateColumn() const;

private:
    void refreshMonitors();

    QPointer<SweepBatch> batch_;
    QStringList monitors_;
};
