#pragma once
// The loopback HTTP server: one thread per connection, one request per
// connection, synchronous work on that thread; the sockets and timers of all
// connections share one io_context.

#include <chrono>
#include <memory>

#include "launcher/starter.h"

namespace kvl {

class Front {
  public:
    explicit Front(Starter& s);
    ~Front();
    Front(const Front&) = delete;
    Front& operator=(const Front&) = delete;

    /// Listens on 127.0.0.1:p for p = start .. start+19, else on a port the
    /// system chooses. Returns the bound port, or 0 when nothing could be bound.
    int binden(int start);
    /// Starts the accept task. Headers must arrive within 15 s and stay within
    /// 32768 bytes.
    void starten();
    /// Stops accepting, drops connections still waiting for their headers,
    /// and waits up to `frist` for running requests to finish.
    void stoppen(std::chrono::milliseconds frist);

  private:
    struct Innen;
    std::shared_ptr<Innen> innen_;
};

}  // namespace kvl
