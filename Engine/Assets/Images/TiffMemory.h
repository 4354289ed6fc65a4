#pragma once

// Internal to the image readers: libtiff over bytes in memory.

#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace Solvarin {

/// A read-only TIFF stream over the caller's bytes; keeps libtiff's first error instead of printing it.
struct TiffMemory {
    std::span<const uint8_t> bytes;
    uint64_t position = 0;
    std::string error;
};

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

/// Opens `memory` with libtiff, no single allocation larger than `maxSingleAllocation`; null when libtiff
/// cannot (its reason in `memory.error`). `memory` must outlive the handle.
std::unique_ptr<TIFF, TiffCloser> OpenTiffMemory(TiffMemory& memory, uint64_t maxSingleAllocation);

} // namespace Solvarin
