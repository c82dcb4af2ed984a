#pragma once

#include "RunBook.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>


// The book of past runs, read on a thread of its own, so that a large or odd
// book never holds this window, and written here without ever waiting for
// its lock: a change that cannot be made now (another window holds the lock,
// the disk is full) is kept and made later, in the order asked, and one still
// waiting when the keeper goes is left beside the book, for the next window
// that changes it to take in. (The book is written on the window's thread: a
// file written on another thread hangs the Windows program as it exits, seen
// under Wine; what is written is at most the book's 200 records.) Changes
// asked within a moment of each other (the cases of a sweep ending) go in
// one write.
class RunBookKeeper : public QObject
{
    Q_OBJECT

public:
    explicit RunBookKeeper(const QString &path, QObject *parent = nullptr);
    ~RunBookKeeper() override;

    QString path() const { return book_.path(); }
    RunBookKeeper(const RunBookKeeper &) = delete;
    RunBookKeeper &operator=(const RunBookKeeper &) = delete;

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
    // A write is over, however it went.
    void settled();

private:
    void take(const RunBook::Change &change);
    void send();
    void failed();
    // Runs task on the book's thread, in the order given: the reading.
    void onBookThread(std::function<void()> task);

    RunBook book_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool ending_ = false;
    std::deque<RunBook::Change> waiting_;
    QTimer gather_; // the changes asked in a moment go in one write
    QTimer retry_;
    bool failing_ = false;
    quint64 asked_ = 0;
    quint64 made_ = 0;
};
