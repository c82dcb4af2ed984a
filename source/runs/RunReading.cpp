#include "RunReading.h"

#include "ResidualReading.h"
#include "platform/plainfile.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>

#include <condition_variable>
#include <deque>
#include <mutex>

RunReader::RunReader()
    : context_(new QObject)
{
    thread_.setObjectName(QStringLiteral("logReader"));
    context_->moveToThread(&thread_);
    thread_.start();
}

RunReader::~RunReader()
{
    thread_.quit();
    thread_.wait();
    delete context_; // the turns still waiting go with it
}

namespace {
// Pieces read and not yet taken by the owner's thread, at most: past them the
// reading waits for it, so that a burst is not held twice in memory.
constexpr std::size_t MaxReady = 2;

struct Piece
{
    std::shared_ptr<const RunJudge> judge; // null: the judge as it stood is still the one shown
    Placed placed;
    qint64 position = 0;
    bool restarted = false;
};
} // namespace

// Between the owner's thread and the reader's. The reading itself, its
// position and what it shows are the reader's, under the lock; the owner
// takes the pieces read.
struct RunReading::Shared
{
    QString log;
    QObject *context = nullptr; // the reader's thread
    std::mutex mutex;
    std::condition_variable rested; // a turn ended
    ResidualReading reading;
    qint64 position = 0;
    qint64 showFrom = 0; // the judge of a reading again from its start is shown once it is back here
    QString ending;
    bool placing = false;
    bool startOver = false;
    bool running = false; // a turn is asked of the reader's thread or under way
    bool asked = false;   // polled during a turn: another turn after it
    bool stalled = false; // the turns stopped for the owner to take what was read
    std::deque<Piece> ready;
    RunReading *owner = nullptr;

    static void turn(const std::shared_ptr<Shared> &shared);
    void post(const std::shared_ptr<Shared> &self)
    {
        QMetaObject::invokeMethod(context, [self] { turn(self); }, Qt::QueuedConnection);
    }
    void fresh()
    {
        reading.clear();
        reading.judge().setRunEnding(ending);
        position = 0;
    }
};

// A slice read and taken in; then, with more to read, another turn at the
// back of the reader's queue, after the other runs'.
void RunReading::Shared::turn(const std::shared_ptr<Shared> &shared)
{
    Shared &s = *shared;
    std::unique_lock<std::mutex> lock(s.mutex);
    if (!s.owner || s.ready.size() >= MaxReady) {
        s.stalled = s.owner != nullptr;
        s.running = false;
        s.rested.notify_all();
        return;
    }
    s.asked = false;
    bool restarted = false;
    if (s.startOver) {
        s.startOver = false;
        s.showFrom = std::max(s.showFrom, s.position);
        s.fresh();
        restarted = true;
    }
    s.reading.setPlacing(s.placing);
    const qint64 from = s.position;
    const QString log = s.log;
    lock.unlock();

    const QFileInfo info(log);
    const qint64 size = info.isFile() ? info.size() : -1;
    const bool shrank = size >= 0 && size < from; // emptied or cut: a new run's log, or the same one written again
    const qint64 at = shrank ? 0 : from;
    QByteArray text;
    if (size > at) {
        QFile file;
        if (openPlainFile(file, log, QIODevice::ReadOnly) && file.seek(at))
            text = file.read(std::min(SliceBytes, size - at));
    }

    lock.lock();
    if (s.startOver) { // plotted while this slice was read: read from the start at the next turn
        s.post(shared);
        return;
    }
    if (shrank) {
        s.fresh();
        s.showFrom = 0;
        restarted = true;
    }
    if (!text.isEmpty()) {
        s.reading.feed(text.constData(), text.size(), at);
        s.position = at + text.size();
    }
    if (restarted || !text.isEmpty()) {
        Piece piece;
        piece.restarted = restarted;
        piece.position = s.position;
        if (s.position >= s.showFrom)
            piece.judge = std::make_shared<const RunJudge>(s.reading.judge());
        piece.placed = s.reading.takePlaced();
        s.ready.push_back(std::move(piece));
        if (s.ready.size() == 1 && s.owner)
            QMetaObject::invokeMethod(s.owner, &RunReading::takeRead, Qt::QueuedConnection);
    }
    if (!text.isEmpty() && (size > s.position || s.asked)) {
        s.post(shared);
        return;
    }
    if (s.asked) {
        s.post(shared);
        return;
    }
    s.running = false;
    s.rested.notify_all();
    if (s.owner)
        QMetaObject::invokeMethod(s.owner, &RunReading::takeRead, Qt::QueuedConnection);
}

RunReading::RunReading(const QString &log, RunReader &reader, QObject *parent)
    : QObject(parent)
    , shared_(std::make_shared<Shared>())
    , judge_(std::make_shared<const RunJudge>())
{
    shared_->log = log;
    shared_->context = reader.context();
    shared_->owner = this;
}

RunReading::~RunReading()
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->owner = nullptr; // a turn under way ends at its next look
}

void RunReading::poll()
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (shared_->running) {
        shared_->asked = true;
        return;
    }
    shared_->running = true;
    shared_->stalled = false;
    shared_->post(shared_);
}

bool RunReading::readNow(int ms)
{
    poll();
    const QDeadlineTimer deadline(ms);
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(shared_->mutex);
            if (!shared_->rested.wait_for(lock, std::chrono::milliseconds(deadline.remainingTime()),
                                          [this] { return !shared_->running; }))
                return false;
        }
        takeRead();
        if (isCaughtUp())
            return true;
    }
}

bool RunReading::isCaughtUp() const
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return !shared_->running && !shared_->asked && !shared_->stalled && shared_->ready.empty();
}

void RunReading::takeRead()
{
    std::deque<Piece> pieces;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        pieces.swap(shared_->ready);
        if (shared_->stalled) {
            shared_->stalled = false;
            shared_->running = true;
            shared_->post(shared_);
        }
    }
    bool judged = false;
    for (Piece &piece : pieces) {
        position_ = piece.position;
        if (piece.judge) {
            judge_ = std::move(piece.judge);
            judged = true;
        }
        if (!plotted_)
            continue;
        if (piece.restarted)
            emit restarted();
        if (!piece.placed.points.empty() || !piece.placed.marks.empty())
            emit placed(piece.placed);
    }
    if (judged)
        emit this->judged();
    if (isCaughtUp())
        emit rested();
}

void RunReading::showFirst(std::shared_ptr<const RunJudge> judge, qint64 position)
{
    if (judge)
        judge_ = std::move(judge);
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->showFrom = position;
}

QByteArray RunReading::outline() const
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->reading.outline();
}

void RunReading::setRunEnding(const QString &how)
{
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->ending = how;
        shared_->reading.judge().setRunEnding(how);
        if (shared_->position < shared_->showFrom)
            return; // said once the reading is back where it was
        judge_ = std::make_shared<const RunJudge>(shared_->reading.judge());
    }
    emit judged();
}

void RunReading::setPlotted(bool plotted)
{
    if (plotted == plotted_)
        return;
    plotted_ = plotted;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->placing = plotted;
        shared_->startOver = shared_->startOver || plotted;
    }
    if (plotted)
        poll();
}
