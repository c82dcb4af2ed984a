#pragma once

#include "BatchCase.h"

#include <QDateTime>
#include <QStringList>

#include <memory>

class QLockFile;

// What a sweep's file holds: its template, parameters, when it was made, how
// many cases run at once, and each case (without its run).
struct SweepRecord
{
    QString templateScript;
    QStringList parameters;
    QDateTime created;
    int atOnce = 1;
    std::vector<BatchCase> cases;
};

// The file a sweep's batch is kept in, beside its case folders (the
// template's "<name>.cases" folder, "sweep-<time>.json"), so that a new
// window lists it again; and its lock: the one window holding it runs the
// sweep and is the one that writes its file.
class BatchFile
{
public:
    explicit BatchFile(const QString &path = QString());
    ~BatchFile();
    BatchFile(const BatchFile &) = delete;
    BatchFile &operator=(const BatchFile &) = delete;

    // A name for a batch made now, the first one free in the template's
    // sweep folder (made here).
    static QString newPath(const QString &templateScript, const QDateTime &created);
    // The files of a template's batches, newest first.
    static QStringList filesOf(const QString &templateScript);

    QString path() const { return path_; }

    // Taken unless another window holds it; a lock whose process has gone
    // (a manager killed) is taken over.
    bool take();
    bool isTaken() const { return bool(lock_); }
    // Held by a process still alive: that window runs the sweep.
    bool isTakenElsewhere() const { return elsewhere_; }

    // The record as the file has it, false where it is none or names a
    // template that is not beside it.
    bool read(SweepRecord *record) const;
    // Written whole or not at all; only while taken.
    void write(const SweepRecord &record) const;

private:
    QString path_;
    std::unique_ptr<QLockFile> lock_;
    bool elsewhere_ = false;
};
