#pragma once
// A fresh folder for one test, removed with everything in it afterwards.

#include <filesystem>
#include <string>

#include "launcher/umgebung.h"

namespace kvl {

class TestOrdner {
  public:
    TestOrdner() : pfad_(std::filesystem::temp_directory_path() / ("kvl-test-" + zufallHex(8))) {
        std::filesystem::create_directories(pfad_);
    }
    ~TestOrdner() {
        std::error_code ec;
        std::filesystem::remove_all(pfad_, ec);
    }
    TestOrdner(const TestOrdner&) = delete;
    TestOrdner& operator=(const TestOrdner&) = delete;

    std::string pfad() const { return pfad_.string(); }
    std::string operator/(const std::string& name) const { return (pfad_ / name).string(); }

  private:
    std::filesystem::path pfad_;
};

}  // namespace kvl
