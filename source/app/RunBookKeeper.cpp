#include "RunBookKeeper.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLockFile>

// Lives on the keeper's thread: reads the book, and writes it under the lock
// the keeper holds.
class RunBookWorker : public QObject
{
    Q_OBJECT

public:
    explicit RunBookWorker(const QString &path)
        : book_(path)
    {
    }

    void load()
    {
        if (std::optional<QList<RunRecord>> records = book_.records())
            emit loaded(*records);
        else
            emit unreadable();
    }

    void write(const std::deque<RunBook::Change> &changes)
    {
        last_ = book_.applyLocked(changes);
        emit written(last_);
    }

    // How the last write went; read by the keeper once this thread is done.
    RunBook::Outcome last() const { return last_; }

signals:
    void loaded(const QList<RunRecord> &records);
    void unreadable();
    void written(RunBook::Outcome outcome);

private:
    RunBook book_;
    RunBook::Outcome last_ = RunBook::Outcome::Written;
};

namespace {
constexpr int BusyRetryMs = 250;
constexpr int FailedRetryMs = 10000;
} // namespace

RunBookKeeper::RunBookKeeper(const QString &path, QObject *parent)
    : QObject(parent)
    , book_(path)
    , worker_(new RunBookWorker(path))
{
    worker_->moveToThread(&thread_);
    connect(worker_, &RunBookWorker::loaded, this, &RunBookKeeper::loaded);
    connect(worker_, &RunBookWorker::unreadable, this, &RunBookKeeper::unreadable);
    connect(worker_, &RunBookWorker::written, this, &RunBookKeeper::written);
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &RunBookKeeper::send);
    thread_.setObjectName(QStringLiteral("run book"));
    thread_.start();
}

// What is still being written is waited for; what waits is made now if the
// lock comes in time, else left beside the book.
RunBookKeeper::~RunBookKeeper()
{
    retry_.stop();
    disconnect(worker_, nullptr, this, nullptr);
    // Calls sent before this one are made first: the last write is over then.
    QMetaObject::invokeMethod(worker_, [] {}, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
    if (lock_) {
        lock_.reset();
        if (worker_->last() == RunBook::Outcome::NotWritten || worker_->last() == RunBook::Outcome::Busy)
            waiting_.insert(waiting_.begin(), sent_.begin(), sent_.end());
    }
    delete worker_;
    if (waiting_.empty())
        return;
    const RunBook::Outcome outcome = book_.apply(waiting_, LastWaitMs);
    if (outcome == RunBook::Outcome::Busy || outcome == RunBook::Outcome::NotWritten)
        book_.leaveBeside(waiting_);
}

void RunBookKeeper::load()
{
    QMetaObject::invokeMethod(worker_, &RunBookWorker::load, Qt::QueuedConnection);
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
    send();
}

// One write at a time, under a lock taken without waiting.
void RunBookKeeper::send()
{
    if (lock_ || waiting_.empty())
        return;
    auto lock = std::make_unique<QLockFile>(book_.lockPath());
    if (const std::optional<RunBook::Outcome> refused = book_.lock(*lock, 0)) {
        if (*refused == RunBook::Outcome::Busy) {
            retry_.start(BusyRetryMs);
        } else if (*refused == RunBook::Outcome::NoFolder) {
            made_ += waiting_.size(); // nowhere to keep them, as the user chose
            waiting_.clear();
        } else {
            failed();
        }
        return;
    }
    retry_.stop();
    lock_ = std::move(lock);
    sent_ = std::move(waiting_);
    waiting_.clear();
    QMetaObject::invokeMethod(worker_, [worker = worker_, changes = sent_] { worker->write(changes); },
                              Qt::QueuedConnection);
}

void RunBookKeeper::written(RunBook::Outcome outcome)
{
    lock_.reset();
    if (outcome == RunBook::Outcome::NotWritten) {
        waiting_.insert(waiting_.begin(), sent_.begin(), sent_.end());
        failed();
    } else {
        // Unreadable: never written over; the window said so when it read it.
        made_ += sent_.size();
        if (outcome == RunBook::Outcome::Written)
            failing_ = false;
        if (!waiting_.empty())
            send();
    }
    sent_.clear();
}

void RunBookKeeper::failed()
{
    if (!std::exchange(failing_, true))
        emit notWritten();
    retry_.start(FailedRetryMs);
}

bool RunBookKeeper::flush(int ms)
{
    QDeadlineTimer deadline(ms);
    while (made_ < asked_ && !deadline.hasExpired()) {
        QEventLoop loop;
        connect(worker_, &RunBookWorker::written, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        QTimer::singleShot(std::min<qint64>(50, deadline.remainingTime()), &loop, &QEventLoop::quit);
        loop.exec();
    }
    return made_ >= asked_;
}

#include "RunBookKeeper.moc"
