// An "ssh.exe" for the Windows tests, since Windows' own OpenSSH client is not
// there under Wine. Its arguments are read as the real client reads them
// (wmain, by the C runtime's rules) and appended, as UTF-8 each followed by a
// zero byte and the call by a record separator (0x1e), to the file named by
// RECORDING_SSH_LOG.
//
// Given one command, it answers it the way a login node with Slurm would:
// sbatch with a job id, scontrol and squeue with a finished job. Given the manager's
// session shell, it is that shell: it reads framed requests from its input
// and answers each (the commands carried are recorded the same way in the
// file named by RECORDING_SSH_COMMANDS). With RECORDING_SSH_CODE set, the
// session's login first asks for a one-time code through SSH_ASKPASS, as the
// real client does: the helper's output is read through a pipe, its input and
// error output are the client's own; a wrong code ends the login as ssh does.

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string utf8(const std::wstring &text)
{
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
    return bytes;
}

void record(const wchar_t *variable, const std::string &entry)
{
    const wchar_t *path = _wgetenv(variable);
    if (!path)
        return;
    if (FILE *file = _wfopen(path, L"ab")) {
        std::fwrite(entry.data(), 1, entry.size(), file);
        std::fputc('\x1e', file);
        std::fclose(file);
    }
}

std::string answerTo(const std::string &command)
{
    if (command.rfind("'sbatch'", 0) == 0)
        return "42\n";
    if (command.rfind("'scontrol'", 0) == 0)
        return "JobId=42 JobState=COMPLETED Reason=None ExitCode=0:0\n";
    if (command.rfind("'squeue'", 0) == 0)
        return "42 Task=N/A JobState=COMPLETED Reason=None RawExitCode=0\n";
    return std::string();
}

// The one-time code, asked as ssh asks: the helper's standard output through
// a pipe, everything else inherited.
bool logIn(const char *code)
{
    const wchar_t *askpass = _wgetenv(L"SSH_ASKPASS");
    if (!askpass)
        return false;
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        return false;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::wstring commandLine = L"\"" + std::wstring(askpass) + L"\" \"(jdoe@login) One-time code: \"";
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &process);
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        return false;
    }
    std::string answer;
    char buffer[256];
    DWORD got = 0;
    while (ReadFile(readEnd, buffer, sizeof(buffer), &got, nullptr) && got > 0)
        answer.append(buffer, got);
    CloseHandle(readEnd);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r'))
        answer.pop_back();
    return exitCode == 0 && answer == code;
}

bool readLine(std::string &line)
{
    line.clear();
    for (int c = std::getchar(); c != EOF; c = std::getchar()) {
        if (c == '\n')
            return true;
        line += char(c);
    }
    return false;
}

// The session's shell: a header line (id, time limit, bytes of input), the
// command line, the input; answered with a header line and both outputs.
int serveSession()
{
    std::printf("\n@cfd ready 1\n");
    std::fflush(stdout);
    std::string header;
    std::string command;
    while (readLine(header) && readLine(command)) {
        unsigned long long id = 0;
        int seconds = 0;
        long long inputSize = 0;
        if (std::sscanf(header.c_str(), "%llu %d %lld", &id, &seconds, &inputSize) != 3)
            return 1;
        for (long long i = 0; i < inputSize; ++i)
            std::getchar();
        record(L"RECORDING_SSH_COMMANDS", command);
        const std::string output = answerTo(command);
        std::printf("\n@cfd %llu 0 %zu 0\n", id, output.size());
        std::fwrite(output.data(), 1, output.size(), stdout);
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    // The frames count bytes: no line ends turned into CR LF either way.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
    std::string call;
    for (int i = 1; i < argc; ++i)
        call += utf8(argv[i]) + '\0';
    if (!_wgetenv(L"RECORDING_SSH_LOG"))
        return 255;
    record(L"RECORDING_SSH_LOG", call);
    const std::string command = argc > 1 ? utf8(argv[argc - 1]) : std::string();
    if (command.rfind("exec /bin/sh -c '", 0) == 0) {
        if (const char *code = std::getenv("RECORDING_SSH_CODE")) {
            if (!logIn(code)) {
                std::fputs("jdoe@login: Permission denied (keyboard-interactive).\n", stderr);
                return 255;
            }
        }
        return serveSession();
    }
    std::fputs(answerTo(command).c_str(), stdout);
    return 0;
}
