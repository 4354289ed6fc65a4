#pragma once

#include "Scene/Component.h"

#include <cstdint>

namespace Solvarin {

/// Marks an entity whose mesh is a built-in primitive; scenes store only the
/// type and rebuild the mesh from the primitive factories.
class PrimitiveMesh : public Component {
    SOLVARIN_COMPONENT_TYPE(PrimitiveMesh)

public:
    enum class Type : int32_t {
        Cube = 0,
        Sphere = 1,
        Plane = 2,
        Cylinder = 3,
        Cone = 4,
        Torus = 5,
        Capsule = 6
    };

    Type type = Type::Cube;
    /// Runtime only, never saved: the entity keeps a draw of its own instead of joining an automatic
    /// instanced batch (tests and benchmarks compare the two ways of drawing with it).
    bool keepsOwnDraw = false;
};

} // namespace Solvarin
