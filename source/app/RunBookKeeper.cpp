#include "RunBookKeeper.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QTimer>
#include <QWaitCondition>

#include <deque>

// Lives on the keeper's thread: the book and the changes waiting for it are
// touched only there, but for the count flush waits on.
class RunBookWorker : public QObject
{
    Q_OBJECT

public:
    explicit RunBookWorker(const QString &path)
        : book_(path)
        , retry_(new QTimer(this)) // a child, so that it goes to the keeper's thread with its worker
    {
        retry_->setSingleShot(true);
        connect(retry_, &QTimer::timeout, this, &RunBookWorker::write);
    }

    void load()
    {
        if (std::optional<QList<RunRecord>> records = book_.records())
            emit loaded(*records);
        else
            emit unreadable();
    }

    void take(const RunBook::Change &change)
    {
        waiting_.push_back(change);
        write();
    }

    // What is left once the thread is done: made if the lock comes in time,
    // else left beside the book.
    void finish()
    {
        retry_->stop();
        if (!waiting_.empty()) {
            const RunBook::Outcome outcome = book_.apply(waiting_, RunBookKeeper::LastWaitMs);
            if (outcome != RunBook::Outcome::Written && outcome != RunBook::Outcome::Unreadable)
                book_.leaveBeside(waiting_);
        }
        made(waiting_.size());
        waiting_.clear();
    }

    // Counts a change the keeper asks for, on its own thread, before it is sent here.
    void asked()
    {
        QMutexLocker locked(&mutex_);
        ++asked_;
    }

    bool waitForAll(int ms)
    {
        QDeadlineTimer deadline(ms);
        QMutexLocker locked(&mutex_);
        while (made_ < asked_)
            if (!allMade_.wait(&mutex_, deadline))
                return false;
        return true;
    }

signals:
    void loaded(const QList<RunRecord> &records);
    void unreadable();
    void notWritten();

private:
    void write()
    {
        if (waiting_.empty())
            return;
        const RunBook::Outcome outcome = book_.apply(waiting_, 0);
        switch (outcome) {
        case RunBook::Outcome::Written:
            made(waiting_.size());
            waiting_.clear();
            failing_ = false;
            break;
        case RunBook::Outcome::Unreadable:
            made(waiting_.size()); // never written over; the window said so when it read it
            waiting_.clear();
            break;
        case RunBook::Outcome::Busy:
            retry_->start(BusyRetryMs);
            break;
        case RunBook::Outcome::NotWritten:
            if (!std::exchange(failing_, true))
                emit notWritten();
            retry_->start(FailedRetryMs);
            break;
        }
    }

    void made(std::size_t count)
    {
        QMutexLocker locked(&mutex_);
        made_ += count;
        allMade_.wakeAll();
    }

    static constexpr int BusyRetryMs = 250;
    static constexpr int FailedRetryMs = 10000;

    RunBook book_;
    std::deque<RunBook::Change> waiting_;
    QTimer *retry_;
    bool failing_ = false;

    QMutex mutex_;
    QWaitCondition allMade_;
    quint64 asked_ = 0;
    quint64 made_ = 0;
};

RunBookKeeper::RunBookKeeper(const QString &path, QObject *parent)
    : QObject(parent)
    , path_(path)
    , worker_(new RunBookWorker(path))
{
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    connect(worker_, &RunBookWorker::loaded, this, &RunBookKeeper::loaded);
    connect(worker_, &RunBookWorker::unreadable, this, &RunBookKeeper::unreadable);
    connect(worker_, &RunBookWorker::notWritten, this, &RunBookKeeper::notWritten);
    thread_.setObjectName(QStringLiteral("run book"));
    thread_.start();
}

RunBookKeeper::~RunBookKeeper()
{
    QMetaObject::invokeMethod(worker_, &RunBookWorker::finish, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

void RunBookKeeper::load()
{
    QMetaObject::invokeMethod(worker_, &RunBookWorker::load, Qt::QueuedConnection);
}

void RunBookKeeper::add(const RunRecord &record)
{
    worker_->asked();
    QMetaObject::invokeMethod(worker_, [worker = worker_, change = RunBook::Change{record, QString()}] {
        worker->take(change);
    }, Qt::QueuedConnection);
}

void RunBookKeeper::remove(const QString &id)
{
    worker_->asked();
    QMetaObject::invokeMethod(worker_, [worker = worker_, change = RunBook::Change{RunRecord(), id}] {
        worker->take(change);
    }, Qt::QueuedConnection);
}

bool RunBookKeeper::flush(int ms)
{
    return worker_->waitForAll(ms);
}

#include "RunBookKeeper.moc"
