#pragma once
// Admission and routing of every request to the loopback port.

#include "launcher/anfrage.h"
#include "launcher/antwort.h"
#include "launcher/starter.h"

namespace kvl {

/// The server's single handler: host, page, API path, token, origin, upload,
/// method, body; then the dispatcher. Always fills `a` with exactly one reply.
void serveHttp(Starter& s, Anfrage& q, Antwort& a);

/// Constant-time comparison, so the token check cannot be timed.
bool gleichKonstant(std::string_view a, std::string_view b);

}  // namespace kvl
