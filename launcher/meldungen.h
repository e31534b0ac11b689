#pragma once
// The launcher's sentences as data: every table of connecting, diagnosis,
// access codes, archive and relay, printed for the page's catalogue check and
// the browser tests.

namespace kvl {

/// Test mode (KVL_MELDUNGEN set): prints one JSON object per sentence and line,
/// {"art": failure kind, "quelle": table, "text": the sentence with example
/// values, "vorlage": the sentence with "{}" where a value goes}, on stdout;
/// returns the exit code.
int meldungenAusgeben();

}  // namespace kvl
