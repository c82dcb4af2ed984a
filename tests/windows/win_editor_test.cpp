// Edit's launch through the real command interpreter (Wine's cmd.exe): the
// editor must receive exactly the script path, whatever the interpreter would
// otherwise make of the characters in it.
//
//   win_editor_test <recording_editor_win.exe>

#include "check.h"
#include "platform/editorlaunch.h"

#include <windows.h>

#include <string>
#include <vector>

namespace {

// The temporary path already ends in a backslash, so the name is simply appended; the result has
// none at its end, and callers add it. Only the last level is created, so a parent must be made
// first, as main does with "cfd edit test". A folder left from an earlier run is reused.
std::wstring folderUnderTemp(const std::wstring &name)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = temp + name;
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

// Creates an empty file, or empties an existing one. The recorder only notes the path it is given,
// so no content is needed.
void writeFile(const std::wstring &path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(file);
}

// The first call measures, the second converts. Lengths are passed explicitly, so no terminating
// zero is counted in the result.
std::wstring fromUtf8(const std::string &bytes)
{
    const int size = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), size);
    return text;
}

// The fields the recording editor wrote, joined with '|'.
std::wstring record(const std::wstring &log)
{
    // Stays empty while the log does not exist, so a record not yet begun reads as an empty
    // string.
    std::string bytes;
    if (FILE *file = _wfopen(log.c_str(), L"rb")) {
        // An int keeps the end of the file distinct from a byte 0xFF.
        for (int c; (c = std::fgetc(file)) != EOF;)
            bytes += static_cast<char>(c);
        std::fclose(file);
    }
    std::wstring joined;
    std::size_t start = 0;
    // Only fields closed by their zero byte count, so a field still being written is left out:
    // "a\0exi" gives "a", and "a\0exited\0" gives "a|exited".
    for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
        joined += (joined.empty() ? L"" : L"|") + fromUtf8(bytes.substr(start, end - start));
    return joined;
}

// Polls for about 10 seconds (500 times 20 ms). The whole record must match, so a log holding just
// the path keeps it waiting for "exited".
bool waitFor(const std::wstring &log, const std::wstring &expected)
{
    for (int i = 0; i < 500; ++i) {
        if (record(log) == expected)
            return true;
        Sleep(20);
    }
    return false;
}

} // namespace

int main()
{
    int argc = 0;
    // Splits the wide command line, so the recorder's path keeps characters outside the ANSI code
    // page.
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc != 2) {
        std::printf("usage: win_editor_test <recording editor>\n");
        return 2;
    }
    const std::wstring recorder = argv[1];
    const std::wstring base = folderUnderTemp(L"cfd edit test") + L"\\";
    const std::wstring log = base + L"record";
    // Set in this process's own environment, from which the editors started later inherit it.
    SetEnvironmentVariableW(L"RECORDING_EDITOR_LOG", log.c_str());

    // A decoy interpreter beside the program: only the system's may run. Had
    // the decoy run, it would have recorded its own arguments.
    wchar_t self[MAX_PATH];
    const DWORD selfLength = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring decoy(self, selfLength);
    // Keeps the folder with its backslash: C:\t\test.exe becomes C:\t\cmd.exe.
    decoy = decoy.substr(0, decoy.rfind(L'\\') + 1) + L"cmd.exe";
    CHECK(CopyFileW(recorder.c_str(), decoy.c_str(), FALSE), "decoy cmd.exe beside the program");

    // Characters the interpreter gives a meaning to: & separates commands, ^ escapes, % encloses
    // variables, and spaces, commas and = split arguments. Each name serves for the folder, the
    // editor and the script, so program path and argument are both tried.
    const std::vector<std::wstring> names{
        L"plain",
        L"two words",
        L"R&D & more",
        L"a^b^^c",
        L"50% (final) %nosuchvariable%",
        L"(parens) [and] {braces}; commas, = signs",
        L"donn\u00e9es \u65e5\u672c",
    };

    // Any other editor: run through a nested interpreter and waited for.
    SetEnvironmentVariableW(L"RECORDING_EDITOR_MS", L"300");
    for (const std::wstring &name : names) {
        const std::wstring folder = folderUnderTemp(L"cfd edit test\\" + name) + L"\\";
        const std::wstring editor = folder + L"ed " + name + L".exe";
        const std::wstring script = folder + name + L".py";
        CopyFileW(recorder.c_str(), editor.c_str(), FALSE);
        writeFile(script);
        // The recorder appends, so the fields of the previous case must go first.
        DeleteFileW(log.c_str());

        const std::unique_ptr<OpenEditor> open = openInEditor(editor, script);
        // Relies on the 300 ms the recorder sleeps before it exits.
        CHECK(open && !open->hasEnded(), "nested form handed over while the editor runs: " + narrow(name));
        for (int i = 0; i < 500 && open && !open->hasEnded(); ++i)
            Sleep(20);
        CHECK(open && open->hasEnded(), "nested form ends: " + narrow(name));
        // A path split at a blank would show as an extra field, such as "two|words.py" in place of
        // "two words.py".
        CHECK_EQUAL(record(log), script + L"|exited", "nested form: " + narrow(name));
    }

    // notepad: started through "start" and not waited for. A notepad.exe in the
    // working directory is found before the system's.
    const std::wstring notepadFolder = folderUnderTemp(L"cfd edit test\\notepad") + L"\\";
    CopyFileW(recorder.c_str(), (notepadFolder + L"notepad.exe").c_str(), FALSE);
    SetCurrentDirectoryW(notepadFolder.c_str());
    // Long enough for the check below to look at the log before "exited" is written.
    SetEnvironmentVariableW(L"RECORDING_EDITOR_MS", L"1000");
    for (const std::wstring &name : names) {
        // These scripts were created by the loop above, which must therefore run first.
        const std::wstring script = base + name + L"\\" + name + L".py";
        DeleteFileW(log.c_str());

        CHECK(!openInEditor(DefaultEditorCommand, script), "start form: nothing to wait for");
        CHECK(record(log).find(L"exited") == std::wstring::npos, "start form returns at once: " + narrow(name));
        // With no object to wait on, the log itself tells when the editor has finished.
        CHECK(waitFor(log, script + L"|exited"), "start form: " + narrow(name) + ": " + narrow(record(log)));
    }
    // Removed only now, so that the decoy was in place for every launch above.
    DeleteFileW(decoy.c_str());

    // An editor given by name is found as start finds it: on PATH, with
    // PATHEXT's endings, then in App Paths; the working directory is not searched.
    const std::wstring onPath = folderUnderTemp(L"cfd edit test\\on path") + L"\\";
    CopyFileW(recorder.c_str(), (onPath + L"named-ed.exe").c_str(), FALSE);
    // The notepad folder is still the working directory, so a search that included it would find
    // this program.
    CopyFileW(recorder.c_str(), (notepadFolder + L"here-only.exe").c_str(), FALSE);
    // The first entry holds no match, and the second is quoted and ends in a backslash; the
    // results below must have neither the quotes nor a doubled backslash.
    SetEnvironmentVariableW(L"PATH", (L"C:\\nowhere;\"" + onPath + L"\";C:\\windows\\system32").c_str());
    SetEnvironmentVariableW(L"PATHEXT", L".COM;.EXE");
    CHECK_EQUAL(findProgram(L"named-ed"), onPath + L"named-ed.exe", "a name on PATH, with an ending of PATHEXT");
    CHECK_EQUAL(findProgram(L"named-ed.exe"), onPath + L"named-ed.exe", "a name on PATH with its ending");
    CHECK_EQUAL(findProgram(L"here-only"), std::wstring(), "the working directory is not searched");
    CHECK_EQUAL(findProgram(L"no-such-editor"), std::wstring(), "a name found nowhere");
    CHECK_EQUAL(findProgram(onPath + L"named-ed.exe"), std::wstring(), "a path is not a name");
    const std::wstring appPaths = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\registered-ed.exe";
    // The file is called registered.exe but the key registered-ed.exe, so searching PATH cannot
    // find it by the key's name and a hit must come from the key's value.
    const std::wstring registered = onPath + L"registered.exe";
    CopyFileW(recorder.c_str(), registered.c_str(), FALSE);
    const std::wstring quoted = L"\"" + registered + L"\"";
    // Without a value name this sets the key's default value. The size is in bytes and includes
    // the terminating zero.
    CHECK(RegSetKeyValueW(HKEY_CURRENT_USER, appPaths.c_str(), nullptr, REG_SZ, quoted.c_str(),
                          static_cast<DWORD>((quoted.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS,
          "App Paths key written");
    CHECK_EQUAL(findProgram(L"registered-ed"), registered, "a name registered in App Paths");
    // Takes the key out of the user's registry again, so it does not outlive the test.
    RegDeleteTreeW(HKEY_CURRENT_USER, appPaths.c_str());
    return finish();
}
