#pragma once

#include "Core/Math/Vector3.h"
#include "Physics/Backend/Shape.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Solvarin {

/// Cooked collision geometry that colliders share. Created only by `cook` and
/// immutable afterwards, so any number of colliders may hold one.
class CollisionMesh {
public:
    enum class Kind : uint32_t { TriangleMesh = 1, ConvexHull = 2 };

    /// Checks and keeps the geometry. Null with `error` set when it is refused;
    /// never throws for bad input.
    static std::shared_ptr<const CollisionMesh> cook(
        Kind kind, std::vector<Math::Vector3> vertices, std::vector<uint32_t> indices, std::string& error);

    Kind getKind() const { return m_kind; }
    const std::vector<Math::Vector3>& getVertices() const { return m_vertices; }
    /// Three per triangle; empty for a convex hull.
    const std::vector<uint32_t>& getIndices() const { return m_indices; }
    const Math::Vector3& getBoundsMin() const { return m_boundsMin; }
    const Math::Vector3& getBoundsMax() const { return m_boundsMax; }
    /// The cooked engine shape at scale 1.
    const PhysicsBackend::ShapeRef& getShape() const { return m_shape; }
    /// The shape at a world scale: the cooked one itself at exactly (1, 1, 1), else a
    /// scaled copy. Null for a scale component that is not finite or below 0.001
    /// (mirrored scales included) or that takes the bounds past 1e6.
    PhysicsBackend::ShapeRef scaledShape(const Math::Vector3& scale) const;

private:
    CollisionMesh() = default;

    Kind m_kind = Kind::TriangleMesh;
    std::vector<Math::Vector3> m_vertices;
    std::vector<uint32_t> m_indices;
    Math::Vector3 m_boundsMin;
    Math::Vector3 m_boundsMax;
    PhysicsBackend::ShapeRef m_shape;
};

} // namespace Solvarin
