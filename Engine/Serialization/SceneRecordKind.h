#pragma once

#include <cstdint>

namespace Solvarin {

/// What a set of entity records is being written or applied for.
enum class SceneRecordKind : int32_t {
    /// Authored scene documents, subtrees, templates and duplicates.
    SceneFile = 0,
    /// The runtime save state of a playing scene.
    Checkpoint = 1,
};

} // namespace Solvarin
