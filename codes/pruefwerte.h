#pragma once

#include <string>

namespace kvl {

/// Test-vector mode: computes the vectors of folder `ordner`; the exit code.
int pruefwerte(const std::string& ordner);

}  // namespace kvl
