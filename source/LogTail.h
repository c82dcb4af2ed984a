#pragma once

#include "LogPane.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QFile;
class QTextEdit;

// Follows a log file while a writer grows it: each poll shows, as one new
// paragraph of the pane, what the file gained since the previous poll.
//
// A log that shrinks, or that no longer starts with the bytes already shown
// from it (emptied and rewritten past the old size between two polls), is
// read again from its start, as tail does. A log replaced by another file is
// followed into the new one. Only plain files are opened: a FIFO would block.
class LogTail
{
public:
    explicit LogTail(QTextEdit *pane, qint64 maxSliceBytes = LogPane::DefaultMaxSliceBytes);
    ~LogTail();

    // Starts over on path: an empty pane, nothing read, nothing open.
    void restart(const QString &path);

    void poll();

    // Whether the last poll's text is still going into the pane.
    bool isBusy() const { return pane_.isBusy(); }

private:
    bool openLog();
    bool rewritten();

    QString path_;
    std::unique_ptr<QFile> reader_;
    qint64 position_ = 0; // bytes of the open file already shown
    QByteArray head_;     // its first bytes, as shown, to tell a rewrite from growth
    LogPane pane_;
};
