/*
 * Entry point that returns the exit status of kvl::starten.
 */
#include "launcher/start.h"

int main() { return kvl::starten(); }
