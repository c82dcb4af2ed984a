#pragma once

#include "LogPane.h"

#include <QString>

#include <memory>

class QFile;
class LogView;

// Follows a log file while a writer grows it: each poll shows, as one new
// paragraph of the pane, what the file gained since the previous poll.
//
// It follows the log the way `tail -F` does: a log that has shrunk below what
// was shown is read again from its start, and a log replaced by another file
// is followed into the new one, once what the old one held is shown. Bytes rewritten in place (a status line the
// writer keeps up to date at the top) are not shown again. Like tail, it cannot
// tell a log emptied and refilled past its old size between two polls from
// one that grew: only the new end is shown then.
//
// Only plain files are followed, and none is opened in a way that could block
// (a FIFO put at the path would wait for a writer).
class LogTail
{
public:
    explicit LogTail(LogView *view, qint64 maxSliceBytes = LogPane::DefaultMaxSliceBytes);
    ~LogTail();

    // Starts over on path: an empty pane, nothing read, nothing open.
    void restart(const QString &path);

    void poll();

    // Where the byte of the log file at offset is in the pane; -1 where it is not shown.
    qint64 positionOf(qint64 offset) const;

    // Told of the log's text as it is shown, and of each start from the top.
    void setObserver(LogObserver *observer);

    // Each poll's text as a paragraph of its own (the default), or carried on
    // where the last one ended, as the file has it. A change shows the log
    // again from its start in the new form at the next poll.
    void setContinuous(bool continuous);
    bool isContinuous() const { return logPane_.isContinuous(); }

    // Whether the last poll's text is still going into the pane.
    bool isBusy() const { return logPane_.isBusy(); }

private:
    bool openLog();
    void fromTheTop();

    QString path_;
    std::shared_ptr<QFile> reader_; // shared with the view, which reads back what it shows as is
    qint64 position_ = 0; // bytes of the open file already shown
    bool finishingOld_ = false; // the open file was replaced at the path; its rest is going in
    LogView *view_;
    LogPane logPane_;
    LogObserver *observer_ = nullptr;
};
