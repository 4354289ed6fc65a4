#pragma once

#include "Core/Component.h"

#include <memory>

namespace Solvarin {

class Mesh;

/// Draws a shared mesh with its entity's world matrix.
class MeshRenderer : public Component {
    SOLVARIN_COMPONENT_TYPE(MeshRenderer)

public:
    MeshRenderer() = default;

    /// May be null.
    const std::shared_ptr<Mesh>& getMesh() const { return m_mesh; }
    void setMesh(std::shared_ptr<Mesh> mesh) { m_mesh = std::move(mesh); }

private:
    std::shared_ptr<Mesh> m_mesh;
};

} // namespace Solvarin
