#pragma once

#include <cstddef>

/// Lets this process's address space grow by at most `headroom` bytes, so an allocation that the input does
/// not back fails there and then. Run it in a child process: the limit stays for the process's life.
void limitAddressSpaceGrowth(size_t headroom);
