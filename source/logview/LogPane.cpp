#include "LogPane.h"

#include <algorithm>

#include "LogView.h"

#include <QElapsedTimer>
#include <QFile>

#include <cstring>

namespace {
// How long one turn of the event loop may spend adding text (the window
// answers between turns), and how long one slice should take, so that a
// turn ends close to its budget.
constexpr qint64 TurnBudgetMs = 10;
constexpr qint64 SliceTargetMs = 5;
constexpr qint64 FirstSliceBytes = 64 * 1024;
}

LogPane::LogPane(LogView *view, qint64 maxSliceBytes)
    : view_(view)
    , maxSliceBytes_(maxSliceBytes)
    , sliceBytes_(qMin(FirstSliceBytes, maxSliceBytes))
{
    nextTurn_.setObjectName(QStringLiteral("logPaneTurn"));
    nextTurn_.setSingleShot(true);
    nextTurn_.setInterval(0);
    QObject::connect(&nextTurn_, &QTimer::timeout, [this] { deliverSome(); });
}

void LogPane::append(const std::shared_ptr<QFile> &log, qint64 bytes, std::function<void(qint64)> consumed)
{
    start(log.get(), log, bytes, std::move(consumed));
}

void LogPane::append(QIODevice *source, qint64 bytes, std::function<void(qint64)> consumed)
{
    start(source, nullptr, bytes, std::move(consumed));
}

void LogPane::start(QIODevice *source, const std::shared_ptr<QFile> &log, qint64 bytes,
                    std::function<void(qint64)> consumed)
{
    Q_ASSERT(!isBusy());
    if (bytes <= 0)
        return;
    source_ = source;
    log_ = log;
    remaining_ = bytes;
    consumed_ = std::move(consumed);
    newParagraph_ = !continuous_;
    if (!continuous_)
        heldCarriageReturn_ = false;
    buffer_.resize(qMin(bytes, maxSliceBytes_));
    deliverSome();
}

void LogPane::clear()
{
    nextTurn_.stop();
    remaining_ = 0;
    source_ = nullptr;
    log_.reset();
    consumed_ = nullptr;
    heldCarriageReturn_ = false;
    view_->clear();
    placed_.clear();
}

void LogPane::deliverSome()
{
    QElapsedTimer turn;
    turn.start();
    QElapsedTimer slice;
    do {
        slice.start();
        const qint64 readAt = log_ ? source_->pos() : 0;
        const qint64 read = source_->read(buffer_.data(), qMin(remaining_, sliceBytes_));
        if (read <= 0) {
            remaining_ = 0;
        } else {
            remaining_ -= read;
            consumed_(read);
        }

        // To the view's form: no zero bytes, and '\n' the one line break.
        const qint64 size = qMax(read, qint64(0));
        const char *in = buffer_.constData();
        const char *end = in + size;
        const char *special = static_cast<const char *>(std::memchr(in, '\r', std::size_t(size)));
        if (const void *zero = std::memchr(in, '\0', std::size_t((special ? special : end) - in)))
            special = static_cast<const char *>(zero);
        const char *shown = in;
        qint64 shownSize = size;
        if (special || heldCarriageReturn_) { // else, as most slices are, as it came
            text_.resize(size + 1);
            char *out = text_.data();
            if (!heldCarriageReturn_) {
                std::memcpy(out, in, std::size_t(special - in));
                out += special - in;
                in = special;
            }
            bool carriageReturn = heldCarriageReturn_;
            for (; in < end; ++in) {
                if (*in == '\0') // before anything else: CR, zero, LF is one line break
                    continue;
                if (carriageReturn) {
                    *out++ = '\n'; // a CR, and the LF after it if there is one, end one line
                    carriageReturn = false;
                    if (*in == '\n')
                        continue;
                }
                if (*in == '\r')
                    carriageReturn = true;
                else
                    *out++ = *in;
            }
            heldCarriageReturn_ = carriageReturn && (remaining_ > 0 || continuous_);
            if (carriageReturn && !heldCarriageReturn_)
                *out++ = '\n';
            shown = text_.constData();
            shownSize = out - text_.constData();
        }
        if (log_ && shown == buffer_.constData())
            view_->appendText(shown, shownSize, newParagraph_, log_, readAt);
        else
            view_->appendText(shown, shownSize, newParagraph_);
        newParagraph_ = false;
        if (log_ && read > 0) {
            const qint64 at = view_->text().size() - shownSize;
            const Placement slice{readAt, at, read, shownSize == read};
            Placement *last = placed_.empty() ? nullptr : &placed_.back();
            if (last && last->asIs && slice.asIs && last->fileOffset + last->size == slice.fileOffset
                && last->position + last->size == slice.position)
                last->size += slice.size; // the log as in its file: one stretch
            else
                placed_.push_back(slice);
        }

        // Adapt the slice to what the view manages in a few milliseconds now.
        const qint64 took = slice.elapsed();
        if (took < SliceTargetMs)
            sliceBytes_ = qMin(sliceBytes_ * 2, maxSliceBytes_);
        else if (took > 2 * SliceTargetMs)
            sliceBytes_ = qMax(sliceBytes_ / 2, qMin(FirstSliceBytes, maxSliceBytes_));
    } while (remaining_ > 0 && turn.elapsed() < TurnBudgetMs);

    if (remaining_ > 0) {
        nextTurn_.start();
    } else {
        source_ = nullptr;
        log_.reset();
        consumed_ = nullptr;
    }
}

LogPane::Placement LogPane::placementOf(qint64 offset) const
{
    const auto after = std::upper_bound(placed_.begin(), placed_.end(), offset,
                                        [](qint64 at, const Placement &slice) { return at < slice.fileOffset; });
    if (after == placed_.begin() || offset >= (after - 1)->fileOffset + (after - 1)->size)
        return Placement{0, 0, 0, true};
    return *(after - 1);
}
