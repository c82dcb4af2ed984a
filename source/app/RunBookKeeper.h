#pragma once

#include "RunBook.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QThread>

class RunBookWorker;

// The book of past runs, read and written on a thread of its own, so that a
// large or odd book, a full disk or a lock another window holds never holds
// this window. Changes are made in the order asked; one that cannot be made
// now (the lock busy, the disk full) is kept and made later, and one still
// waiting when the keeper goes is left beside the book, for the next window
// that changes it to take in.
class RunBookKeeper : public QObject
{
    Q_OBJECT

public:
    explicit RunBookKeeper(const QString &path, QObject *parent = nullptr);
    ~RunBookKeeper() override;

    QString path() const { return path_; }

    // Reads the book: loaded, or unreadable when it is there but cannot be read as ours.
    void load();
    void add(const RunRecord &record);
    void remove(const QString &id);
    // Waits at most ms for every change asked so far to be in the book; whether all are.
    bool flush(int ms);

    // How long the keeper's end waits for a lock another window holds.
    static constexpr int LastWaitMs = 2000;

signals:
    void loaded(const QList<RunRecord> &records);
    void unreadable();
    // The book could not be written (once, until it is again); the changes wait.
    void notWritten();

private:
    QString path_;
    QThread thread_;
    RunBookWorker *worker_;
};
