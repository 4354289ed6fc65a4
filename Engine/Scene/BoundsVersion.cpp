/*
 * Keeps one process-wide atomic change counter; relaxed ordering loses no bump but publishes no
 * other data.
 */
#include "Scene/BoundsVersion.h"

#include <atomic>

namespace Solvarin {

namespace {

std::atomic<uint64_t> s_boundsVersion {0};

} // namespace

uint64_t BoundsVersion::current()
{
    return s_boundsVersion.load(std::memory_order_relaxed);
}

void BoundsVersion::bump()
{
    s_boundsVersion.fetch_add(1, std::memory_order_relaxed);
}

} // namespace Solvarin
