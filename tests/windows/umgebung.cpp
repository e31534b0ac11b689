// Test tool: runs a Windows program with some environment variables set.
// Wine fills TEMP, TMP and USERPROFILE from its prefix whatever the caller
// passes; the launcher tests give every launcher its own folders through
// this tool instead. The program's output and exit code pass through.
//
//   umgebung.exe [--prozess DATEI] NAME=WERT... -- PROGRAMM.exe
//
// DATEI receives the program's Windows process id before it runs.

#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
    int i = 1;
    std::wstring prozessDatei;
    if (argc > 2 && std::wstring(argv[1]) == L"--prozess") {
        prozessDatei = argv[2];
        i = 3;
    }
    for (; i < argc && std::wstring(argv[i]) != L"--"; ++i) {
        std::wstring z = argv[i];
        auto gleich = z.find(L'=');
        if (gleich == std::wstring::npos) return 125;
        SetEnvironmentVariableW(z.substr(0, gleich).c_str(), z.substr(gleich + 1).c_str());
    }
    if (i + 1 >= argc) return 125;
    std::wstring zeile = L"\"" + std::wstring(argv[i + 1]) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(argv[i + 1], zeile.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                        nullptr, nullptr, &si, &pi))
        return 127;
    // The program ends with this tool, however the tool ends: a test that
    // kills a hanging launcher kills this tool.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION grenzen{};
    grenzen.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job &&
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &grenzen, sizeof grenzen))
        AssignProcessToJobObject(job, pi.hProcess);
    if (!prozessDatei.empty()) {
        // Written whole before the program runs: a reader sees all or nothing.
        std::wstring teil = prozessDatei + L".teil";
        HANDLE d = CreateFileW(teil.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        std::string nummer = std::to_string(pi.dwProcessId);
        DWORD n = 0;
        bool gut = d != INVALID_HANDLE_VALUE &&
                   WriteFile(d, nummer.data(), static_cast<DWORD>(nummer.size()), &n, nullptr);
        if (d != INVALID_HANDLE_VALUE) CloseHandle(d);
        if (!gut || !MoveFileExW(teil.c_str(), prozessDatei.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            TerminateProcess(pi.hProcess, 125);
            return 125;
        }
    }
    ResumeThread(pi.hThread);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    return static_cast<int>(code);
}
