#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace Solvarin {

/// What the headers of an OpenEXR file declare, read before OpenEXR sees the file. OpenEXR allocates every
/// attribute, string and offset table at its declared size before it finds a file short, so a few hundred
/// bytes could otherwise cost gigabytes.
struct ExrHeaderCheck {
    /// Empty when every header is sound; else why the file is refused.
    std::string problem;
    /// The first part's data window: min x, min y, max x, max y; read once `parts` is not 0, even when a
    /// later check refuses the file.
    int32_t dataWindow[4] = {};
    /// Headers read whole so far: the parts of the file (1 for a single-part file) when `problem` is empty.
    uint32_t parts = 0;
    /// The most reading the headers and offset tables can make OpenEXR allocate: the declared attribute
    /// values and offset tables together. Never more than the file's size when `problem` is empty.
    uint64_t headerAllocationBound = 0;

    /// Walks every attribute of every header (every part of a multi-part file): each value, and each string
    /// inside a string vector, must fit in the bytes left; a preview image must fit in its attribute; every
    /// part needs a data window, and the offset tables the windows imply must fit in the bytes after the
    /// headers.
    static ExrHeaderCheck run(std::span<const uint8_t> bytes);
};

} // namespace Solvarin
