#include "spoolfile.h"

#include <QDir>
#include <QTemporaryFile>

namespace {

// Through the file cache.
class CachedSpool : public SpoolFile
{
public:
    explicit CachedSpool(std::unique_ptr<QTemporaryFile> file) : file_(std::move(file)) {}

    QString path() const override { return file_->fileName(); }
    bool write(qint64 offset, const char *block, qint64 size, QString *error) override
    {
        const bool written = file_->seek(offset) && file_->write(block, size) == size && file_->flush();
        if (!written)
            *error = file_->errorString();
        return written;
    }
    bool read(qint64 offset, char *block, qint64 size) override
    {
        return file_->seek(offset) && file_->read(block, size) == size;
    }

private:
    std::unique_ptr<QTemporaryFile> file_;
};

// Spools a program that ended without closing them left behind (a crash, a
// kill). A spool still in use is open, and Windows removes no open file.
void removeLeftSpools(const QString &folder)
{
    QDir dir(folder);
    for (const QString &name : dir.entryList({QStringLiteral("log-*.spool")}, QDir::Files))
        dir.remove(name);
}

} // namespace

std::unique_ptr<SpoolFile> SpoolFile::create(const QString &folder, QString *error)
{
    removeLeftSpools(folder);
    auto file = std::make_unique<QTemporaryFile>(QDir(folder).filePath(QStringLiteral("log-XXXXXX.spool")));
    if (!file->open()) {
        *error = file->errorString();
        return nullptr;
    }
    return std::make_unique<CachedSpool>(std::move(file));
}
