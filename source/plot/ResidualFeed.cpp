#include "ResidualFeed.h"

#include "ResidualPlot.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <deque>
#include <utility>

namespace {
// Text handed to the reading thread and not yet read, at most: past it, the
// window's thread waits for a piece to be read (a few milliseconds), so a
// burst of gigabytes is not held twice in memory.
constexpr qint64 MaxTextInFlight = 64 * 1024 * 1024;
// How long the window's thread gives the plot batches at a time.
constexpr qint64 TakeTurnMs = 10;
} // namespace

// What one piece of text gave.
struct ResidualFeed::Batch
{
    int generation;
    QStringList quantities;
    std::vector<bool> monitors;
    std::vector<bool> runQuantities;
    std::vector<bool> residuals;
    LogCounting counting = LogCounting::Unknown;
    std::vector<ResidualPoint> points;
    std::vector<LogMark> marks;
};

// Between the two threads: how much text is on its way, and the buffers of
// pieces already dealt with, kept for the next ones, so that a burst does
// not ask the system for fresh memory at every piece.
struct ResidualFeed::Shared
{
    std::mutex mutex;
    std::condition_variable read; // a piece was read
    qint64 textInFlight = 0;      // handed over and not yet read
    int batchesInFlight = 0;      // handed over and not yet given to the plot
    std::deque<std::shared_ptr<Batch>> ready; // read, for the window's thread to take
    bool takePosted = false;                  // the window's thread is told of them
    std::vector<QByteArray> spareText;
    std::vector<std::vector<ResidualPoint>> sparePoints;

    // A few, enough for the pieces on their way at once; the rest go.
    template <class T>
    static void keepSpare(std::vector<T> &spares, T &&spare)
    {
        if (spares.size() < 8)
            spares.push_back(std::move(spare));
    }
    template <class T>
    static T takeSpare(std::vector<T> &spares)
    {
        if (spares.empty())
            return T();
        T spare = std::move(spares.back());
        spares.pop_back();
        return spare;
    }
};

ResidualFeed::ResidualFeed(ResidualPlot *plot, QObject *parent)
    : QObject(parent)
    , plot_(plot)
    , shared_(std::make_shared<Shared>())
    , inThread_(new QObject)
{
    thread_.setObjectName(QStringLiteral("residualReader"));
    inThread_->moveToThread(&thread_);
    thread_.start();
}

ResidualFeed::~ResidualFeed()
{
    thread_.quit();
    thread_.wait();
    delete inThread_;
    // What the reading thread sent back and the window's thread has not
    // taken goes with this object's posted events.
}

void ResidualFeed::logRestarted()
{
    ++generation_;
    plot_->clear();
    found_ = false;
}

void ResidualFeed::logText(const char *text, qint64 size, qint64 at)
{
    if (size <= 0)
        return;
    QByteArray copy;
    {
        std::unique_lock<std::mutex> lock(shared_->mutex);
        shared_->read.wait(lock, [&] { return shared_->textInFlight < MaxTextInFlight; });
        shared_->textInFlight += size;
        ++shared_->batchesInFlight;
        copy = Shared::takeSpare(shared_->spareText);
    }
    copy.resize(size); // a spare keeps its room
    std::memcpy(copy.data(), text, std::size_t(size));
    QMetaObject::invokeMethod(
        inThread_, [this, copy = std::move(copy), at, generation = generation_]() mutable { read(std::move(copy), at, generation); },
        Qt::QueuedConnection);
}

void ResidualFeed::read(QByteArray text, qint64 at, int generation)
{
    if (generation != parsed_) {
        parser_.clear();
        parsed_ = generation;
    }
    // In pieces of a few hundred kilobytes, each a batch of its own: the plot
    // takes a batch at a time between other events, and a small one is quick.
    constexpr qsizetype PieceBytes = 256 * 1024;
    for (qsizetype from = 0; from < text.size(); from += PieceBytes) {
        const qsizetype size = std::min(PieceBytes, text.size() - from);
        parser_.feed(text.constData() + from, size, at + from);
        auto batch = std::make_shared<Batch>();
        batch->generation = generation;
        {
            std::lock_guard<std::mutex> lock(shared_->mutex);
            batch->points = Shared::takeSpare(shared_->sparePoints);
            ++shared_->batchesInFlight;
        }
        parser_.takePoints(batch->points);
        batch->marks = parser_.takeMarks();
        batch->quantities = parser_.quantities();
        for (int i = 0; i < batch->quantities.size(); ++i) {
            batch->monitors.push_back(parser_.isMonitor(i));
            batch->runQuantities.push_back(parser_.isRunQuantity(i));
            batch->residuals.push_back(parser_.isResidual(i));
        }
        batch->counting = parser_.counting();
        bool tell = false;
        {
            std::lock_guard<std::mutex> lock(shared_->mutex);
            shared_->ready.push_back(std::move(batch));
            tell = !std::exchange(shared_->takePosted, true);
        }
        // Posted to this object: gone with it if it goes first.
        if (tell)
            QMetaObject::invokeMethod(this, &ResidualFeed::takeSome, Qt::QueuedConnection);
    }
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->textInFlight -= text.size();
        --shared_->batchesInFlight; // the text's own, counted when it was handed over
        Shared::keepSpare(shared_->spareText, std::move(text));
    }
    shared_->read.notify_all();
}

// The batches read, for a few milliseconds at a time: a burst read faster
// than the plot takes it leaves hundreds waiting, and the window answers
// between turns.
void ResidualFeed::takeSome()
{
    QElapsedTimer turn;
    turn.start();
    for (;;) {
        std::shared_ptr<Batch> batch;
        {
            std::lock_guard<std::mutex> lock(shared_->mutex);
            if (shared_->ready.empty()) {
                shared_->takePosted = false;
                return;
            }
            if (turn.elapsed() >= TakeTurnMs)
                break;
            batch = std::move(shared_->ready.front());
            shared_->ready.pop_front();
        }
        take(batch);
    }
    QTimer::singleShot(0, this, &ResidualFeed::takeSome);
}

void ResidualFeed::take(const std::shared_ptr<Batch> &batch)
{
    if (batch->generation == generation_ && (!batch->points.empty() || !batch->marks.empty())) {
        plot_->setCounting(batch->counting);
        plot_->setKnownResiduals(batch->residuals);
        plot_->addPoints(batch->quantities, batch->points, batch->marks, batch->monitors, batch->runQuantities);
        if (!found_ && !plot_->isEmpty()) {
            found_ = true;
            emit residualsFound();
        }
    }
    batch->points.clear();
    std::lock_guard<std::mutex> lock(shared_->mutex);
    Shared::keepSpare(shared_->sparePoints, std::move(batch->points));
    --shared_->batchesInFlight;
}

bool ResidualFeed::isIdle() const
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->batchesInFlight == 0;
}
