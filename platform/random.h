// The program's one source of random numbers: the byte a sharing lock takes in its
// region, the garbage the sysop's line-noise key sends. Seeded from the system's entropy
// at first use, so two nodes never draw the same sequence.
#pragma once

#include <cstdint>

namespace zuro {

uint64_t RandomNumber();

}  // namespace zuro
