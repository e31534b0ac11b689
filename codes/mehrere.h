#pragma once
// Issuing one access code on several devices: the code's one-time public key
// is registered on each device through its device page; only the public key
// and the expiry leave this PC, the code itself only in the reply to the page.

#include <string>
#include <vector>

#include "launcher/antwort.h"
#include "launcher/felder.h"
#include "launcher/starter.h"

namespace kvl {

/// At most this many devices per code.
inline constexpr std::size_t freigabeGeraeteHoechstens = 8;
/// A code is valid for this many seconds after it was issued.
inline constexpr long long freigabeGiltSek = 7 * 86400;

/// Command freigabe-mehrere ("ips": addresses, one per line). Takes sshMu
/// for the whole run; writes exactly one reply.
void freigabeMehrere(Starter& s, Antwort& a, const Felder& f);

/// The addresses of "ips": lines trimmed, empty ones skipped, duplicates
/// dropped, the first `freigabeGeraeteHoechstens` kept. False when any
/// non-empty line fails ipOk, also one after the limit.
bool freigabeAdressen(const std::string& ips, std::vector<std::string>& adressen);

}  // namespace kvl
