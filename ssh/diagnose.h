#pragma once
// Reachability of a device that ssh could not reach: the failure texts of
// ssh combined with one probe of the device's own web port.

#include <chrono>
#include <string>
#include <string_view>

#include "grund/einstellungen.h"
#include "grund/meldung.h"

namespace kvl {

/// One TCP connect: "offen" (connected), "abgelehnt" (actively refused) or
/// "still" (no answer within `frist`, or any other failure). A host name is
/// looked up within the same `frist`, however slow the name server.
std::string tcpProbe(const std::string& adresse, int port, std::chrono::milliseconds frist);

/// The failure kinds of the diagnosis and their sentences.
Meldungen diagnoseMeldungen();

/// A failure kind and its German sentence; both empty when the output of
/// ssh gives no hint.
struct Diagnose {
    std::string art;
    std::string meldung;
};

/// Classifies a failed ssh run from its output and exit status (124: the
/// run timed out); may probe the device's web port (`s.web`) for 3 s.
Diagnose einordnen(const Einstellungen& s, const std::string& adresse, const std::string& ausgabe,
                   int code);

/// The failure when nothing else explains it: kind "fehler" and "Keine
/// Verbindung zu " `adresse` ": " with the last line of the ssh output that
/// has text (trimmed), or "ssh beendet (" `code` ")" when there is none.
Diagnose keineVerbindung(const std::string& adresse, std::string_view ausgabe, int code);

}  // namespace kvl
