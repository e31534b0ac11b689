#pragma once
// The user-interface language, chosen once at start-up before any other task
// exists and read-only afterwards.

#include <string>

namespace kvl {

/// "de" or "en".
const std::string& sprache();
/// Sets the language; called once by the start-up sequence.
void spracheSetzen(std::string code);
/// The German text for "de", the English one otherwise.
inline const char* text(const char* de, const char* en) { return sprache() == "de" ? de : en; }

/// The language of the user's desktop session: "de" for German, else "en".
/// Platform part (sprache_posix.cpp).
std::string systemSprache();

}  // namespace kvl
