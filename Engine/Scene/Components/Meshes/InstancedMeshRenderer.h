#pragma once

#include "Scene/Component.h"
#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Vector3.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Solvarin {

class Material;
class Mesh;

/// Draws meshes many times with instancing: static batches (persisted, with
/// precomputed bounds) and a simple instance set of one mesh with per-slot
/// materials (run time only). Scene execution thread only.
class InstancedMeshRenderer : public Component {
    SOLVARIN_COMPONENT_TYPE(InstancedMeshRenderer)

public:
    /// One mesh and material drawn at every instance matrix.
    struct StaticBatch {
        std::shared_ptr<Mesh> mesh;
        std::shared_ptr<Material> material;
        std::vector<Math::Matrix4x4> instances;
        bool castShadows = true;
        bool receiveShadows = true;
    };

    /// Bounds of one static batch in the space of its instance matrices.
    struct BatchBounds {
        Math::Vector3 min;
        Math::Vector3 max;
        /// False for a batch without mesh, vertices or instances.
        bool valid = false;
    };

    /// No batches, one "Default" material in slot 0.
    InstancedMeshRenderer();
    ~InstancedMeshRenderer() override;

    void OnCreate() override { }
    void OnDestroy() override { }

    /// Union of the mesh's local box corners under every instance matrix
    /// (linear part plus translation, no division by w).
    static BatchBounds calculateBounds(const StaticBatch& batch);
    /// Recomputes the aggregate from `batchBounds`; with no valid entry
    /// `hasBounds` turns false and the previous corners stay.
    void aggregateBounds();

    const std::vector<StaticBatch>& getStaticBatches() const { return staticBatches; }
    /// One entry per static batch, same order.
    const std::vector<BatchBounds>& getBatchBounds() const { return batchBounds; }
    /// Replaces the batches, their bounds and the aggregate.
    void setStaticBatches(std::vector<StaticBatch> batches);
    /// Replaces one batch; false (nothing changed) for an index outside the list.
    bool setStaticBatch(size_t index, StaticBatch batch);

    /// Union of the valid batch bounds; meaningful only while `getHasBounds()`.
    const Math::Vector3& getBoundsMin() const { return boundsMin; }
    const Math::Vector3& getBoundsMax() const { return boundsMax; }
    bool getHasBounds() const { return hasBounds; }
    /// The aggregate bounds through `world` (the identity when `worldSpace`); false without bounds.
    bool getStaticWorldBounds(const Math::Matrix4x4& world, Math::Vector3& outMin, Math::Vector3& outMax) const;

    /// Mesh of the simple instance set; may be null. Not written to scenes.
    const std::shared_ptr<Mesh>& getMesh() const { return mesh; }
    void setMesh(std::shared_ptr<Mesh> newMesh) { mesh = std::move(newMesh); }

    const std::vector<std::shared_ptr<Material>>& getMaterials() const { return materials; }
    /// Slot's material, or null when out of range.
    std::shared_ptr<Material> getMaterial(uint32_t slot) const;
    /// Replaces slot 0 (appends when there is none).
    void setMaterial(std::shared_ptr<Material> material);
    /// Grows the slot list with empty entries as needed, then sets the slot.
    void setMaterial(uint32_t slot, std::shared_ptr<Material> material);

    const std::vector<Math::Matrix4x4>& getInstances() const { return instances; }
    void clearInstances() { instances.clear(); }
    void addInstance(const Math::Matrix4x4& matrix) { instances.push_back(matrix); }
    /// Copies the list; passing the renderer's own list changes nothing.
    void setInstances(const std::vector<Math::Matrix4x4>& newInstances);

    bool getCastShadows() const { return castShadows; }
    void setCastShadows(bool value) { castShadows = value; }
    bool getReceiveShadows() const { return receiveShadows; }
    void setReceiveShadows(bool value) { receiveShadows = value; }

private:
    std::vector<BatchBounds> batchBounds;
    std::vector<StaticBatch> staticBatches;
    Math::Vector3 boundsMin {0.0f, 0.0f, 0.0f};
    Math::Vector3 boundsMax {0.0f, 0.0f, 0.0f};
    bool hasBounds = false;

public:
    /// Visibility cells switch the renderer on and off.
    bool portalManaged = false;

private:
    std::shared_ptr<Mesh> mesh;
    std::vector<std::shared_ptr<Material>> materials;
    std::vector<Math::Matrix4x4> instances;
    bool castShadows = true;
    bool receiveShadows = true;

public:
    /// Every matrix is world-space: the entity transform is not applied.
    bool worldSpace = false;
};

} // namespace Solvarin
