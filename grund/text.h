#pragma once
// Small text helpers shared by every folder: trimming, splitting, ASCII case.
// Bytes only: UTF-8 sequences pass through unchanged.

#include <string>
#include <string_view>
#include <vector>

namespace kvl {

/// The white space that trimming removes: blank, tab, CR, LF, VT, FF.
inline constexpr std::string_view weissraum = " \t\r\n\v\f";

/// `t` without leading and trailing white space; a view into `t`.
std::string_view getrimmt(std::string_view t);

/// True when `t` holds nothing but white space (also when it is empty).
bool nurWeiss(std::string_view t);

/// `t` split at every `trenner`: n separators give n + 1 parts, empty ones
/// included; views into `t`.
std::vector<std::string_view> teilen(std::string_view t, char trenner);

/// `t` with A-Z as a-z; every other byte unchanged (no locale).
std::string klein(std::string_view t);
/// `t` with a-z as A-Z; every other byte unchanged (no locale).
std::string gross(std::string_view t);

}  // namespace kvl
