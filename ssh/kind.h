#pragma once
// The platform half of `lauf`: start one child, feed it, collect its output,
// enforce the time-out. Only lauf.cpp and the platform files include this.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "ssh/lauf.h"

namespace kvl {

struct KindAuftrag {
    std::string programm;                ///< full path
    std::vector<std::string> argumente;  ///< without the program name
    Umgebung umgebung;                   ///< the child's whole environment
    std::optional<std::string> eingabe;  ///< stdin block; none: empty stdin
    bool konsole = false;                ///< shares the launcher's terminal instead of having none
    std::chrono::milliseconds frist{0};
};

/// Runs the child to its end or time-out; fills `code` and `ausgabe`.
LaufErgebnis kindLaufen(const KindAuftrag& auftrag);

}  // namespace kvl
