#pragma once
// The regular expressions of the launcher, compiled once and shared
// read-only by all tasks (RE2 objects are thread-safe for matching).

#include <re2/re2.h>

#include <string>

#include "grund/grenzen.h"

namespace kvl {

struct Muster {
    RE2 freigabeDatei{"^korvalo_freigabe_[0-9A-Za-z]{1,64}$"};
    RE2 freigabeAntwort{"^(OK|FEHLER)\\|"};
    RE2 seitenAdresse{"^(https?://[A-Za-z0-9.:\\[\\]-]{1,260})/?#([0-9a-f]{16,64})$"};
    RE2 schluesselDateiAbgelehnt{
        "(?i)UNPROTECTED PRIVATE KEY FILE|bad permissions|invalid format|Load key .*: "};
    RE2 seiteIpv4{"^https?://(\\d{1,3}(?:\\.\\d{1,3}){3}:\\d{1,5})/?#"};
    RE2 ssid{"(?m)^\\s*SSID\\s*:\\s*(.+?)\\s*$"};
    RE2 ipOk{"^[A-Za-z0-9][A-Za-z0-9._:-]{0,252}$"};
    RE2 schluesselZeile{"^(ssh-ed25519|ecdsa-sha2-nistp\\d+|ssh-rsa) [A-Za-z0-9+/]+=* ?[ -~]*$"};
    RE2 merkenUrl{"^https?://[A-Za-z0-9.:\\[\\]-]{1,260}/?#[0-9a-f]{16,64}$"};
    RE2 apiPfad{"^/api/([a-z-]+)$"};
    RE2 seitenPort{"^[1-9][0-9]{3,4}$"};
    RE2 sshZeit{"^[1-9][0-9]{0,3}$"};
    RE2 webPort{"^[0-9]{1,5}$"};
    // byte by byte, so that stray bytes of broken UTF-8 go as well
    RE2 kommentarFremd{"[^A-Za-z0-9._@-]", RE2::Latin1};
    RE2 sshName{"(?i)Could not resolve hostname"};
    RE2 sshAbgelehnt{"(?i)port \\d+: Connection refused"};
    RE2 sshGetrennt{
        "(?i)kex_exchange_identification|Connection (closed|reset) by|Connection reset"};
    RE2 sshStill{
        "(?i)port \\d+: (Connection timed out|Operation timed out|No route to host|Network is "
        "unreachable|Network is down|Host is down)"};
    RE2 sshVerweigert{"(?i)Permission denied(?: \\(([^)]*)\\))?"};
    RE2 sshHostGeaendert{"(?i)IDENTIFICATION HAS CHANGED|Host key verification failed"};
    RE2 sshPasswortArt{"(?i)password|keyboard-interactive"};
    // answer lines of the device, byte by byte: a line with a byte that is
    // not UTF-8 (a Latin-1 file name) still counts
    RE2 antwortUrl{"^URL=(\\S+)$", RE2::Latin1};
    RE2 antwortInfo{"^INFO=(.*)$", RE2::Latin1};
    RE2 antwortFehler{"^FEHLER=(.*)$", RE2::Latin1};
    RE2 antwortSchluessel{"^SCHLUESSEL=(ok|fehler)$", RE2::Latin1};
    RE2 einOk{"^[A-Za-z0-9+/=]*$"};
    RE2 archivOrdner{"^[a-z0-9-]{1,32}$"};
    RE2 archivDatei{"^(?:" + std::string(sicherungDateiMuster) + ")$"};  // shared with the device
};

/// The shared, compiled patterns.
const Muster& muster();

}  // namespace kvl
