#include "LogTail.h"

#include "LogView.h"

#include "platform/plainfile.h"

#include <QFile>
#include <QFileInfo>

LogTail::LogTail(LogView *view, qint64 maxSliceBytes)
    : view_(view)
    , logPane_(view, maxSliceBytes)
{
}

LogTail::~LogTail() = default;

void LogTail::restart(const QString &path)
{
    logPane_.clear();
    reader_.reset();
    finishingOld_ = false;
    path_ = path;
    fromTheTop();
}

void LogTail::setContinuous(bool continuous)
{
    if (continuous == logPane_.isContinuous())
        return;
    logPane_.setContinuous(continuous);
    if (!path_.isEmpty())
        restart(path_);
}

void LogTail::setObserver(LogObserver *observer)
{
    observer_ = observer;
    logPane_.setObserver(observer);
}

void LogTail::fromTheTop()
{
    position_ = 0;
    if (observer_)
        observer_->logRestarted();
}

void LogTail::poll()
{
    // A big chunk is still going into the pane; what came since waits for the next poll.
    if (logPane_.isBusy())
        return;

    // The writer put a new log in place of the one followed (renamed over it,
    // rotated it away, deleted and made it again). As tail -F does, what the
    // old one still holds is shown first; the poll after turns to the new one.
    if (reader_ && (finishingOld_ || (QFileInfo::exists(path_) && !pathNamesOpenFile(*reader_, path_)))) {
        if (finishingOld_ || reader_->size() <= position_) {
            finishingOld_ = false;
            reader_.reset();
        } else {
            finishingOld_ = true;
        }
    }
    if (!reader_ && !openLog())
        return;

    const qint64 size = reader_->size();
    if (size < position_) {
        reader_->seek(0); // truncated: start again from the top, as tail does
        view_->logStartedAgain(reader_.get());
        fromTheTop();
    }
    if (size <= position_)
        return;
    logPane_.append(reader_, size - position_, [this](qint64 read) { position_ += read; });
}

bool LogTail::openLog()
{
    auto log = std::make_shared<QFile>();
    if (!openPlainFile(*log, path_, QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    reader_ = std::move(log);
    fromTheTop();
    return true;
}

qint64 LogTail::positionOf(qint64 offset) const
{
    const LogPane::Placement slice = logPane_.placementOf(offset);
    if (slice.size == 0)
        return -1;
    if (slice.asIs)
        return slice.position + (offset - slice.fileOffset);
    // In the view's form, where a break may be one byte or two: the line as
    // many line breaks on from the slice's first (a click's worth, read again once).
    QFile file;
    const qint64 from = std::max<qint64>(0, slice.fileOffset - 1);
    if (!openPlainFile(file, path_, QIODevice::ReadOnly) || !file.seek(from))
        return slice.position;
    const QByteArray bytes = file.read(offset - from);
    qint64 breaks = 0;
    for (qsizetype i = slice.fileOffset - from; i < bytes.size(); ++i)
        if (bytes[i] == '\r' || (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')))
            ++breaks;
    const LogText &text = view_->text();
    const qint64 line = text.lineAt(slice.position) + breaks;
    return line < text.lineCount() ? text.lineStart(line) : slice.position;
}
