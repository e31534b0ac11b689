/*
 * Holds the language in one file-local string, which is "en" until spracheSetzen runs.
 */
#include "grund/sprache.h"

namespace kvl {

namespace {
std::string aktuell = "en";
}

const std::string& sprache() { return aktuell; }
void spracheSetzen(std::string code) { aktuell = std::move(code); }

}  // namespace kvl
