#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>

// A file of a log's blocks, made owner-only in the given folder and removed
// when closed. Blocks are written and read whole.
class SpoolFile
{
public:
    // nullptr, with why in *error, when it cannot be made. First removes the
    // spools in folder that programs ended without removing.
    static std::unique_ptr<SpoolFile> create(const QString &folder, QString *error);
    virtual ~SpoolFile() = default;

    virtual QString path() const = 0;
    // The whole block or false, with why in *error.
    virtual bool write(qint64 offset, const char *block, qint64 size, QString *error) = 0;
    virtual bool read(qint64 offset, char *block, qint64 size) = 0;
};
