#pragma once

#include "Core/Component.h"
#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Vector3.h"

#include <memory>
#include <vector>

namespace Solvarin {

class Material;
class Mesh;

/// Draws meshes many times with instancing: static batches (persisted) and a
/// directly assigned mesh with an instance list (run time only).
class InstancedMeshRenderer : public Component {
    SOLVARIN_COMPONENT_TYPE(InstancedMeshRenderer)

public:
    /// One mesh and material drawn at every transform.
    struct StaticBatch {
        std::shared_ptr<Mesh> mesh;
        std::shared_ptr<Material> material;
        std::vector<Math::Matrix4x4> transforms;
        bool castShadows = true;
        bool receiveShadows = true;
        /// Union of the mesh bounds under every transform; set by `setStaticBatches`.
        Math::Vector3 boundsMin;
        Math::Vector3 boundsMax;
    };

    /// No batches, one "Default" material.
    InstancedMeshRenderer();
    ~InstancedMeshRenderer() override;

    const std::vector<StaticBatch>& getStaticBatches() const { return m_staticBatches; }
    /// Replaces the batches and computes each batch's bounds.
    void setStaticBatches(std::vector<StaticBatch>&& batches);

    /// Directly assigned mesh and instances; not written to scenes.
    const std::shared_ptr<Mesh>& getMesh() const { return m_mesh; }
    void setMesh(std::shared_ptr<Mesh> mesh) { m_mesh = std::move(mesh); }
    const std::vector<Math::Matrix4x4>& getInstances() const { return m_instances; }
    void setInstances(std::vector<Math::Matrix4x4> instances) { m_instances = std::move(instances); }
    const std::shared_ptr<Material>& getMaterial() const { return m_material; }
    void setMaterial(std::shared_ptr<Material> material) { m_material = std::move(material); }

    /// Instance transforms are in world space rather than the entity's space.
    bool worldSpace = false;
    /// Visibility cells switch the renderer on and off.
    bool portalManaged = false;

private:
    std::vector<StaticBatch> m_staticBatches;
    std::shared_ptr<Mesh> m_mesh;
    std::vector<Math::Matrix4x4> m_instances;
    std::shared_ptr<Material> m_material;
};

} // namespace Solvarin
