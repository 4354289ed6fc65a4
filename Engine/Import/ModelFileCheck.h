#pragma once

#include <cstdint>
#include <string>

namespace Solvarin {

/// What a model file's header declares, judged before Assimp reads the file. Assimp's OFF and PLY readers size
/// their arrays from the header's counts, so a file of a few hundred bytes declaring millions of vertices would
/// cost minutes and gigabytes before the reader finds it short. Formats without such a header pass unchecked.
struct ModelFileCheck {
    /// Empty when the file may be read; else why not.
    std::string problem;
    /// Bytes the declared elements need at the least (an ASCII vertex of three values needs 6: "0 0 0\n"; a
    /// binary record its size); 0 for a file this check does not read.
    uint64_t declaredBytes = 0;
    /// Bytes the file holds after its header.
    uint64_t bodyBytes = 0;

    /// Reads the header of `path` (OFF and PLY, by extension): declared counts beyond the import memory limit,
    /// or needing more bytes than the file holds after its header, are refused. Headers it cannot make sense
    /// of pass, for Assimp to judge.
    static ModelFileCheck run(const std::string& path);
};

/// Empty when `vertices` and `faces` fit the import memory limit, else why not.
std::string ModelImportCountsProblem(uint64_t vertices, uint64_t faces);

} // namespace Solvarin
