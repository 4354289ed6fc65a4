#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Solvarin {

/// The least memory limit, in MiB, under which the volume cooker starts: its libraries, thread stacks and the
/// mapping of a small file take about 144 MiB of address space, and any import under less fails.
inline constexpr int32_t kLeastVolumeCookerMemoryMB = 256;

/// What a VDB file may claim before the volume cooker lets OpenVDB read it.
struct VdbFileLimits {
    /// Largest file read, in bytes.
    uint64_t fileBytes = uint64_t(8) << 30;
    /// Most memory the grids read may take once loaded (nodes, buffers, claimed "file_mem_bytes"), in bytes.
    uint64_t memoryBytes = uint64_t(4) << 30;
    /// Most grids in a file and metadata entries in one table.
    uint32_t grids = 1024;
    uint32_t metadataEntries = 4096;
    /// Longest name, type name or string value, in bytes.
    uint32_t stringBytes = 1 << 20;
};

/// Why a VDB file may not be read.
struct VdbFileProblem {
    /// One sentence, no file name.
    std::string reason;
    /// True for a sound file that holds what the cooker does not take (a selected grid that is no float
    /// grid, a frustum transform), false for a damaged or excessive one.
    bool unsupported = false;
};

/// A walk over an OpenVDB file (format versions 222 to 224) that checks every count, length and offset
/// OpenVDB's reader would trust, before it allocates or copies what they claim: the header, the file and
/// grid metadata, the grid descriptors and, for the grids named in `channels`, the transform, the tree
/// topology and every leaf and tile buffer (a raw chunk must hold exactly the values its mask asks for, a
/// compressed chunk must lie inside its grid). A selected grid must be a float grid. Stateless; any thread;
/// never throws.
class VdbFileCheck {
public:
    /// Nothing when OpenVDB may read the file, else why not.
    static std::optional<VdbFileProblem> check(const std::string& path, const std::vector<std::string>& channels,
        const VdbFileLimits& limits = {});
    /// `check` over bytes in memory.
    static std::optional<VdbFileProblem> checkBytes(const uint8_t* data, size_t size,
        const std::vector<std::string>& channels, const VdbFileLimits& limits = {});

    VdbFileCheck() = delete;
};

} // namespace Solvarin
