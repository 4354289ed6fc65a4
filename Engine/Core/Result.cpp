#include "Core/Result.h"

namespace Solvarin {

// The header is the whole unit; these instantiations check it compiles for
// the common cases.
template class Result<int>;
template class Result<std::string>;

} // namespace Solvarin
