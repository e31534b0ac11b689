#include "codes/pruefwerte.h"

namespace kvl {

int pruefwerte(const std::string&) { return 1; }

}  // namespace kvl
