/*
 * Sends every console line through one replaceable sink under a mutex, turns outside text into
 * printable ASCII, and on a fatal error prints, pauses and exits with code 1.
 */
#include "desktop/konsole.h"

#include <cstdlib>
#include <mutex>
#include <utility>

#include "grund/utf8.h"

namespace kvl {

namespace {

std::mutex zeilenMu;
Senke senke = [](std::string_view t) {
    std::fwrite(t.data(), 1, t.size(), stdout), std::fflush(stdout);
};

struct Ersatz {
    char32_t zeichen;
    const char* text;
};
constexpr Ersatz umschrift[] = {
    {0x00E4, "ae"}, {0x00F6, "oe"}, {0x00FC, "ue"}, {0x00C4, "Ae"}, {0x00D6, "Oe"}, {0x00DC, "Ue"},
    {0x00DF, "ss"}, {0x2013, "-"},  {0x2192, "-"},  {0x201E, "\""}, {0x201C, "\""},
};

}  // namespace

void ausSetzen(Senke neu) {
    std::lock_guard<std::mutex> l(zeilenMu);
    senke = std::move(neu);
}

void zeile(std::string_view text) {
    // The line feed is joined before the lock is taken, so each line reaches the sink in one call.
    std::string z(text);
    z += '\n';
    std::lock_guard<std::mutex> l(zeilenMu);
    if (senke) senke(z);
}

std::string ascii(std::string_view text) {
    std::string aus;
    utf8Zerlegen(text, [&](char32_t c, std::string_view) {
        for (const Ersatz& e : umschrift)
            if (e.zeichen == c) return void(aus += e.text);
        // Unlisted code points outside 0x20..0x7E become "?"; a tab (0x09) and DEL (0x7F) do too.
        aus += (c >= 0x20 && c <= 0x7E) ? static_cast<char>(c) : '?';
    });
    return aus;
}

void raus(const std::string& text) {
    zeile(" " + ascii(text));
    pauseBeiFehler(text);
    std::exit(1);
}

}  // namespace kvl
