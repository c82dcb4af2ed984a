#include "LogPane.h"

#include "LineBreaks.h"
#include "LogView.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstring>

namespace {
// How long one turn of the event loop may spend adding text (the window
// answers between turns), and how long one slice should take, so that a
// turn ends close to its budget.
constexpr qint64 TurnBudgetMs = 10;
constexpr qint64 SliceTargetMs = 5;
constexpr qint64 FirstSliceBytes = 64 * 1024;
constexpr qint64 ConvertedAtLeast = 4 * 1024;

// To the view's form, from in on: no zero bytes, and '\n' the one line break;
// carriageReturn says whether a CR is yet to be shown. Stops at end or, if
// ToLineEnd, past the first LF.
template <bool ToLineEnd>
const char *convert(const char *in, const char *end, char *&out, bool &carriageReturn)
{
    // In locals: a byte written through out might otherwise be the flag.
    bool pending = carriageReturn;
    char *to = out;
    for (; in < end; ++in) {
        if (*in == '\0') // before anything else: CR, zero, LF is one line break
            continue;
        if (pending) {
            *to++ = '\n'; // a CR, and the LF after it if there is one, end one line
            pending = false;
            if (*in == '\n') {
                if (ToLineEnd) {
                    ++in;
                    break;
                }
                continue;
            }
        }
        if (*in == '\r') {
            pending = true;
        } else {
            *to++ = *in;
            if (ToLineEnd && *in == '\n') {
                ++in;
                break;
            }
        }
    }
    carriageReturn = pending;
    out = to;
    return in;
}
} // namespace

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
        carriageReturn_ = false;
    buffer_.resize(qMin(bytes, maxSliceBytes_) + 1);
    deliverSome();
}

void LogPane::clear()
{
    nextTurn_.stop();
    remaining_ = 0;
    source_ = nullptr;
    log_.reset();
    consumed_ = nullptr;
    carriageReturn_ = false;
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
        char *data = buffer_.data() + 1;
        const qint64 read = source_->read(data, qMin(remaining_, sliceBytes_));
        if (read <= 0) {
            remaining_ = 0;
        } else {
            remaining_ -= read;
            consumed_(read);
        }

        if (newParagraph_)
            view_->appendText(nullptr, 0, true);
        newParagraph_ = false;
        const qint64 from = view_->text().size();
        const qint64 size = qMax(read, qint64(0));
        const bool asRead = log_ ? showFromLog(data, size, readAt) : showConverted(data, size);
        if (log_ && read > 0) {
            const Placement slice{readAt, from, read, asRead && view_->text().size() - from == read};
            Placement *last = placed_.empty() ? nullptr : &placed_.back();
            if (last && last->asIs && slice.asIs && last->fileOffset + last->size == slice.fileOffset
                && last->position + last->size == slice.position)
                last->size += slice.size; // the log as in its file: one stretch
            else
                placed_.push_back(slice);
        }
        if (observer_ && asRead) {
            observer_->logText(data, size, from);
        } else if (observer_) {
            // In one piece, as the observer is used to (the view's blocks would
            // give it several), where the slice was read: at most one more
            // byte (a held CR's line break) than was read, and done with.
            const qint64 shown = view_->text().copy(from, view_->text().size() - from, buffer_.data());
            observer_->logText(buffer_.constData(), shown, from);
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

bool LogPane::showConverted(const char *data, qint64 size)
{
    const char *in = data;
    const char *end = in + size;
    const char *special = static_cast<const char *>(std::memchr(in, '\r', std::size_t(size)));
    if (const void *zero = std::memchr(in, '\0', std::size_t((special ? special : end) - in)))
        special = static_cast<const char *>(zero);
    if (!special && !carriageReturn_) { // as most slices are, as it came
        view_->appendText(data, size, false);
        return true;
    }
    text_.resize(size + 2);
    char *out = text_.data();
    if (!carriageReturn_) {
        std::memcpy(out, in, std::size_t(special - in));
        out += special - in;
        in = special;
    }
    convert<false>(in, end, out, carriageReturn_);
    if (carriageReturn_ && remaining_ == 0 && !continuous_) {
        *out++ = '\n';
        carriageReturn_ = false;
    }
    view_->appendText(text_.constData(), out - text_.constData(), false);
    return false;
}

// What differs from the view's form only by the CR of each CR LF goes to the
// view as the file's own, read back from there; the rest, from a byte that
// differs (a zero byte, a lone CR) to a line's end a few kilobytes on,
// converted. What lies between two such stretches is converted with them
// unless it can hold a block of the view's text: a block holding any
// converted byte is kept apart anyway.
bool LogPane::showFromLog(char *data, qint64 size, qint64 readAt)
{
    const qint64 from = view_->text().size();
    const char *in = data;
    const char *const end = data + size;
    const auto fileAt = [&](const char *p) { return readAt + (p - data); };
    if (carriageReturn_ && size > 0 && *data == '\n' && heldAt_ == readAt - 1 && heldIn_.lock() == log_) {
        data[-1] = '\r'; // the CR held, the last slice's last byte, goes in with its LF
        in = data - 1;
        carriageReturn_ = false;
    }
    const char *odd = carriageReturn_ ? in : LineBreaks::firstOdd(in, end);
    // Shown as read: in one piece, with no CR (that would have made it shorter).
    bool asRead = in == data && odd == end;
    while (in < end) {
        if (odd > in) {
            view_->appendText(in, odd - in, false, log_, fileAt(in));
            in = odd;
        }
        if (in == end)
            break;
        if (!carriageReturn_ && in + 1 == end && *in == '\r') { // may be a CR LF's CR, the LF yet to come
            carriageReturn_ = true;
            in = end;
            break;
        }
        if (text_.size() < size + 2)
            text_.resize(size + 2);
        char *out = text_.data();
        for (;;) {
            // Lines that differ often come many together: a few kilobytes from
            // each are converted before the next is looked for.
            in = convert<false>(in, end - in > ConvertedAtLeast ? in + ConvertedAtLeast : end, out, carriageReturn_);
            in = convert<true>(in, end, out, carriageReturn_);
            odd = in == end ? end : LineBreaks::firstOdd(in, end);
            if (odd == end || odd - in >= LogText::BlockBytes)
                break;
            in = convert<false>(in, odd, out, carriageReturn_);
        }
        view_->appendText(text_.constData(), out - text_.constData(), false);
    }
    heldIn_ = log_;
    heldAt_ = size > 0 && end[-1] == '\r' ? fileAt(end - 1) : -1;
    if (carriageReturn_ && remaining_ == 0 && !continuous_) {
        view_->appendText("\n", 1, false);
        carriageReturn_ = false;
    }
    return asRead && view_->text().size() - from == size;
}

LogPane::Placement LogPane::placementOf(qint64 offset) const
{
    const auto after = std::upper_bound(placed_.begin(), placed_.end(), offset,
                                        [](qint64 at, const Placement &slice) { return at < slice.fileOffset; });
    if (after == placed_.begin() || offset >= (after - 1)->fileOffset + (after - 1)->size)
        return Placement{0, 0, 0, true};
    return *(after - 1);
}
