// An "ssh.exe" for the Windows tests, since Windows' own OpenSSH client is not
// there under Wine. Its arguments are read as the real client reads them
// (wmain, by the C runtime's rules) and appended, as UTF-8 each followed by a
// zero byte and the call by a record separator (0x1e), to the file named by
// RECORDING_SSH_LOG. It answers the one command it is given the way a login
// node with Slurm would: sbatch with a job id, scontrol with a finished job.

#include <windows.h>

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

} // namespace

int wmain(int argc, wchar_t **argv)
{
    const wchar_t *log = _wgetenv(L"RECORDING_SSH_LOG");
    if (!log)
        return 255;
    std::string call;
    for (int i = 1; i < argc; ++i)
        call += utf8(argv[i]) + '\0';
    if (FILE *file = _wfopen(log, L"ab")) {
        std::fwrite(call.data(), 1, call.size(), file);
        std::fputc('\x1e', file);
        std::fclose(file);
    }
    const std::string command = argc > 1 ? utf8(argv[argc - 1]) : std::string();
    if (command.rfind("'sbatch'", 0) == 0)
        std::fputs("42\n", stdout);
    else if (command.rfind("'scontrol'", 0) == 0)
        std::fputs("JobId=42 JobState=COMPLETED Reason=None ExitCode=0:0\n", stdout);
    return 0;
}
