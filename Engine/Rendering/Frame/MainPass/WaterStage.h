#pragma once

// What the water and scene-refraction stage keeps between frames; the stage itself runs in
// Rendering/Frame/MainPass/WaterFrame.cpp.
#include "Rendering/GPU/GPUTypes.h"

#include <memory>
#include <utility>

namespace Solvarin {

namespace GPU {
class DepthStencilState;
class Texture;
}

class OceanSimulation;
class SceneRefractionExtensions;
struct WaterWakeSimulation;

/// The foam wake, the opaque depth copy and the modules' refraction hook. Owned by the `Renderer`
/// (`waterStage()`); engine thread only.
class WaterStage {
public:
    /// Installs the modules' scene-refraction hook (null removes it). Engine thread.
    void setSceneRefractionExtensions(std::shared_ptr<SceneRefractionExtensions> extensions)
    {
        m_refractionExtensions = std::move(extensions);
    }
    /// The opaque depth copy that water and refraction sample; made at the size of the depth target when a
    /// frame first needs it and remade when that size changes. Null before.
    const GPU::Ref<GPU::Texture>& getDepthCopyTexture() const { return m_depthCopyTexture; }
    /// The foam wake, null until a frame stepped it.
    const WaterWakeSimulation* getWake() const { return m_wake.get(); }
    /// The GPU ocean, null until a frame needed it (an ocean body visible or wave queries pending).
    const OceanSimulation* getOcean() const { return m_ocean.get(); }
    /// Destroys the ocean simulation and the foam wake (shutdown; the next frame that needs them makes them
    /// anew). Engine thread.
    void releaseSimulations()
    {
        m_ocean.reset();
        m_wake.reset();
    }
    /// Releases the opaque depth copy and the ocean motion depth state (shutdown). Engine thread.
    void releaseDepthCopy()
    {
        m_depthCopyTexture.reset();
        m_oceanMotionDepth.reset();
    }

private:
    /// The water frame stages fill the members.
    friend class RendererFrameStages;

    std::shared_ptr<WaterWakeSimulation> m_wake;
    std::shared_ptr<OceanSimulation> m_ocean;
    /// Depth equal, no write: the ocean motion pass redraws surfaces already in the depth target.
    GPU::Ref<GPU::DepthStencilState> m_oceanMotionDepth;
    GPU::Ref<GPU::Texture> m_depthCopyTexture;
    /// May be null.
    std::shared_ptr<SceneRefractionExtensions> m_refractionExtensions;
};

} // namespace Solvarin
