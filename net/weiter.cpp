#include "net/weiter.h"

namespace kvl {

std::optional<std::string> weiterAn(Starter&) {
    return "Weiterleitung ist in diesem Starter noch nicht eingebaut";
}
void weiterAus(Starter&) {}
std::vector<std::string> weiterAdressen(Starter&) { return {}; }
int weiterPort(Starter&) { return 0; }

}  // namespace kvl
