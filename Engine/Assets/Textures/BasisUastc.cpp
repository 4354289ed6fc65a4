#include "Assets/Textures/BasisUastc.h"

namespace Solvarin::BasisUastc {

bool available() { return false; }

bool decode(const uint8_t*, uint8_t (*)[4], bool) { return false; }

bool toAstc(const uint8_t*, uint8_t*) { return false; }

} // namespace Solvarin::BasisUastc
