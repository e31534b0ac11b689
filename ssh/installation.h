#pragma once
// The launcher's side of the install protocol: what goes into the ssh
// session's stdin, and what the device answers.

#include <string>
#include <string_view>
#include <vector>

namespace kvl {

/// The install stream: the device package as carried, then, when
/// `schluesselZeile` is not empty, "::KEY:" + that line + "\n".
std::string installStrom(std::string_view schluesselZeile);

/// The answer lines of the device found in the combined ssh output.
struct Antwortzeilen {
    std::string url;                 ///< first "URL=" line
    std::vector<std::string> infos;  ///< every "INFO=" line, in order
    std::string fehler;              ///< first non-empty "FEHLER=" line
    std::string schluessel;          ///< last "SCHLUESSEL=" line: "ok", "fehler" or empty
};

/// Reads the answer lines; trailing blanks, tabs and CRs are cut from each
/// line first, every other line is ignored.
Antwortzeilen antwortzeilenLesen(std::string_view ausgabe);

}  // namespace kvl
