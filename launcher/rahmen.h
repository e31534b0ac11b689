#pragma once
// Framing checks of the loopback front: what happens to a request whose
// header could not be read, or that repeats a header that must be single.

#include <boost/beast/http.hpp>

#include "launcher/antwort.h"

namespace kvl {

enum class Rahmen {
    gut,          ///< on to admission
    abgewiesen,   ///< `a` holds the refusal; send it, then close
    fallenlassen  ///< closed, too slow or cut off: nobody to answer
};

/// Judges the outcome `ec` of reading a request header and the header
/// `kopf`: a malformed request gets 400, an oversized header 431, and
/// a repeated Host, Origin or X-Token 400, each as JSON.
Rahmen rahmenPruefen(boost::beast::error_code ec, const boost::beast::http::fields& kopf,
                     Antwort& a);

}  // namespace kvl
