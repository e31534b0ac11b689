#pragma once
// The customer archive: copies of device backups on the PC, one folder per
// device, streamed in by upload and listed, marked and deleted by the page.

#include <string>

#include "grund/meldung.h"
#include "launcher/anfrage.h"
#include "launcher/antwort.h"
#include "launcher/felder.h"
#include "launcher/starter.h"

namespace kvl {

/// The archive root: KVL_ARCHIV, else "Korvalo Kundenarchiv" in Documents.
std::string archivOrdner(const Starter& s);

/// The failure sentences of the customer archive.
Meldungen archivMeldungen();

/// POST archiv-ablegen: streams one backup into the archive.
void archivAblegen(Starter& s, Anfrage& q, Antwort& a);
/// Commands archiv, archiv-wichtig, archiv-weg.
void archiv(Starter& s, Antwort& a, const Felder& f);
void archivWichtig(Starter& s, Antwort& a, const Felder& f);
void archivWeg(Starter& s, Antwort& a, const Felder& f);

}  // namespace kvl
