#pragma once
// The command adapters of the subsystems: each reads its request fields,
// takes the locks it needs, calls ssh/ or codes/ and turns the result record
// into exactly one reply.

#include "launcher/antwort.h"
#include "launcher/felder.h"
#include "launcher/starter.h"

namespace kvl {

/// Command verbinden ("ip" passed ipOk); takes sshMu, so a second connect
/// waits for the first.
void verbindenBefehl(Starter& s, Antwort& a, const Felder& f);
/// Command schluessel: forgets the stored host key and the remembered
/// password of "ip" (passed ipOk).
void hostschluesselBefehl(Starter& s, Antwort& a, const Felder& f);
/// Command eigener-schluessel: the PC's public key, check characters, name.
void eigenerSchluessel(Starter& s, Antwort& a, const Felder& f);

/// Command pruefzeichen: check characters of each non-blank line of
/// "schluessel", at most 50, in input order.
void pruefzeichenBefehl(Starter& s, Antwort& a, const Felder& f);
/// Command freigabe-einloesen ("ip" passed ipOk, "code" as typed). Takes
/// sshMu once the code is well-formed.
void freigabeEinloesenBefehl(Starter& s, Antwort& a, const Felder& f);
/// Command freigabe-mehrere ("ips": addresses, one per line). Takes sshMu
/// for the whole run.
void freigabeMehrereBefehl(Starter& s, Antwort& a, const Felder& f);

/// Failure reply of the access-code commands: 200 with "ok" false, "art",
/// "meldung", "fehler" (the same sentence) and the members of `extra`.
void frFehler(Antwort& a, const std::string& art, const std::string& meldung,
              const Objekt& extra = {});

}  // namespace kvl
