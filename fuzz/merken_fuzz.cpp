// The readers of the remembered-devices file and the page's settings file.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "grund/muster.h"
#include "launcher/bediene.h"
#include "launcher/merken.h"
#include "net/adressen.h"

namespace {

// One Starter with a per-process home under /dev/shm when present, else /tmp, so parallel fuzzing
// processes share no files; atexit deletes the folder.
kvl::Starter& starter() {
    static kvl::Starter* s = [] {
        auto* s = new kvl::Starter;
        std::string ort = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
        std::string heim = ort + "/kvl-fuzz-" + std::to_string(::getpid());
        std::filesystem::create_directories(heim + "/.ssh");
        s->heimSetzen(heim);
        std::atexit([] { std::filesystem::remove_all(starter().heim); });
        return s;
    }();
    return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
    static bool bereit = (kvl::muster(), starter(), true);
    (void)bereit;
    kvl::Starter& s = starter();
    // The same input bytes are written over both files before each is read back.
    for (const std::string* datei : {&s.letzteD, &s.einD}) {
        std::ofstream aus(*datei, std::ios::binary | std::ios::trunc);
        aus.write(reinterpret_cast<const char*>(daten), static_cast<std::streamsize>(groesse));
    }
    auto liste = kvl::letzteLesen(s);
    // At most 8 remembered addresses may come back, each accepted by ipOk; a non-empty setting
    // must pass einOk.
    if (liste.size() > 8) std::abort();
    for (const auto& a : liste)
        if (!kvl::ipOk(a)) std::abort();
    std::string wert = kvl::einLesen(s);
    if (!wert.empty() && !kvl::einOk(wert)) std::abort();
    return 0;
}
