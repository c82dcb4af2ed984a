/*
 * Reads the book on a worker thread and writes it on the window's thread, without waiting for the
 * lock while the window runs. Changes queue in waiting_ until the gather_ timer calls send, which
 * tries them all in one write; if that fails they stay queued and retry_ calls send again. Only
 * tasks_ and ending_ are shared between the threads, under mutex_. asked_ and made_ count changes
 * queued and settled, which is how flush knows that it is done.
 */
#include "RunBookKeeper.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLockFile>

namespace {
// A held lock is soon free, so it is tried again after 250 ms; a failed write is likely to last,
// so it waits ten seconds.
constexpr int GatherMs = 100;
constexpr int BusyRetryMs = 250;
constexpr int FailedRetryMs = 10000;
} // namespace

RunBookKeeper::RunBookKeeper(const QString &path, QObject *parent)
    : QObject(parent)
    , book_(path)
{
    gather_.setSingleShot(true);
    gather_.setInterval(GatherMs);
    connect(&gather_, &QTimer::timeout, this, &RunBookKeeper::send);
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &RunBookKeeper::send);
    // Started in the body, not in the initialiser list: thread_ is declared before the mutex,
    // condition and queue that the thread uses.
    thread_ = std::thread([this] {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> locked(mutex_);
                // The condition is tested under the lock, so neither a stray wake-up nor a notify
                // sent before the wait does harm.
                wake_.wait(locked, [this] { return ending_ || !tasks_.empty(); });
                if (tasks_.empty())
                    return; // ending, and nothing left to do
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            // Run with the mutex free, so onBookThread never waits for a slow read.
            task();
        }
    });
}

// What waits is made now if the lock comes in time, else left beside the book.
RunBookKeeper::~RunBookKeeper()
{
    gather_.stop();
    retry_.stop();
    {
        std::lock_guard<std::mutex> locked(mutex_);
        ending_ = true;
    }
    wake_.notify_one();
    // Tasks already queued are still run first, so a long read delays the end.
    thread_.join();
    if (waiting_.empty())
        return;
    const RunBook::Outcome outcome = book_.apply(waiting_, LastWaitMs);
    // Unreadable and NoFolder leave nothing behind.
    if (outcome == RunBook::Outcome::Busy || outcome == RunBook::Outcome::NotWritten)
        book_.leaveBeside(waiting_);
}

void RunBookKeeper::onBookThread(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> locked(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void RunBookKeeper::load()
{
    // The task takes a book of its own, so the thread does not touch book_.
    onBookThread([this, book = RunBook(book_.path())] {
        std::optional<QList<RunRecord>> records = book.records();
        // Told on the window's thread; never, should the keeper be gone by then.
        QMetaObject::invokeMethod(this, [this, records] {
            if (records)
                emit loaded(*records);
            else
                emit unreadable();
        }, Qt::QueuedConnection);
    });
}

void RunBookKeeper::add(const RunRecord &record)
{
    take({record, QString()});
}

void RunBookKeeper::remove(const QString &id)
{
    take({RunRecord(), id});
}

void RunBookKeeper::take(const RunBook::Change &change)
{
    ++asked_;
    waiting_.push_back(change);
    // With a timer running, the change joins the write that is coming.
    if (!retry_.isActive() && !gather_.isActive())
        gather_.start();
}

// Under a lock taken without waiting; written at once, here.
void RunBookKeeper::send()
{
    gather_.stop();
    if (waiting_.empty())
        return;
    QLockFile lock(book_.lockPath());
    const std::optional<RunBook::Outcome> refused = book_.lock(lock, 0);
    const RunBook::Outcome outcome = refused ? *refused : book_.applyLocked(waiting_);
    switch (outcome) {
    case RunBook::Outcome::Busy:
        retry_.start(BusyRetryMs);
        return;
    case RunBook::Outcome::NotWritten:
        failed();
        return;
    case RunBook::Outcome::Written:
        failing_ = false;
        break;
    case RunBook::Outcome::Unreadable: // never written over; the window said so when it read it
    case RunBook::Outcome::NoFolder:   // nowhere to keep them, as the user chose
        break;
    }
    retry_.stop();
    // Changes dropped for Unreadable or NoFolder count as made too, or flush would wait for them
    // in vain.
    made_ += waiting_.size();
    waiting_.clear();
    emit settled();
}

void RunBookKeeper::failed()
{
    // exchange returns the old value, so only the first failure in a row is told.
    if (!std::exchange(failing_, true))
        emit notWritten();
    retry_.start(FailedRetryMs);
}

bool RunBookKeeper::flush(int ms)
{
    QDeadlineTimer deadline(ms);
    if (gather_.isActive())
        send();
    // The inner loop lets retry_ fire; it ends on settled or after 50 ms, and the counts are
    // looked at again.
    while (made_ < asked_ && !deadline.hasExpired()) {
        QEventLoop loop;
        connect(this, &RunBookKeeper::settled, &loop, &QEventLoop::quit);
        QTimer::singleShot(std::min<qint64>(50, deadline.remainingTime()), &loop, &QEventLoop::quit);
        loop.exec();
    }
    return made_ >= asked_;
}
