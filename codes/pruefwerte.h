#pragma once
// Test vectors: the launcher computes codes, seeds, one-time keys and check
// characters for a file of input lines, so that a harness can compare them
// with what the device program computes for the same inputs.

#include <string>

namespace kvl {

/// Reads "ein.txt" in `ordner`, writes "aus.txt" (one line per handled input
/// line) and a key file "schluessel-" + line number for every derived key,
/// all with mode 0600. Returns the exit code: 2 when "ein.txt" cannot be
/// read (nothing written), else 0, also when writing failed.
int pruefwerte(const std::string& ordner);

}  // namespace kvl
