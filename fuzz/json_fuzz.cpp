// The flat JSON reader of request bodies.

#include <cstdint>
#include <cstdlib>

#include "launcher/felder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
    std::string_view koerper(reinterpret_cast<const char*>(daten), groesse);
    kvl::Felder f = kvl::jsonFlach(koerper);
    std::vector<std::string> ips;
    bool ok = kvl::jsonListe(koerper, "ips", ips);
    if (!ok && !ips.empty()) std::abort();  // a refused list is empty
    if (f.size() > groesse) std::abort();
    return 0;
}
