// HKEY_LOCAL_MACHINE kept in a text file, for machines without a registry.
//
// The file is winreg/HKEY_LOCAL_MACHINE.ini in the first of the XDG system
// configuration directories (XDG_CONFIG_DIRS, default /etc/xdg; relative
// entries are ignored, as the XDG rules say) that has one. A section per key,
// named as in the registry, one Name=value line per string value:
//
//   [SOFTWARE\Kelvarin\Aerovanta\14.2]
//   InstallationDirectory=/opt/aerovanta
//
// Read as INI files usually are, since people write this one by hand: UTF-8,
// a byte-order mark skipped; lines end in LF, CR LF or CR; blank space around
// names, around '=' and at a line's end is dropped; a value in double quotes
// is taken without them (and keeps its blank space); lines starting with ';'
// or '#' are comments, and so is anything after a section header. A ';' or
// '#' inside a value is part of it: paths may hold them. Key and value names
// compare case-insensitively, as the registry's do. A file over 1 MiB is not
// a registry file anyone wrote, and is refused unread.

#include "registry.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace registry {
namespace {

struct OpenKey
{
    std::vector<std::pair<std::string, std::string>> values;
};

std::string toUtf8(const wchar_t *text)
{
    std::string out;
    for (; *text; ++text) {
        const auto c = static_cast<unsigned long>(*text);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Decodes UTF-8; a malformed sequence becomes U+FFFD.
std::wstring fromUtf8(const std::string &text)
{
    std::wstring out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int trail = lead < 0x80 ? 0 : lead >= 0xF0 && lead < 0xF5 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : -1;
        unsigned long c = trail == 0 ? lead : trail == 1 ? lead & 0x1F : trail == 2 ? lead & 0x0F : lead & 0x07;
        bool valid = trail >= 0 && i + trail < text.size();
        for (int k = 1; valid && k <= trail; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        if (valid && trail > 1 && (c < (trail == 2 ? 0x800ul : 0x10000ul) || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)))
            valid = false;
        if (valid) {
            out += static_cast<wchar_t>(c);
            i += trail + 1;
        } else {
            out += L'\uFFFD';
            ++i;
        }
    }
    return out;
}

bool sameName(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

std::string trimmed(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string registryFile()
{
    const char *dirs = std::getenv("XDG_CONFIG_DIRS");
    const std::string list = dirs && *dirs ? dirs : "/etc/xdg";
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        const std::string dir = list.substr(start, end - start);
        if (!dir.empty() && dir[0] == '/') {
            const std::string path = dir + "/winreg/HKEY_LOCAL_MACHINE.ini";
            struct stat info;
            if (::stat(path.c_str(), &info) == 0)
                return path;
        }
        start = end + 1;
    }
    return {};
}

constexpr std::size_t MaxFileBytes = 1024 * 1024;

long readFile(const std::string &path, std::string *content)
{
    // Non-blocking, then checked: a FIFO at the path must not hold up the start.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? FileNotFound : AccessDenied;
    struct stat info;
    long code = Success;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        code = AccessDenied;
    else if (static_cast<unsigned long long>(info.st_size) > MaxFileBytes)
        code = BadDatabase;
    char chunk[4096];
    while (code == Success) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno != EINTR)
                code = AccessDenied;
            continue;
        }
        content->append(chunk, static_cast<std::size_t>(n));
        if (content->size() > MaxFileBytes) // grown since it was measured
            code = BadDatabase;
    }
    ::close(fd);
    return code;
}

std::string unquoted(const std::string &value)
{
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        return value.substr(1, value.size() - 2);
    return value;
}

} // namespace

long openLocalMachineKey(const wchar_t *path, Key *key)
{
    const std::string file = registryFile();
    if (file.empty())
        return FileNotFound;
    std::string content;
    if (const long code = readFile(file, &content); code != Success)
        return code;

    const std::string wanted = toUtf8(path);
    bool found = false;
    bool inKey = false;
    auto *open = new OpenKey;
    std::size_t start = content.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (start < content.size()) {
        std::size_t end = content.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = content.size();
        const std::string line = trimmed(content.substr(start, end - start));
        start = end + (content.compare(end, 2, "\r\n") == 0 ? 2 : 1);

        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line[0] == '[') {
            const auto close = line.find(']');
            if (close != std::string::npos) {
                inKey = sameName(trimmed(line.substr(1, close - 1)), wanted);
                found = found || inKey;
                continue;
            }
        }
        const auto equals = line.find('=');
        if (inKey && equals != std::string::npos)
            open->values.emplace_back(trimmed(line.substr(0, equals)), unquoted(trimmed(line.substr(equals + 1))));
    }
    if (!found) {
        delete open;
        return FileNotFound;
    }
    *key = open;
    return Success;
}

long queryValue(Key key, const wchar_t *name, wchar_t *buffer, std::size_t *bytes)
{
    const auto *open = static_cast<const OpenKey *>(key);
    const std::string wanted = toUtf8(name);
    const std::string *raw = nullptr;
    for (const auto &[valueName, value] : open->values) {
        if (sameName(valueName, wanted))
            raw = &value; // the last line of a name wins, as a re-written value would
    }
    if (!raw)
        return FileNotFound;

    const std::wstring value = fromUtf8(*raw);
    std::size_t units = 1; // the terminator
    for (wchar_t c : value)
        units += static_cast<unsigned long>(c) > 0xFFFF ? 2 : 1;
    const std::size_t needed = units * 2;
    if (needed > *bytes) {
        *bytes = needed;
        return MoreData;
    }
    std::wmemcpy(buffer, value.c_str(), value.size() + 1);
    *bytes = needed;
    return Success;
}

void closeKey(Key key)
{
    delete static_cast<OpenKey *>(key);
}

void describeError(long code, wchar_t *text, std::size_t capacity)
{
    const wchar_t *message = L"";
    switch (code) {
    case FileNotFound: message = L"The system cannot find the file specified.\r\n"; break;
    case AccessDenied: message = L"Access is denied.\r\n"; break;
    case MoreData: message = L"More data is available.\r\n"; break;
    case BadDatabase: message = L"The configuration registry database is corrupt.\r\n"; break;
    default: break;
    }
    if (capacity == 0)
        return;
    std::wcsncpy(text, message, capacity - 1);
    text[capacity - 1] = L'\0';
}

void printToStdout(const wchar_t *text)
{
    // Standard output may be a pipe nobody reads any more: the diagnostic is
    // then lost, but SIGPIPE must not end the manager. It is blocked for the
    // write, and one it raised is taken off this thread before unblocking.
    sigset_t pipe;
    sigset_t previous;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigset_t pending;
    const bool wasPending = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe, &previous);

    const std::string bytes = toUtf8(text);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
    std::clearerr(stdout);

    if (!wasPending) {
        const timespec now = {0, 0};
        while (::sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

} // namespace registry
