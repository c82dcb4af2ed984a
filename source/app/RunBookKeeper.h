#pragma once

#include "RunBook.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>

#include <deque>
#include <memory>

class QLockFile;
class RunBookWorker;

// The book of past runs, read and written on a thread of its own, so that a
// large or odd book, a full disk or a lock another window holds never holds
// this window. The lock is taken and let go here, on the window's thread,
// without waiting: a change that cannot be made now (the lock busy, the disk
// full) is kept and made later, in the order asked, and one still waiting
// when the keeper goes is left beside the book, for the next window that
// changes it to take in.
class RunBookKeeper : public QObject
{
    Q_OBJECT

public:
    explicit RunBookKeeper(const QString &path, QObject *parent = nullptr);
    ~RunBookKeeper() override;

    QString path() const { return book_.path(); }

    // Reads the book: loaded, or unreadable when it is there but cannot be read as ours.
    void load();
    void add(const RunRecord &record);
    void remove(const QString &id);
    // Waits at most ms, the events going on, for every change asked so far
    // to be in the book; whether all are.
    bool flush(int ms);

    // How long the keeper's end waits for a lock another window holds.
    static constexpr int LastWaitMs = 2000;

signals:
    void loaded(const QList<RunRecord> &records);
    void unreadable();
    // The book could not be written (once, until it is again); the changes wait.
    void notWritten();

private:
    void take(const RunBook::Change &change);
    void send();
    void written(RunBook::Outcome outcome);
    void failed();

    RunBook book_;
    QThread thread_;
    RunBookWorker *worker_;
    std::deque<RunBook::Change> waiting_;
    std::deque<RunBook::Change> sent_; // being written, under lock_
    std::unique_ptr<QLockFile> lock_;
    QTimer retry_;
    bool failing_ = false;
    quint64 asked_ = 0;
    quint64 made_ = 0;
};
