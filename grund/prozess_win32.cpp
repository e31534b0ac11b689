/*
 * Starts Windows children: prozessStarten quotes the arguments with befehlszeile, builds a UTF-16
 * environment block, makes only the given standard handles inheritable, creates the process
 * suspended, puts it into a kill-on-close job and then resumes it. toeten stops the job and the
 * process; nulGeraet gives a NUL handle for a stream that has no pipe.
 */
#include "grund/prozess_win32.h"

#include <memory>

namespace kvl {

// The extra TerminateProcess also reaches a child whose job setup failed and whose job handle was
// closed.
void Kindprozess::toeten(UINT code) const {
    if (job.offen()) ::TerminateJobObject(job.get(), code);
    if (prozess.offen()) ::TerminateProcess(prozess.get(), code);
}

std::wstring befehlszeile(const std::vector<std::wstring>& argumente) {
    // The rules of CommandLineToArgvW and the C runtime: backslashes are
    // literal unless they precede a quote; inside quotes a quote is written
    // as \" and the backslashes before it are doubled.
    std::wstring zeile;
    for (const std::wstring& arg : argumente) {
        if (!zeile.empty()) zeile += L' ';
        // Arguments without white space or quotes go in as they are; an empty one is quoted as ""
        // so that it is not lost.
        if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
            zeile += arg;
            continue;
        }
        zeile += L'"';
        std::size_t striche = 0;
        for (wchar_t c : arg) {
            if (c == L'\\') {
                ++striche;
                continue;
            }
            // Backslashes before a quote are doubled, plus one more to escape the quote: a\"b
            // becomes a\\\"b.
            if (c == L'"')
                zeile.append(2 * striche + 1, L'\\');
            else
                zeile.append(striche, L'\\');
            striche = 0;
            zeile += c;
        }
        zeile.append(2 * striche, L'\\');
        zeile += L'"';
    }
    return zeile;
}

Griff nulGeraet(bool schreiben) {
    return Griff(::CreateFileW(L"NUL", schreiben ? GENERIC_WRITE : GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                               nullptr));
}

std::optional<Kindprozess> prozessStarten(const Startauftrag& a, std::string& fehler) {
    auto programm = breit(a.programm);
    // The path is also argv[0]; if it does not convert, argument errors are still reported first.
    std::vector<std::wstring> teile{programm.value_or(L"")};
    for (const std::string& t : a.argumente) {
        auto w = breit(t);
        if (!w) {
            fehler = a.programm + ": Argument ist kein gültiger Text";
            return std::nullopt;
        }
        teile.push_back(*w);
    }
    if (!programm) {
        fehler = a.programm + ": Pfad ist kein gültiger Text";
        return std::nullopt;
    }
    std::wstring zeile = befehlszeile(teile);

    // Each converted, non-empty entry ends in a NUL, and one more NUL closes the block; an empty
    // umgebung passes nullptr, so the child gets the launcher's own environment.
    std::wstring block;
    for (const std::string& e : a.umgebung) {
        if (auto w = breit(e); w && !w->empty()) block += *w + L'\0';
    }
    block += L'\0';

    // Only these three handles reach the child; the launcher's sockets and
    // files stay with the launcher.
    HANDLE erben[3] = {a.ein, a.aus, a.err};
    int anzahl = 0;
    for (HANDLE h : erben) {
        if (!h) continue;
        ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        // A handle given for two streams is entered only once; the distinct handles are packed to
        // the front of erben.
        bool doppelt = false;
        for (int i = 0; i < anzahl; ++i) doppelt = doppelt || erben[i] == h;
        if (!doppelt) erben[anzahl++] = h;
    }
    // The first call only reports the size the list needs.
    SIZE_T groesse = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &groesse);
    auto liste = std::make_unique<char[]>(groesse);
    auto* attr = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(liste.get());
    bool mitListe = ::InitializeProcThreadAttributeList(attr, 1, 0, &groesse) &&
                    ::UpdateProcThreadAttribute(attr, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, erben,
                                                anzahl * sizeof(HANDLE), nullptr, nullptr);

    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = a.ein;
    si.StartupInfo.hStdOutput = a.aus;
    si.StartupInfo.hStdError = a.err;
    si.lpAttributeList = mitListe ? attr : nullptr;
    // CREATE_SUSPENDED keeps the child from running, or from starting other processes, before it
    // is in the job.
    DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED |
                  (mitListe ? EXTENDED_STARTUPINFO_PRESENT : 0) |
                  (a.fenster ? 0 : CREATE_NO_WINDOW);
    PROCESS_INFORMATION pi{};
    BOOL gut = ::CreateProcessW(programm->c_str(), zeile.data(), nullptr, nullptr, TRUE, flags,
                                a.umgebung.empty() ? nullptr : block.data(), nullptr,
                                &si.StartupInfo, &pi);
    // This is read before the clean-up calls below can change the last error.
    DWORD startFehler = ::GetLastError();
    if (mitListe) ::DeleteProcThreadAttributeList(attr);
    // Inheritance is switched off again, so children started later cannot take these handles
    // along.
    for (HANDLE h : {a.ein, a.aus, a.err})
        if (h) ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
    if (!gut) {
        fehler = a.programm + ": " + systemFehler(startFehler);
        return std::nullopt;
    }
    Kindprozess k{Griff(pi.hProcess), Griff(::CreateJobObjectW(nullptr, nullptr))};
    Griff faden(pi.hThread);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION grenzen{};
    // Closing the last job handle then ends every process in the job.
    grenzen.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!k.job.offen() ||
        !::SetInformationJobObject(k.job.get(), JobObjectExtendedLimitInformation, &grenzen,
                                   sizeof grenzen) ||
        !::AssignProcessToJobObject(k.job.get(), k.prozess.get())) {
        // Without the job only the child itself can be killed; it still runs.
        k.job.schliessen();
    }
    ::ResumeThread(faden.get());
    return k;
}

}  // namespace kvl
