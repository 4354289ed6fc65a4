/*
 * Holds the one log that recorders of every `Kind` append to.
 */
#include "Support/RecordingComponent.h"

namespace SolvarinTest {

std::vector<std::string>& hookLog()
{
    static std::vector<std::string> log;
    return log;
}

} // namespace SolvarinTest
