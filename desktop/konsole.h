#pragma once
// The console window and the one line writer every part prints through.

#include <functional>
#include <string>
#include <string_view>

namespace kvl {

/// Where console lines go: a console, or nowhere.
using Senke = std::function<void(std::string_view)>;

/// Stores the window title; returns the console's sink when the process
/// already has a console, else a discarding sink.
Senke fensterVorbereiten(const std::string& titel);
/// Makes sure the console exists and returns a sink on it. Idempotent.
Senke konsoleOeffnen();
/// Sends lines to the console and brings its window to the front.
void fensterZeigen();
/// Replaces the output sink of `zeile`.
void ausSetzen(Senke senke);
/// Whether the process has a console window now.
bool hatKonsole();

/// Writes `text` and a line feed as one atomic line.
void zeile(std::string_view text);
/// Console form of outside text: umlauts spelt out, dashes and quotes made
/// ASCII, every other non-printable or non-ASCII code point "?".
std::string ascii(std::string_view text);

/// Shows a modal error box (stderr on POSIX).
void meldungZeigen(const std::string& text);
/// Gives the user a chance to read an error before the process ends.
void pauseBeiFehler(const std::string& text);
/// Fatal start-up error: prints, pauses, exits with code 1.
[[noreturn]] void raus(const std::string& text);

}  // namespace kvl
