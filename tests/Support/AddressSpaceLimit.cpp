/*
 * Reads the current address space size in pages, converts it to bytes and sets both limits to that
 * plus the headroom.
 */
#include "Support/AddressSpaceLimit.h"

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

void limitAddressSpaceGrowth(size_t headroom)
{
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    statm >> pages;
    const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + headroom;
    const rlimit bound {limit, limit};
    ::setrlimit(RLIMIT_AS, &bound);
}
