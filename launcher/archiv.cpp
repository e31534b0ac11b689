#include "launcher/archiv.h"

#include "launcher/bediene.h"

namespace kvl {

std::string archivOrdner(const Starter& s) {
    return dokumenteOrdner(s.heim) + "/Korvalo Kundenarchiv";
}
std::string dokumenteOrdner(const std::string& heim) { return heim + "/Documents"; }
void archivListe(const Starter&, const std::string&, std::vector<std::string>&,
                 std::vector<std::string>&) {}
void archivAblegen(Starter&, Anfrage&, Antwort& a) { nochNichtDa(a); }
void archiv(Starter&, Antwort& a, const Felder&) { nochNichtDa(a); }
void archivWichtig(Starter&, Antwort& a, const Felder&) { nochNichtDa(a); }
void archivWeg(Starter&, Antwort& a, const Felder&) { nochNichtDa(a); }

}  // namespace kvl
