#pragma once

#include <cstdint>

namespace Solvarin {

/// A counter that moves on every change that can alter a renderer's world box: a transform dirtied (its
/// subtree with it) or a mesh renderer given another mesh. Caches of world boxes keep while it stands still;
/// a mesh edited in place is theirs to notice. Any thread.
class BoundsVersion {
public:
    static uint64_t current();
    static void bump();
};

} // namespace Solvarin
