#include "launcher/archiv.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "grund/datei.h"
#include "grund/meldung.h"
#include "grund/muster.h"
#include "grund/system.h"
#include "grund/umgebung.h"
#include "launcher/archiv_ablage.h"

namespace kvl {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t groessteSicherung = 1073741824;  // 1 GiB
// Pieces larger than this are slower to write into the page cache on some
// kernels (large folios): measured 3-8 times slower per byte at 512 KiB and
// 1 MiB than at 256 KiB on an ext4 of a 6.x kernel.
constexpr std::size_t kopierPuffer = 256 * 1024;
const char* const teilEndung = ".teil-";
const char* const wichtigEndung = ".wichtig";

// The archive's failure sentences.
// clang-format off
constexpr Meldung mName{"", "ungültiger Name"};
constexpr Meldung mZuGross{"", "Sicherung fehlt oder ist zu groß"};
constexpr Meldung mKeineSicherung{"", "keine Sicherung (.tgz)"};
constexpr Meldung mOrdner{"", "Ordner des Kundenarchivs nicht anlegbar"};
constexpr Meldung mNichtBeschreibbar{"", "Kundenarchiv nicht beschreibbar"};
constexpr Meldung mUnvollstaendig{"", "Sicherung nicht vollständig abgelegt (Platz auf dem PC?)"};
constexpr Meldung mNichtAbgelegt{"", "Sicherung nicht abgelegt"};
constexpr Meldung mNichtImArchiv{"", "nicht im Kundenarchiv"};
constexpr Meldung mNichtGespeichert{"", "nicht gespeichert"};
constexpr Meldung mNichtEntfernt{"", "nicht entfernt"};
// clang-format on
constexpr Meldung tabelle[] = {
    mName,           mZuGross,       mKeineSicherung, mOrdner,           mNichtBeschreibbar,
    mUnvollstaendig, mNichtAbgelegt, mNichtImArchiv,  mNichtGespeichert, mNichtEntfernt};

bool ordnerNameOk(const std::string& g) { return RE2::FullMatch(g, muster().archivOrdner); }
bool dateiNameOk(const std::string& n) { return RE2::FullMatch(n, muster().archivDatei); }

std::string unter(const std::string& ordner, const std::string& name) {
    return (fs::path(ordner) / name).string();
}

// Reads exactly `n` body bytes; false when the body ends or breaks first.
bool genauLesen(Anfrage& q, char* ziel, std::size_t n) {
    while (n > 0) {
        std::size_t gelesen = q.lesen(ziel, n);
        if (gelesen == 0) return false;
        ziel += gelesen;
        n -= gelesen;
    }
    return true;
}

// Deletes the partial files that interrupted uploads of `datei` left behind.
void resteEntfernen(const std::string& ordner, const std::string& datei) {
    const std::string anfang = datei + teilEndung;
    std::error_code ec;
    for (fs::directory_iterator it(ordner, ec), ende; !ec && it != ende; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(anfang, 0) == 0) fs::remove(it->path(), ec);
        ec.clear();
    }
}

// Copies the rest of the body (`rest` bytes as declared) into `teil`. After
// a failed write the body is still read to its end and dropped, so that the
// page is done sending when the failure reply comes and can read it.
// Returns true when every byte arrived and was written.
bool koerperKopieren(Anfrage& q, TeilDatei& teil, std::uint64_t rest) {
    std::vector<char> puffer(kopierPuffer);
    bool geschrieben = true;
    while (rest > 0) {
        std::size_t n = q.lesen(
            puffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(rest, puffer.size())));
        if (n == 0) break;
        rest -= n;
        if (geschrieben) geschrieben = teil.schreiben(puffer.data(), n);
    }
    return geschrieben && rest == 0;
}

// The backup named by fields "g" (device folder) and "n" (file) of a
// command; false when either name breaks the archive's name rules.
bool sicherungsPfad(const Starter& s, const Felder& f, std::string& pfad) {
    const std::string geraet = feld(f, "g");
    const std::string datei = feld(f, "n");
    if (!ordnerNameOk(geraet) || !dateiNameOk(datei)) return false;
    pfad = unter(unter(archivOrdner(s), geraet), datei);
    return true;
}

// Backups in the device folder `ordner` and those of them marked important,
// both sorted; nothing when the folder cannot be read to its end.
void archivListe(const std::string& ordner, std::vector<std::string>& dateien,
                 std::vector<std::string>& wichtig) {
    std::vector<std::string> namen;
    try {
        std::error_code ec;
        fs::directory_iterator it(ordner, ec), ende;
        for (; !ec && it != ende; it.increment(ec)) {
            std::string name = it->path().filename().string();
            std::error_code artFehler;
            if (it->symlink_status(artFehler).type() == fs::file_type::regular && !artFehler &&
                dateiNameOk(name))
                dateien.push_back(name);
            namen.push_back(std::move(name));
        }
        if (ec) {
            dateien.clear();
            return;
        }
    } catch (const std::exception&) {  // a name the platform cannot convert
        dateien.clear();
        return;
    }
    std::sort(dateien.begin(), dateien.end());
    const std::string endung = wichtigEndung;
    for (const std::string& name : namen) {
        if (name.size() <= endung.size() ||
            name.compare(name.size() - endung.size(), endung.size(), endung) != 0)
            continue;
        std::string sicherung = name.substr(0, name.size() - endung.size());
        if (std::binary_search(dateien.begin(), dateien.end(), sicherung))
            wichtig.push_back(std::move(sicherung));
    }
    std::sort(wichtig.begin(), wichtig.end());
}

}  // namespace

Meldungen archivMeldungen() { return tabelle; }

std::string archivOrdner(const Starter& s) {
    std::string eigener = umgebungLesen("KVL_ARCHIV");
    if (!eigener.empty()) return eigener;
    return unter(dokumenteOrdner(s.heim), "Korvalo Kundenarchiv");
}

void archivAblegen(Starter& s, Anfrage& q, Antwort& a) {
    const std::string geraet = q.kopf("X-Geraet");
    const std::string datei = q.kopf("X-Datei");
    if (!ordnerNameOk(geraet) || !dateiNameOk(datei)) return jsonFehler(a, 400, mName.text);
    const auto laenge = q.laenge();
    if (!laenge || *laenge < 2 || *laenge > groessteSicherung)
        return jsonFehler(a, 413, mZuGross.text);
    char gzip[2];
    if (!genauLesen(q, gzip, 2) || gzip[0] != '\x1f' || gzip[1] != '\x8b')
        return jsonFehler(a, 400, mKeineSicherung.text);

    const std::string ordner = unter(archivOrdner(s), geraet);
    if (!ordnerAnlegen(ordner, 0755)) return jsonFehler(a, 500, mOrdner.text);
    resteEntfernen(ordner, datei);
    TeilDatei teil;  // deleted again on every path that does not end in the rename
    if (!teil.anlegen(unter(ordner, datei + teilEndung + zufallHex(8))))
        return jsonFehler(a, 500, mNichtBeschreibbar.text);
    bool gut = teil.schreiben(gzip, 2);
    gut = koerperKopieren(q, teil, *laenge - 2) && gut;
    // The bytes reach the disk before the name does: a crash leaves the older
    // copy or the new one under the final name, never a torn file.
    gut = gut && teil.abschliessen();
    if (!gut) return jsonFehler(a, 500, mUnvollstaendig.text);
    if (!teil.umbenennen(unter(ordner, datei))) return jsonFehler(a, 500, mNichtAbgelegt.text);
    jsonOk(a, {{"ok", true}, {"datei", datei}});
}

void archiv(Starter& s, Antwort& a, const Felder& f) {
    const std::string geraet = feld(f, "g");
    if (!geraet.empty() && !ordnerNameOk(geraet)) return jsonFehler(a, 400, mName.text);
    const std::string ordner = archivOrdner(s);
    std::vector<std::string> dateien, wichtig;
    if (!geraet.empty()) archivListe(unter(ordner, geraet), dateien, wichtig);
    jsonOk(a, {{"ok", true},
               {"ordner", ordner},
               {"dateien", std::move(dateien)},
               {"wichtig", std::move(wichtig)}});
}

void archivWichtig(Starter& s, Antwort& a, const Felder& f) {
    std::string pfad;
    if (!sicherungsPfad(s, f, pfad)) return jsonFehler(a, 400, mName.text);
    std::error_code ec;
    if (feld(f, "an") == "1") {
        if (!fs::exists(fs::status(pfad, ec))) return jsonFehler(a, 404, mNichtImArchiv.text);
        if (!leereDateiSchreiben(pfad + wichtigEndung))
            return jsonFehler(a, 500, mNichtGespeichert.text);
    } else {
        fs::remove(pfad + wichtigEndung, ec);
    }
    jsonOk(a, {{"ok", true}});
}

void archivWeg(Starter& s, Antwort& a, const Felder& f) {
    std::string pfad;
    if (!sicherungsPfad(s, f, pfad)) return jsonFehler(a, 400, mName.text);
    std::error_code ec;
    fs::remove(pfad + wichtigEndung, ec);
    ec.clear();
    // remove() reports a missing file as false without an error.
    fs::remove(pfad, ec);
    if (ec) return jsonFehler(a, 500, mNichtEntfernt.text);
    jsonOk(a, {{"ok", true}});
}

}  // namespace kvl
