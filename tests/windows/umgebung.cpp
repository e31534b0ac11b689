// Test tool: runs a Windows program with some environment variables set.
// Wine fills TEMP, TMP and USERPROFILE from its prefix whatever the caller
// passes; the launcher tests give every launcher its own folders through
// this tool instead. The program's output and exit code pass through.
//
//   umgebung.exe NAME=WERT... -- PROGRAMM.exe

#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
    int i = 1;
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
    if (!CreateProcessW(argv[i + 1], zeile.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                        &pi))
        return 127;
    // The program ends with this tool, however the tool ends: a test that
    // kills a hanging launcher kills this tool.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION grenzen{};
    grenzen.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job &&
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &grenzen, sizeof grenzen))
        AssignProcessToJobObject(job, pi.hProcess);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    return static_cast<int>(code);
}
