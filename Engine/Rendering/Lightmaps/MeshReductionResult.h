#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Solvarin {

class Mesh;

/// A reduced render mesh and the caller's index ranges mapped onto its index
/// list. `mesh` is empty when nothing was reduced.
struct MeshReductionResult {
    std::shared_ptr<Mesh> mesh;
    /// (start, count) per input range, in the caller's order.
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
};

} // namespace Solvarin
