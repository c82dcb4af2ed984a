/*
 * Fetches a run folder from the cluster into a local folder of the same name, over the host's SSH
 * session. start() asks for a listing, listed() checks it and fills entries_, and then fetchNext()
 * and arrived() take turns, with one command under way at a time, until next_ has passed the last
 * entry. The listed sizes decide how answers are cut into files, so an answer of another length
 * ends the fetch. Success and failure both leave through end(), which emits finished() once. Lists
 * and counters are not reset, so one object serves one fetch.
 */
#include "ResultFetch.h"

#include "ClusterCommand.h"
#include "ClusterShell.h"
#include "SshSession.h"

#include <QDir>
#include <QFileInfo>

namespace {
// Allowed for each command, not for the whole fetch.
constexpr int CommandTimeoutMs = 120000;
} // namespace

bool staysInside(const QString &relativePath)
{
    if (relativePath.isEmpty() || relativePath.startsWith(QLatin1Char('/')))
        return false;
    // Each part is judged by itself: "a/../../b" fails on "..", and "a//b" on its empty part.
    for (const QString &part : relativePath.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
        // On Windows a backslash separates folders and a colon can name a drive, so such a part
        // could lead elsewhere. They are refused on every platform, which means that a cluster
        // file with a colon in its name ends the fetch.
        if (part.contains(QLatin1Char('\\')) || part.contains(QLatin1Char(':')) || part.contains(QChar(0)))
            return false;
    }
    return true;
}

ResultFetch::ResultFetch(const SshHost &host, const QString &remoteFolder, const QString &localParent,
                         QObject *parent)
    : QObject(parent)
    , host_(host)
    , session_(SshSession::of(host))
    , remoteFolder_(remoteFolder)
    , localParent_(localParent)
{
}

ResultFetch::~ResultFetch()
{
    // From here on arrived() and end() return early, so no result is reported by an object that is
    // going away.
    ended_ = true;
}

QString ResultFetch::target() const
{
    // The last part that is not empty gives the name: "/data/runs/wing-1/" becomes "wing-1" under
    // localParent_.
    return QDir(localParent_).filePath(remoteFolder_.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty));
}

// Folders and files under the run folder, each ended by a zero byte: "d MODE
// PATH" and "f SIZE MODE PATH" (GNU find, as on Linux clusters).
void ResultFetch::start()
{
    ClusterShell(host_).wake();
    // Zero bytes end the items because a file name may hold a line break. -mindepth 1 leaves out
    // the run folder itself, whose path would be empty. Symbolic links match neither test and are
    // not fetched. find names a folder before its contents, and fetchNext() relies on that order.
    ClusterCommand *list = session_->run(
        {QStringLiteral("sh"), QStringLiteral("-c"),
         QStringLiteral("cd -- \"$1\" && exec find . -mindepth 1 \\( -type d -printf 'd %m %P\\0' \\) -o "
                        "\\( -type f -printf 'f %s %m %P\\0' \\)"),
         QStringLiteral("sh"), remoteFolder_},
        QByteArray(), CommandTimeoutMs, this);
    connect(list, &ClusterCommand::finished, this, [this, list] { listed(list); });
    emit progress(0, 0);
}

void ResultFetch::listed(ClusterCommand *command)
{
    command->deleteLater();
    if (const std::optional<ClusterCommand::Failure> failure = command->failure())
        return end(false, failure->text);
    if (!command->succeeded())
        return end(false, tr("The results could not be fetched: %1").arg(firstSaid(command->errorOutput())));
    for (const QByteArray &item : command->output().split('\0')) {
        // The zero byte after the last item leaves an empty one at the end of the split.
        if (item.isEmpty())
            continue;
        const QList<QByteArray> fields = item.split(' ');
        const bool folder = item.startsWith("d ");
        const int pathField = folder ? 2 : 3;
        if (fields.size() <= pathField || (!folder && !item.startsWith("f ")))
            return end(false, tr("The results could not be fetched: the host listed them in a way not understood."));
        Entry entry;
        entry.folder = folder;
        entry.size = folder ? 0 : fields[1].toLongLong();
        // The mode is octal, and 0100 is the owner's execute bit: set in 755, not in 644.
        entry.executable = (fields[pathField - 1].toInt(nullptr, 8) & 0100) != 0;
        // A path may contain spaces, so it is everything after the leading fields rather than one
        // field. In "f 12 644 a b.txt" those fields join to "f 12 644", 8 characters, and the path
        // starts at 9: "a b.txt".
        entry.path = QString::fromUtf8(item.mid(fields.mid(0, pathField).join(' ').size() + 1));
        // The whole list is checked before the first folder is made, so a refused path leaves
        // nothing on the disk.
        if (!staysInside(entry.path))
            return end(false, tr("The results could not be fetched: the host named a file \"%1\", which would land "
                                 "outside %2.")
                                  .arg(entry.path, QDir::toNativeSeparators(target())));
        total_ += entry.size;
        entries_.push_back(entry);
    }
    if (!QDir().mkpath(target()))
        return end(false, tr("The results could not be fetched: %1 could not be made.").arg(QDir::toNativeSeparators(target())));
    emit progress(0, total_);
    fetchNext();
}

// Folders made here as they come; then one command for the next files: small
// ones together (cat), a large one a piece at a time (tail | head).
void ResultFetch::fetchNext()
{
    while (next_ < entries_.size() && entries_[next_].folder) {
        if (!QDir(target()).mkpath(entries_[next_].path))
            return end(false, tr("The results could not be fetched: %1 could not be made.")
                                  .arg(QDir::toNativeSeparators(QDir(target()).filePath(entries_[next_].path))));
        ++next_;
    }
    // Also reached at once when the run folder is empty, which counts as success.
    if (next_ >= entries_.size()) {
        emit progress(total_, total_);
        return end(true, QString());
    }
    const Entry &first = entries_[next_];
    QStringList words;
    std::size_t last = next_;
    qint64 offset = offset_;
    // A file already begun stays on this branch even when its rest would fit in one command, since
    // cat would read it from the start again. A file of two and a half times BytesPerCommand takes
    // three commands, the last for the remaining half. tail counts bytes from 1, hence the added
    // 1.
    if (first.size - offset_ > BytesPerCommand || offset_ > 0) {
        words = {QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral("cd -- \"$1\" && tail -c +$(($3 + 1)) -- \"$2\" | head -c \"$4\""), QStringLiteral("sh"),
                 remoteFolder_, first.path, QString::number(offset_), QString::number(BytesPerCommand)};
    } else {
        words = {QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("cd -- \"$1\" && shift && exec cat -- \"$@\""),
                 QStringLiteral("sh"), remoteFolder_};
        qint64 bytes = 0;
        int lineSize = 0;
        // A batch ends at a folder, at the byte or name limit, or when the names grow too long for
        // a command line. The length is tested before a name is added, so it can pass 30000 by one
        // name.
        for (; last < entries_.size() && !entries_[last].folder && entries_[last].size <= BytesPerCommand - bytes
               && int(last - next_) < NamesPerCommand && lineSize < 30000;
             ++last) {
            words << entries_[last].path;
            bytes += entries_[last].size;
            lineSize += int(entries_[last].path.size()) + 3;
        }
        // The loop stops one past the batch, and arrived() expects the last file itself. The first
        // file always fits by size, because larger ones took the branch above, so with
        // NamesPerCommand at least 1 this cannot fall below next_.
        --last;
        offset = 0;
    }
    ClusterCommand *command = session_->run(words, QByteArray(), CommandTimeoutMs, this);
    const std::size_t from = next_;
    connect(command, &ClusterCommand::finished, this,
            [this, command, from, last, offset] { arrived(command, from, last, offset); });
}

void ResultFetch::arrived(ClusterCommand *command, std::size_t first, std::size_t last, qint64 offset)
{
    command->deleteLater();
    if (ended_)
        return;
    if (const std::optional<ClusterCommand::Failure> failure = command->failure())
        return end(false, failure->text);
    if (!command->succeeded())
        return end(false, tr("The results could not be fetched: %1").arg(firstSaid(command->errorOutput())));
    const QByteArray &bytes = command->output();
    // Works out again which kind of command fetchNext() sent, so the two conditions must stay in
    // step. A file of exactly BytesPerCommand is fetched with cat and belongs to the other branch.
    if (first == last && (offset > 0 || entries_[first].size > BytesPerCommand)) {
        const Entry &entry = entries_[first];
        const qint64 expected = std::min(BytesPerCommand, entry.size - offset);
        if (bytes.size() != expected)
            return end(false, tr("The results could not be fetched: %1 changed on the cluster while it was fetched.")
                                  .arg(entry.path));
        if (!write(entry, bytes, offset))
            return;
        // Moves on only after the piece is written. Back at 0 when the file is complete, or the
        // next file would be taken up in its middle.
        offset_ = offset + expected;
        if (offset_ >= entry.size) {
            offset_ = 0;
            ++next_;
        }
    } else {
        qint64 expected = 0;
        for (std::size_t i = first; i <= last; ++i)
            expected += entries_[i].size;
        // cat puts nothing between files, so the listed sizes alone tell where each begins: sizes
        // 3, 0 and 5 must give 8 bytes, cut at 0, 3 and 3. The empty file is still created.
        if (bytes.size() != expected)
            return end(false, tr("The results could not be fetched: files changed on the cluster while they were "
                                 "fetched."));
        qint64 at = 0;
        for (std::size_t i = first; i <= last; ++i) {
            if (!write(entries_[i], bytes.mid(at, entries_[i].size), 0))
                return;
            at += entries_[i].size;
        }
        next_ = last + 1;
    }
    done_ += bytes.size();
    emit progress(done_, total_);
    fetchNext();
}

// Offset 0 replaces whatever an earlier fetch left, and later pieces are appended, so they must
// come in order. On failure this has already called end(), and the caller only has to return.
bool ResultFetch::write(const Entry &entry, const QByteArray &bytes, qint64 offset)
{
    const QString path = QDir(target()).filePath(entry.path);
    QFile file(path);
    // flush() belongs to the test because the bytes are buffered: a full disk may show only when
    // they are passed on.
    if (!file.open(offset == 0 ? QIODevice::WriteOnly | QIODevice::Truncate : QIODevice::WriteOnly | QIODevice::Append)
        || file.write(bytes) != bytes.size() || !file.flush()) {
        end(false, tr("The results could not be fetched: %1 could not be written: %2")
                       .arg(QDir::toNativeSeparators(path), file.errorString()));
        return false;
    }
    if (entry.executable && offset == 0)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther);
    return true;
}

void ResultFetch::end(bool ok, const QString &message)
{
    if (ended_)
        return;
    // Set before the signal, so that nothing a receiver does can end the fetch a second time.
    ended_ = true;
    emit finished(ok, message);
}
