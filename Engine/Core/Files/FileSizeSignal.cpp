/*
 * Ignores one signal process-wide, a setting that programs started later inherit.
 */
#include "Core/Files/FileSizeSignal.h"

#include <csignal>

namespace Solvarin {

void ignoreFileSizeSignal()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace Solvarin
