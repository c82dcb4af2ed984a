#include "LogTail.h"

#include "platform/fileidentity.h"

#include <QFile>
#include <QFileInfo>

namespace {
// How much of the log's start is compared on each poll.
constexpr qint64 HeadBytes = 64;
}

LogTail::LogTail(QTextEdit *pane, qint64 maxSliceBytes)
    : pane_(pane, maxSliceBytes)
{
}

LogTail::~LogTail() = default;

void LogTail::restart(const QString &path)
{
    pane_.clear();
    reader_.reset();
    position_ = 0;
    head_.clear();
    path_ = path;
}

void LogTail::poll()
{
    // A big chunk is still going into the pane; what came since waits for the next poll.
    if (pane_.isBusy())
        return;

    if (reader_ && QFileInfo::exists(path_) && !pathNamesOpenFile(*reader_, path_))
        reader_.reset(); // the writer put a new log in place of the one we follow
    if (!reader_ && !openLog())
        return;

    const qint64 size = reader_->size();
    if (size < position_ || rewritten()) {
        reader_->seek(0);
        position_ = 0;
        head_.clear();
    }
    if (size <= position_)
        return;

    if (position_ < HeadBytes) {
        // Remember how the log starts, as it is shown.
        reader_->seek(0);
        head_ = reader_->read(qMin(HeadBytes, size));
        reader_->seek(position_);
    }
    pane_.append(reader_.get(), size - position_, [this](qint64 read) { position_ += read; });
}

bool LogTail::openLog()
{
    if (!QFileInfo(path_).isFile())
        return false;
    auto log = std::make_unique<QFile>(path_);
    if (!log->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    reader_ = std::move(log);
    position_ = 0;
    head_.clear();
    return true;
}

bool LogTail::rewritten()
{
    if (head_.isEmpty())
        return false;
    reader_->seek(0);
    const QByteArray head = reader_->read(head_.size());
    reader_->seek(position_);
    return head != head_;
}
