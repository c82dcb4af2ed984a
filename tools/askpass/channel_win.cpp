#include "channel.h"

#include <windows.h>

#include <cstdlib>
#include <string>

namespace {
std::string utf8(const wchar_t *text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return std::string();
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), size, nullptr, nullptr);
    bytes.pop_back();
    return bytes;
}
} // namespace

// The channel is a named pipe only the user can open: the question goes in
// one message, the answer comes back on the same connection. The helper
// lets the manager identify it, never act as it.
bool askThroughChannel(const std::string &question, std::string &reply)
{
    const wchar_t *name = _wgetenv(L"CFD_ASKPASS_CHANNEL");
    if (!name || !*name)
        return false;
    HANDLE pipe = INVALID_HANDLE_VALUE;
    // Every instance taken for a moment (another helper just connected).
    for (int tries = 0; tries < 50; ++tries) {
        pipe = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        if (pipe != INVALID_HANDLE_VALUE || GetLastError() != ERROR_PIPE_BUSY)
            break;
        WaitNamedPipeW(name, 100);
    }
    if (pipe == INVALID_HANDLE_VALUE)
        return false;
    const wchar_t *host = _wgetenv(L"CFD_ASKPASS_HOST");
    std::string payload = (host ? utf8(host) : std::string()) + '\0';
    payload += question.substr(0, 60 * 1024) + '\0';
    const std::string message = std::to_string(payload.size()) + '\n' + payload;
    DWORD written = 0;
    if (!WriteFile(pipe, message.data(), DWORD(message.size()), &written, nullptr) || written != message.size()) {
        CloseHandle(pipe);
        return false;
    }
    // Waits here until the manager answers.
    reply.clear();
    char c = 0;
    DWORD got = 0;
    while (ReadFile(pipe, &c, 1, &got, nullptr) && got == 1 && c != '\n')
        reply += c;
    CloseHandle(pipe);
    return true;
}
