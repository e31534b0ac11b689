#pragma once
// What every Windows file of the launcher needs: UTF-8 text to and from the
// UTF-16 of the Windows API, and a handle that closes itself. Only
// `_win32.cpp` files include this.

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kvl {

/// The UTF-16 form of `t`; nothing when `t` holds a NUL or invalid UTF-8
/// (Windows would cut the text at the NUL or guess at the bytes).
inline std::optional<std::wstring> breit(std::string_view t) {
    if (t.find('\0') != std::string_view::npos) return std::nullopt;
    if (t.empty()) return std::wstring();
    int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, t.data(),
                                  static_cast<int>(t.size()), nullptr, 0);
    if (n <= 0) return std::nullopt;
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, t.data(), static_cast<int>(t.size()),
                          w.data(), n);
    return w;
}

/// `t` in UTF-16; a text that cannot be converted gives the empty text.
inline std::wstring breitOderLeer(std::string_view t) { return breit(t).value_or(std::wstring()); }

/// The UTF-8 form of `w` (unpaired surrogates become U+FFFD).
inline std::string schmal(std::wstring_view w) {
    if (w.empty()) return {};
    int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                  nullptr, nullptr);
    if (n <= 0) return {};
    std::string t(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), t.data(), n, nullptr,
                          nullptr);
    return t;
}

/// The system's text for error `code` (GetLastError), in UTF-8, without the
/// trailing line break.
inline std::string systemFehler(DWORD code) {
    wchar_t* puffer = nullptr;
    DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&puffer), 0, nullptr);
    std::string t = n && puffer ? schmal(std::wstring_view(puffer, n)) : std::string();
    if (puffer) ::LocalFree(puffer);
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r' || t.back() == ' ')) t.pop_back();
    return t.empty() ? "Fehler " + std::to_string(code) : t;
}

/// The long path of this executable; empty on failure.
inline std::wstring modulPfad() {
    std::wstring pfad(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = ::GetModuleFileNameW(nullptr, pfad.data(), static_cast<DWORD>(pfad.size()));
        if (n == 0) return {};
        if (n < pfad.size()) return pfad.substr(0, n);
        pfad.resize(pfad.size() * 2);
    }
}

/// A kernel handle that is closed with its owner. Empty: null or
/// INVALID_HANDLE_VALUE.
class Griff {
  public:
    Griff() = default;
    explicit Griff(HANDLE h) : h_(h) {}
    ~Griff() { schliessen(); }
    Griff(Griff&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
    Griff& operator=(Griff&& o) noexcept {
        if (this != &o) {
            schliessen();
            h_ = std::exchange(o.h_, nullptr);
        }
        return *this;
    }
    Griff(const Griff&) = delete;
    Griff& operator=(const Griff&) = delete;

    HANDLE get() const { return h_; }
    bool offen() const { return h_ && h_ != INVALID_HANDLE_VALUE; }
    HANDLE loslassen() { return std::exchange(h_, nullptr); }
    void schliessen() {
        if (offen()) ::CloseHandle(h_);
        h_ = nullptr;
    }

  private:
    HANDLE h_ = nullptr;
};

}  // namespace kvl
