// The reader of the device's answer lines in the ssh output of an install.

#include <cstdint>
#include <cstdlib>

#include "ssh/installation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
    std::string_view ausgabe(reinterpret_cast<const char*>(daten), groesse);
    kvl::Antwortzeilen z = kvl::antwortzeilenLesen(ausgabe);
    for (const std::string* t : {&z.url, &z.fehler, &z.schluessel})
        if (t->find('\n') != std::string::npos) std::abort();  // one line each
    for (const auto& info : z.infos)
        if (info.find('\n') != std::string::npos) std::abort();
    if (!z.schluessel.empty() && z.schluessel != "ok" && z.schluessel != "fehler") std::abort();
    return 0;
}
