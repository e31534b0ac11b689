#pragma once
// Sentences the user reads. Each subsystem keeps its failure kinds and their
// German sentences in one table; the launcher prints every table in its test
// mode, and the page's catalogue check and the browser tests read that list.

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace kvl {

/// One sentence, byte for byte as the page receives it. Each "{}" in `text`
/// stands for a value filled in at run time.
struct Meldung {
    std::string_view art;            ///< failure kind the page branches on; empty when none
    std::string_view text;           ///< German
    std::string_view beispiel = {};  ///< an example value per "{}", separated by "|"

    /// The sentence with `werte` in place of its "{}", in order; a missing
    /// value leaves its "{}" empty.
    std::string mit(std::initializer_list<std::string_view> werte) const;
    /// The sentence with the example values, as the page may see it.
    std::string beispielhaft() const;
    /// The sentence itself (one without "{}").
    std::string satz() const { return std::string(text); }
};

/// The sentences of one subsystem.
using Meldungen = std::span<const Meldung>;

}  // namespace kvl
