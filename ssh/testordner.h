#pragma once
// Tests only: a private folder for one test, with small scripts that stand in
// for ssh and ssh-keygen where the real tool cannot show the case.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kvl::test {

class Testordner {
  public:
    Testordner() {
        std::string muster = (std::filesystem::temp_directory_path() / "kvl-test-XXXXXX").string();
        if (::mkdtemp(muster.data())) pfad_ = muster;
    }
    ~Testordner() {
        std::error_code ec;
        if (!pfad_.empty()) std::filesystem::remove_all(pfad_, ec);
    }
    Testordner(const Testordner&) = delete;
    Testordner& operator=(const Testordner&) = delete;

    const std::string& pfad() const { return pfad_; }
    std::string operator/(const std::string& name) const { return pfad_ + "/" + name; }

    /// Writes `inhalt` to `name` in this folder; returns the full path.
    std::string datei(const std::string& name, const std::string& inhalt,
                      unsigned modus = 0644) const {
        std::string p = *this / name;
        std::ofstream(p, std::ios::binary | std::ios::trunc) << inhalt;
        ::chmod(p.c_str(), modus);
        return p;
    }
    /// An executable /bin/sh script with body `rumpf`.
    std::string skript(const std::string& name, const std::string& rumpf) const {
        return datei(name, "#!/bin/sh\n" + rumpf + "\n", 0755);
    }
    /// The whole content of `pfad`; empty when unreadable.
    static std::string lesen(const std::string& pfad) {
        std::ifstream ein(pfad, std::ios::binary);
        std::ostringstream s;
        s << ein.rdbuf();
        return s.str();
    }

  private:
    std::string pfad_;
};

}  // namespace kvl::test
