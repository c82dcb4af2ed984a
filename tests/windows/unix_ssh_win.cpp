// An "ssh.exe" for the tests under Wine that is the system's own OpenSSH
// client, reaching the test sshd of scripts/sshd-test.sh (CFD_SSH_STATE).
// Wine starts a Unix program without waiting for it, and gives it no pipe of
// a Windows program's, so this one starts unix-ssh.sh (CFD_UNIX_SSH) with
// ssh's arguments in a file (one per zero byte) and a port on loopback: the
// script connects twice, for ssh's input and output and for its error
// output, which this program passes on from and to its own until the client
// and all it started (a jump host's ssh, the helper) have closed them. It
// then ends with the client's exit code, which the script leaves in a file.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(const wchar_t *text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), size, nullptr, nullptr);
    bytes.pop_back();
    return bytes;
}

struct Link {
    SOCKET socket;
    HANDLE handle;
};

// The socket's bytes to a standard handle, until the script's end closes it.
DWORD WINAPI fromSocket(void *parameter)
{
    const Link *link = static_cast<const Link *>(parameter);
    char buffer[4096];
    for (int got = recv(link->socket, buffer, sizeof(buffer), 0); got > 0;
         got = recv(link->socket, buffer, sizeof(buffer), 0)) {
        DWORD written = 0;
        WriteFile(link->handle, buffer, DWORD(got), &written, nullptr);
    }
    return 0;
}

// The standard input to the socket; its end is ssh's.
DWORD WINAPI toSocket(void *parameter)
{
    const Link *link = static_cast<const Link *>(parameter);
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(link->handle, buffer, sizeof(buffer), &got, nullptr) && got > 0)
        if (send(link->socket, buffer, int(got), 0) != int(got))
            break;
    shutdown(link->socket, SD_SEND);
    return 0;
}

SOCKET acceptOne(SOCKET listener)
{
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(listener, &ready);
    timeval wait{30, 0};
    if (select(0, &ready, nullptr, nullptr, &wait) != 1)
        return INVALID_SOCKET;
    return accept(listener, nullptr, nullptr);
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    const wchar_t *state = _wgetenv(L"CFD_SSH_STATE");
    const wchar_t *script = _wgetenv(L"CFD_UNIX_SSH");
    if (!state || !script)
        return 255;
    const std::wstring stem = std::wstring(state) + L"/unix-ssh-" + std::to_wstring(GetCurrentProcessId());
    const std::wstring windowsStem = L"Z:" + stem;
    FILE *arguments = _wfopen((windowsStem + L".args").c_str(), L"wb");
    if (!arguments)
        return 255;
    for (int i = 1; i < argc; ++i) {
        const std::string word = utf8(argv[i]);
        std::fwrite(word.c_str(), 1, word.size() + 1, arguments);
    }
    std::fclose(arguments);
    DeleteFileW((windowsStem + L".status").c_str());

    WSADATA winsock;
    if (WSAStartup(MAKEWORD(2, 2), &winsock) != 0)
        return 255;
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof(address);
    if (listener == INVALID_SOCKET || bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0
        || listen(listener, 2) != 0 || getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        return 255;
    std::wstring commandLine =
        L"/bin/bash " + std::wstring(script) + L" " + stem + L" " + std::to_wstring(ntohs(address.sin_port));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return 255;
    const SOCKET io = acceptOne(listener);
    const SOCKET errors = io == INVALID_SOCKET ? INVALID_SOCKET : acceptOne(listener);
    if (errors == INVALID_SOCKET)
        return 255;
    Link input{io, GetStdHandle(STD_INPUT_HANDLE)};
    Link output{io, GetStdHandle(STD_OUTPUT_HANDLE)};
    Link errorOutput{errors, GetStdHandle(STD_ERROR_HANDLE)};
    CreateThread(nullptr, 0, toSocket, &input, 0, nullptr);
    HANDLE outputs[2] = {CreateThread(nullptr, 0, fromSocket, &output, 0, nullptr),
                         CreateThread(nullptr, 0, fromSocket, &errorOutput, 0, nullptr)};
    WaitForMultipleObjects(2, outputs, TRUE, INFINITE);
    int code = 255;
    if (FILE *status = _wfopen((windowsStem + L".status").c_str(), L"rb")) {
        if (std::fscanf(status, "%d", &code) != 1)
            code = 255;
        std::fclose(status);
    }
    DeleteFileW((windowsStem + L".status").c_str());
    return code;
}
