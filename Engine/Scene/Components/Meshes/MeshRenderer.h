#pragma once

#include "Scene/Component.h"
#include "Core/Math/Vector3.h"
#include "Core/Math/Vector4.h"
#include "Scene/Components/Meshes/StaticLightingData.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Solvarin {

class Material;
class Mesh;

/// Draws one shared mesh with one material per submesh slot, and carries the
/// renderer's baked static lighting, optional baked vertex colours and an
/// optional prepared (reduced) render mesh. Scene execution thread only.
class MeshRenderer : public Component {
    SOLVARIN_COMPONENT_TYPE(MeshRenderer)

public:
    /// One lightmapped index range of the mesh (shared with the lighting manifest).
    using StaticLightingSection = Solvarin::StaticLightingSection;
    /// The renderer's baked-lighting record; a value type.
    using StaticLightingData = Solvarin::StaticLightingData;

    /// One new material named "Default" in slot 0.
    MeshRenderer();
    ~MeshRenderer() override;

    void OnCreate() override { }
    void OnDestroy() override { }

    /// May be null.
    const std::shared_ptr<Mesh>& getMesh() const { return mesh; }
    /// Drops the prepared render mesh, stores the mesh and re-applies the
    /// stored baked colours to it.
    void setMesh(std::shared_ptr<Mesh> newMesh);

    const std::vector<std::shared_ptr<Material>>& getMaterials() const { return materials; }
    /// Slot's material, or null when out of range.
    std::shared_ptr<Material> getMaterial(uint32_t slot) const;
    /// Replaces slot 0 (appends when there is none).
    void setMaterial(std::shared_ptr<Material> material);
    /// Grows the slot list with empty entries as needed, then sets the slot.
    void setMaterial(uint32_t slot, std::shared_ptr<Material> material);

    bool getCastShadows() const { return castShadows; }
    void setCastShadows(bool value) { castShadows = value; }
    bool getReceiveShadows() const { return receiveShadows; }
    void setReceiveShadows(bool value) { receiveShadows = value; }
    bool isVisibleInCamera() const { return visibleInCamera; }
    void setVisibleInCamera(bool value) { visibleInCamera = value; }
    bool getUseBakedVertexLighting() const { return useBakedVertexLighting; }
    void setUseBakedVertexLighting(bool value) { useBakedVertexLighting = value; }

    const std::vector<Math::Vector4>& getBakedVertexColors() const { return bakedVertexColors; }
    /// Stores the colours and writes them into the mesh's vertices (which every
    /// user of the shared mesh sees) when the counts match; otherwise the
    /// colours stay stored but are not in effect.
    void setBakedVertexColors(const std::vector<Math::Vector4>& colors);
    /// Turns baked colours off and forgets them; the mesh keeps its colours.
    void clearBakedVertexLighting();

    float getTriangleRatio() const { return triangleRatio; }
    float getMaxError() const { return maxError; }
    /// Clamps to 0.05..1 and 0.0001..0.01; a change drops the prepared mesh.
    void setRenderSimplification(float ratio, float error);

    /// The prepared mesh while one exists and the ratio is below 0.999, else the mesh.
    const std::shared_ptr<Mesh>& getRenderMesh() const;
    /// Static lighting matching `getRenderMesh()`.
    const StaticLightingData& getRenderStaticLighting() const;
    /// May be null.
    const std::shared_ptr<Mesh>& getPreparedRenderMesh() const { return preparedRenderMesh; }
    /// Accepts a reduced mesh with one index range per static-lighting section;
    /// false (nothing changed) when the mesh or ranges do not fit.
    bool setPreparedRenderMesh(
        std::shared_ptr<Mesh> reduced, const std::vector<std::pair<uint32_t, uint32_t>>& ranges);
    void clearPreparedRenderMesh() { preparedRenderMesh.reset(); }

    const StaticLightingData& getStaticLighting() const { return staticLighting; }
    /// Replaces the static-lighting record and drops the prepared render mesh.
    void setStaticLighting(const StaticLightingData& data);
    /// The record to change in place; drops the prepared render mesh as `setStaticLighting` does.
    StaticLightingData& editStaticLighting();
    /// True when any static-lighting field differs from its default
    /// (generatedLightmapTexelsPerUnit is not considered).
    bool hasStaticLightingData() const;

    /// World bounds of the mesh (never the prepared one); local bounds without
    /// a transform; zero without a mesh, vertices or entity.
    void getWorldBounds(Math::Vector3& outMin, Math::Vector3& outMax) const;
    Math::Vector3 getBoundsMin() const;
    Math::Vector3 getBoundsMax() const;
    Math::Vector3 getBoundsCenter() const;
    Math::Vector3 getBoundsSize() const;

private:
    float triangleRatio = 1.0f;
    float maxError = 0.0005f;
    std::shared_ptr<Mesh> preparedRenderMesh;
    StaticLightingData renderStaticLighting;
    std::shared_ptr<Mesh> mesh;
    std::vector<std::shared_ptr<Material>> materials;
    bool castShadows = true;
    bool receiveShadows = true;
    bool visibleInCamera = true;
    bool useBakedVertexLighting = false;
    std::vector<Math::Vector4> bakedVertexColors;
    StaticLightingData staticLighting;
};

} // namespace Solvarin
