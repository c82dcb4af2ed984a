#include "RunWatch.h"

#include "ResidualReading.h"
#include "platform/plainfile.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>

#include <condition_variable>
#include <deque>
#include <mutex>

RunReader::RunReader()
    : parsing_(new QObject)
    , judging_(new QObject)
{
    parsingThread_.setObjectName(QStringLiteral("logReader"));
    judgingThread_.setObjectName(QStringLiteral("logJudge"));
    parsing_->moveToThread(&parsingThread_);
    judging_->moveToThread(&judgingThread_);
    parsingThread_.start();
    judgingThread_.start();
}

RunReader::~RunReader()
{
    for (QThread *thread : {&parsingThread_, &judgingThread_}) {
        thread->quit();
        thread->wait();
    }
    delete parsing_; // the turns still waiting go with them
    delete judging_;
}

namespace {
// Slices read and not yet taken by the owner's thread, at most: past them the
// reading waits for it, so that a burst is not held twice in memory.
constexpr int MaxInFlight = 3;

// What a slice gave the parser, for the judge.
struct Parsed
{
    QStringList quantities;
    std::vector<bool> monitors, runQuantities, residuals;
    LogCounting counting = LogCounting::Unknown;
    std::vector<ResidualPoint> points;
    std::vector<LogMark> marks;
    qint64 position = 0;
    bool restarted = false;
};

// What the judge made of it, for the owner.
struct Piece
{
    std::shared_ptr<const RunJudge> judge; // null: the judge as it stood is still the one shown
    Placed placed;
    qint64 position = 0;
    bool restarted = false;
};
} // namespace

// Between the three threads. The parser and the position read are the
// parsing thread's; the reading (judge, outline, placing) is the judging
// thread's, under the lock; the owner takes the pieces judged.
struct RunWatch::Shared
{
    QString log;
    QObject *parsing = nullptr, *judging = nullptr;
    std::mutex mutex;
    std::condition_variable changed; // a turn ended, or a piece is ready
    // The parsing thread's alone.
    ResidualParser parser;
    qint64 position = 0;
    // Kept from slice to slice: fresh memory for each would be pages the kernel clears again.
    QByteArray buffer;
    // Under the lock.
    ResidualReading reading;
    qint64 showFrom = 0; // the judge of a reading again from its start is shown once it is back here
    QString ending;
    bool placing = false;
    bool startOver = false;
    bool running = false; // a parsing turn is asked or under way
    bool asked = false;   // polled during a turn: another turn after it
    bool stalled = false; // the turns stopped for the owner to take what was read
    int inFlight = 0;     // slices parsed and not yet taken by the owner
    std::deque<Piece> ready;
    RunWatch *owner = nullptr;

    static void parse(const std::shared_ptr<Shared> &shared);
    static void judge(const std::shared_ptr<Shared> &shared, Parsed &parsed);
    void post(const std::shared_ptr<Shared> &self)
    {
        QMetaObject::invokeMethod(parsing, [self] { parse(self); }, Qt::QueuedConnection);
    }
    void rest()
    {
        running = false;
        changed.notify_all();
        if (owner)
            QMetaObject::invokeMethod(owner, &RunWatch::takeRead, Qt::QueuedConnection);
    }
};

// A slice read and parsed, handed to the judging thread; then, with more to
// read, another turn at the back of the queue, after the other runs'.
void RunWatch::Shared::parse(const std::shared_ptr<Shared> &shared)
{
    Shared &s = *shared;
    std::unique_lock<std::mutex> lock(s.mutex);
    if (!s.owner || s.inFlight >= MaxInFlight) {
        s.stalled = s.owner != nullptr;
        s.rest();
        return;
    }
    s.asked = false;
    bool restarted = false;
    if (s.startOver) {
        s.startOver = false;
        s.showFrom = std::max(s.showFrom, s.position);
        restarted = true;
    }
    lock.unlock();

    if (restarted) {
        s.parser.clear();
        s.position = 0;
    }
    const QFileInfo info(s.log);
    const qint64 size = info.isFile() ? info.size() : -1;
    if (size >= 0 && size < s.position) { // emptied or cut: a new run's log, or the same one written again
        s.parser.clear();
        s.position = 0;
        restarted = true;
        lock.lock();
        s.showFrom = 0;
        lock.unlock();
    }
    qint64 read = 0;
    if (size > s.position) {
        QFile file;
        if (openPlainFile(file, s.log, QIODevice::ReadOnly) && file.seek(s.position)) {
            const qint64 wanted = std::min(SliceBytes, size - s.position);
            if (s.buffer.size() < wanted)
                s.buffer.resize(wanted);
            for (qint64 n = 0; read < wanted && (n = file.read(s.buffer.data() + read, wanted - read)) > 0;)
                read += n;
        }
    }
    if (restarted || read > 0) {
        Parsed parsed;
        parsed.restarted = restarted;
        if (read > 0) {
            s.parser.feed(s.buffer.constData(), read, s.position);
            s.position += read;
            parsed.quantities = s.parser.quantities();
            for (int i = 0; i < parsed.quantities.size(); ++i) {
                parsed.monitors.push_back(s.parser.isMonitor(i));
                parsed.runQuantities.push_back(s.parser.isRunQuantity(i));
                parsed.residuals.push_back(s.parser.isResidual(i));
            }
            parsed.counting = s.parser.counting();
            parsed.marks = s.parser.takeMarks();
            s.parser.takePoints(parsed.points);
        }
        parsed.position = s.position;
        lock.lock();
        ++s.inFlight;
        lock.unlock();
        QMetaObject::invokeMethod(
            s.judging, [shared, parsed = std::move(parsed)]() mutable { judge(shared, parsed); }, Qt::QueuedConnection);
    }
    lock.lock();
    if ((read > 0 && size > s.position) || s.asked || s.startOver) {
        s.post(shared);
        return;
    }
    s.rest();
}

void RunWatch::Shared::judge(const std::shared_ptr<Shared> &shared, Parsed &parsed)
{
    Shared &s = *shared;
    std::lock_guard<std::mutex> lock(s.mutex);
    if (parsed.restarted) {
        s.reading.clear();
        s.reading.judge().setRunEnding(s.ending);
    }
    s.reading.setPlacing(s.placing);
    if (!parsed.points.empty() || !parsed.marks.empty() || !parsed.quantities.isEmpty()) {
        s.reading.judge().setCounting(parsed.counting);
        s.reading.judge().setKnownResiduals(parsed.residuals);
        s.reading.addPoints(parsed.quantities, parsed.points, parsed.marks, parsed.monitors, parsed.runQuantities);
    }
    Piece piece;
    piece.restarted = parsed.restarted;
    piece.position = parsed.position;
    if (parsed.position >= s.showFrom)
        piece.judge = std::make_shared<const RunJudge>(s.reading.judge());
    piece.placed = s.reading.takePlaced();
    s.ready.push_back(std::move(piece));
    s.changed.notify_all();
    if (s.ready.size() == 1 && s.owner)
        QMetaObject::invokeMethod(s.owner, &RunWatch::takeRead, Qt::QueuedConnection);
}

RunWatch::RunWatch(const QString &log, RunReader &reader, QObject *parent)
    : QObject(parent)
    , shared_(std::make_shared<Shared>())
    , judge_(std::make_shared<const RunJudge>())
{
    shared_->log = log;
    shared_->parsing = reader.parsing();
    shared_->judging = reader.judging();
    shared_->owner = this;
}

RunWatch::~RunWatch()
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->owner = nullptr; // a turn under way ends at its next look
}

void RunWatch::poll()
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

bool RunWatch::readNow(int ms)
{
    poll();
    const QDeadlineTimer deadline(ms);
    for (;;) {
        takeRead();
        std::unique_lock<std::mutex> lock(shared_->mutex);
        if (!shared_->running && !shared_->asked && !shared_->stalled && shared_->inFlight == 0)
            return true;
        if (shared_->ready.empty()
            && !shared_->changed.wait_for(lock, std::chrono::milliseconds(deadline.remainingTime()),
                                          [this] { return !shared_->ready.empty() || (!shared_->running && shared_->inFlight == 0); }))
            return false;
    }
}

bool RunWatch::isCaughtUp() const
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return !shared_->running && !shared_->asked && !shared_->stalled && shared_->inFlight == 0;
}

void RunWatch::takeRead()
{
    std::deque<Piece> pieces;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        pieces.swap(shared_->ready);
        shared_->inFlight -= int(pieces.size());
        if (shared_->stalled && shared_->inFlight < MaxInFlight) {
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

void RunWatch::showFirst(std::shared_ptr<const RunJudge> judge, qint64 position)
{
    if (judge)
        judge_ = std::move(judge);
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->showFrom = position;
}

QByteArray RunWatch::outline() const
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->reading.outline();
}

void RunWatch::setRunEnding(const QString &how)
{
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->ending = how;
        shared_->reading.judge().setRunEnding(how);
        if (position_ < shared_->showFrom)
            return; // said once the reading is back where it was
        judge_ = std::make_shared<const RunJudge>(shared_->reading.judge());
    }
    emit judged();
}

void RunWatch::setPlotted(bool plotted)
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
