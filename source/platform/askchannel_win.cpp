#include "platform/askchannel.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QWinEventNotifier>

#include <map>
#include <memory>
#include <string>

#include <windows.h>

#include <sddl.h>

namespace {

// The user's own SID as SDDL writes it; empty when it cannot be read.
std::wstring userSid()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::wstring sid;
    auto user = std::make_unique<char[]>(size ? size : 1);
    if (size && GetTokenInformation(token, TokenUser, user.get(), size, &size)) {
        wchar_t *text = nullptr;
        if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(user.get())->User.Sid, &text)) {
            sid = text;
            LocalFree(text);
        }
    }
    CloseHandle(token);
    return sid;
}

// One end of the pipe: waiting for a helper, then that helper's connection,
// which carries its question in and the answer out.
struct Instance {
    quint64 id = 0;
    HANDLE pipe = INVALID_HANDLE_VALUE;
    OVERLAPPED overlapped{};
    std::unique_ptr<QWinEventNotifier> notifier;
    bool connected = false;
    bool asked = false;
    QByteArray buffer;
    char chunk[4096];

    ~Instance()
    {
        notifier.reset();
        if (pipe != INVALID_HANDLE_VALUE) {
            // No read or wait may still write into this instance once it is gone.
            if (CancelIoEx(pipe, &overlapped) || GetLastError() != ERROR_NOT_FOUND) {
                DWORD ignored = 0;
                GetOverlappedResult(pipe, &overlapped, &ignored, TRUE);
            }
            CloseHandle(pipe);
        }
        if (overlapped.hEvent)
            CloseHandle(overlapped.hEvent);
    }
};

// A named pipe of a random name that only this user can open, or make an
// instance of, from this computer only. Each helper connects, writes
// "<bytes>\n" then host, question and hint, each ended by a zero byte, and
// reads the answer's line on the same connection.
class PipeChannel : public AskChannel
{
public:
    PipeChannel(const std::wstring &name, PSECURITY_DESCRIPTOR security, QObject *parent)
        : AskChannel(parent)
        , name_(name)
        , security_(security)
    {
    }
    ~PipeChannel() override
    {
        instances_.clear();
        LocalFree(security_);
    }

    // The first instance made, or false: made with FILE_FLAG_FIRST_PIPE_INSTANCE,
    // so that a pipe someone else made under this name is never taken for ours.
    bool listen(bool first = false)
    {
        SECURITY_ATTRIBUTES attributes{sizeof(attributes), security_, FALSE};
        auto instance = std::make_unique<Instance>();
        instance->id = nextId_++;
        instance->pipe = CreateNamedPipeW(
            name_.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, PIPE_UNLIMITED_INSTANCES,
            sizeof(instance->chunk), sizeof(instance->chunk), 0, &attributes);
        instance->overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (instance->pipe == INVALID_HANDLE_VALUE || !instance->overlapped.hEvent)
            return false;
        Instance *waiting = instance.get();
        waiting->notifier = std::make_unique<QWinEventNotifier>(waiting->overlapped.hEvent);
        const quint64 id = waiting->id;
        QObject::connect(waiting->notifier.get(), &QWinEventNotifier::activated, this, [this, id] { progress(id); });
        instances_[id] = std::move(instance);
        if (!ConnectNamedPipe(waiting->pipe, &waiting->overlapped)) {
            const DWORD error = GetLastError();
            if (error == ERROR_PIPE_CONNECTED)
                SetEvent(waiting->overlapped.hEvent); // a helper came first
            else if (error != ERROR_IO_PENDING) {
                drop(id);
                return false;
            }
        }
        return true;
    }

    QString address() const override { return QString::fromStdWString(name_); }

    void reply(const QString &replyTo, const QByteArray &line) override
    {
        bool number = false;
        const auto found = instances_.find(replyTo.toULongLong(&number));
        if (!number || found == instances_.end() || !found->second->asked)
            return; // the helper is gone
        Instance &instance = *found->second;
        instance.asked = false;
        const QByteArray bytes = line + '\n';
        OVERLAPPED writing{};
        writing.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!writing.hEvent)
            return;
        if (!WriteFile(instance.pipe, bytes.constData(), DWORD(bytes.size()), nullptr, &writing)
            && GetLastError() == ERROR_IO_PENDING) {
            // The helper reads at once; one that does not is not waited for long.
            if (WaitForSingleObject(writing.hEvent, 5000) != WAIT_OBJECT_0)
                CancelIoEx(instance.pipe, &writing);
            DWORD written = 0;
            GetOverlappedResult(instance.pipe, &writing, &written, TRUE);
        }
        CloseHandle(writing.hEvent);
        // The connection stays until the helper has read the answer and
        // closed its end, which the read under way then tells.
    }

private:
    void progress(quint64 id)
    {
        const auto found = instances_.find(id);
        if (found == instances_.end())
            return;
        Instance &instance = *found->second;
        DWORD got = 0;
        if (!GetOverlappedResult(instance.pipe, &instance.overlapped, &got, FALSE)) {
            if (GetLastError() == ERROR_IO_INCOMPLETE)
                return;
            if (!instance.connected)
                listen();
            drop(id); // the helper went away
            return;
        }
        if (!instance.connected) {
            instance.connected = true;
            listen(); // the next helper's
        } else if (!take(instance, got)) {
            drop(id);
            return;
        }
        // The next read; it also tells when the helper closes its end.
        if (!ReadFile(instance.pipe, instance.chunk, sizeof(instance.chunk), nullptr, &instance.overlapped)
            && GetLastError() != ERROR_IO_PENDING)
            drop(id);
    }

    // Called from the instance's own notifier: deleted once that is done.
    void drop(quint64 id)
    {
        const auto found = instances_.find(id);
        if (found == instances_.end())
            return;
        Instance *dying = found->second.release();
        instances_.erase(found);
        dying->notifier->setEnabled(false);
        QMetaObject::invokeMethod(this, [dying] { delete dying; }, Qt::QueuedConnection);
    }

    // Bytes read from a helper; false when they are not a message of the helper's.
    bool take(Instance &instance, DWORD got)
    {
        instance.buffer.append(instance.chunk, got);
        const qsizetype lineEnd = instance.buffer.indexOf('\n');
        if (lineEnd < 0)
            return instance.buffer.size() <= 32;
        bool number = false;
        const qsizetype size = instance.buffer.left(lineEnd).toLongLong(&number);
        if (!number || size < 0 || size > 64 * 1024 || instance.buffer.size() - lineEnd - 1 > size)
            return false;
        if (instance.buffer.size() - lineEnd - 1 < size)
            return true;
        const QList<QByteArray> parts = instance.buffer.mid(lineEnd + 1, size).split('\0');
        instance.buffer.clear();
        if (parts.size() < 3)
            return false;
        instance.asked = true;
        emit asked(QString::fromUtf8(parts[0]), parts[1], QString::fromLatin1(parts[2]), QString::number(instance.id));
        return true;
    }

    std::wstring name_;
    PSECURITY_DESCRIPTOR security_;
    std::map<quint64, std::unique_ptr<Instance>> instances_;
    quint64 nextId_ = 1;
};

} // namespace

AskChannel *AskChannel::instance()
{
    static AskChannel *channel = []() -> AskChannel * {
        const std::wstring sid = userSid();
        if (sid.empty())
            return nullptr;
        // The user alone, and nobody through the network.
        const std::wstring sddl = L"D:P(A;;GA;;;" + sid + L")";
        PSECURITY_DESCRIPTOR security = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &security, nullptr))
            return nullptr;
        QRandomGenerator *random = QRandomGenerator::system();
        const QString name = QStringLiteral("\\\\.\\pipe\\cfd-askpass-%1-%2%3")
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(random->generate64(), 16, 16, QLatin1Char('0'))
                                 .arg(random->generate64(), 16, 16, QLatin1Char('0'));
        auto *pipe = new PipeChannel(name.toStdWString(), security, QCoreApplication::instance());
        if (!pipe->listen(true)) {
            delete pipe;
            return nullptr;
        }
        return pipe;
    }();
    return channel;
}
