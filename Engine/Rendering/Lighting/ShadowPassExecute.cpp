// The scene-reading half of `ShadowRenderPass`: the frame order of `execute`, directional cascades with their
// cache, spot, area and point-light maps, inset maps and the instanced casters.
#include "Rendering/Shadows/ShadowRenderPass.h"

#include "Core/Math/Quaternion.h"
#include "Core/Time.h"
#include "Rendering/Frame/FrameContext.h"
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/Frame/FrameStages.h"
#include "Rendering/Frame/MainPass/MainPassRules.h"
#include "Rendering/GPU/BlitCommandEncoder.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/ComputeCommandEncoder.h"
#include "Rendering/GPU/ComputePipelineState.h"
#include "Rendering/GPU/DepthStencilState.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/GPU/RenderPipelineState.h"
#include "Rendering/GPU/SamplerState.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/LightingSystem.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Renderer.h"
#include "Rendering/RendererQuality.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Visibility/FrameGathering.h"
#include "Rendering/Visibility/FrameInstancing.h"
#include "Rendering/Visibility/MaterialClassification.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Meshes/HLODProxy.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneSettings.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace Solvarin {

using Math::Matrix4x4;
using Math::Vector3;
using Math::Vector4;

namespace {

// Edge length in texels for each point-light tier. renderPointCubes creates one texture array per
// tier at this size, while the faces are drawn with the size in the light's record, so record and
// table have to agree for a face to fill its slice.
constexpr uint32_t kPointTierSizes[4] = {256, 512, 1024, 2048};
// Face f is stored in slice baseSlice + f, so this order is the usual cube order: +X, -X, +Y, -Y,
// +Z, -Z. Reordering it would put the depth of one direction where another is looked up.
const Vector3 kFaceDirs[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
// Up vectors paired by index with the directions above. The two Y faces take a Z axis, because an
// up vector parallel to the view direction gives a look-at no usable basis.
const Vector3 kFaceUps[6] = {{0, -1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}, {0, -1, 0}, {0, -1, 0}};

// Gives null both for a missing texture and for one whose handle is still empty, so callers can
// use the result as a "can be sampled now" test.
GPU::Ref<GPU::Texture> gpuTexture(const std::shared_ptr<Texture2D>& texture)
{
    return texture ? texture->handle : nullptr;
}

// Selects cutout pipeline variants 1 and 3. It tests the texture objects, not their GPU handles,
// so the choice does not change when an image becomes resident. prepareInstancedShadowDraws makes
// the same test for instanced draws, and the two need to stay in step.
bool albedoOnlyCutout(const Material* material)
{
    return material && IsCutoutMaterial(material) && material->albedoTexture && !material->opacityTexture;
}

// Builds the fragment constants for the alpha test, used by single casters through bindShadowAlpha
// and by instanced draws. Without a material the default-built struct is returned.
ShadowAlphaParams alphaParamsOf(const Material* material)
{
    ShadowAlphaParams a;
    if (!material)
        return a;
    const bool cutout = IsCutoutMaterial(material);
    a.albedo[0] = material->albedo.x;
    a.albedo[1] = material->albedo.y;
    a.albedo[2] = material->albedo.z;
    a.albedo[3] = material->albedo.w;
    a.uvTilingOffset[0] = material->uvTiling.x;
    a.uvTilingOffset[1] = material->uvTiling.y;
    a.uvTilingOffset[2] = material->uvOffset.x;
    a.uvTilingOffset[3] = material->uvOffset.y;
    a.cutoff = material->alphaCutoff;
    // Render mode 1 cutouts get a narrow cutoff range: an authored 0.5 becomes 0.22 and 0.01
    // becomes 0.06. Other modes keep the cutoff as authored.
    if (material->renderMode == 1 && cutout)
        a.cutoff = std::clamp(a.cutoff, 0.06f, 0.22f);
    // A texture not resident yet has no GPU image: the test then leaves it out rather than reading zeros.
    a.hasAlbedoTexture = gpuTexture(material->albedoTexture) ? 1.0f : 0.0f;
    // 0 for a material that is not a cutout, 2 for a render mode 2 cutout with projectShader set,
    // and 1 for the remaining cutouts.
    a.alphaSource = !cutout ? 0.0f : (material->renderMode == 2 && material->projectShader ? 2.0f : 1.0f);
    a.hasOpacityTexture = gpuTexture(material->opacityTexture) ? 1.0f : 0.0f;
    return a;
}

// Builds the vertex constants bound at slot 3 for single and instanced casters alike. Wind, fade
// and switch values keep their defaults without a material, but camera, time and bounds are filled
// in either way. The switches travel as 1.0 or 0.0.
ShadowMaterialParams materialParamsOf(const Material* material, const Vector3& centre, const Vector3& size,
    bool billboardQuad, const Vector3& cameraPosition, float time)
{
    ShadowMaterialParams p;
    if (material) {
        p.wind[0] = material->windStrength;
        p.wind[1] = material->windSpeed;
        p.wind[2] = material->windScale;
        p.wind[3] = material->windGust;
        p.fade[0] = material->lodFadeStart;
        p.fade[1] = material->lodFadeEnd;
        p.fade[2] = material->billboardStart;
        p.fade[3] = material->billboardEnd;
        p.switches[0] = material->windEnabled ? 1.0f : 0.0f;
        p.switches[1] = material->lodFadeEnabled ? 1.0f : 0.0f;
        p.switches[2] = material->billboardEnabled ? 1.0f : 0.0f;
        p.switches[3] = material->ditherEnabled ? 1.0f : 0.0f;
        p.windDirection[0] = material->windDirection.x;
        p.windDirection[1] = material->windDirection.y;
        p.windDirection[2] = material->windDirection.z;
    }
    p.cameraTime[0] = cameraPosition.x;
    p.cameraTime[1] = cameraPosition.y;
    p.cameraTime[2] = cameraPosition.z;
    p.cameraTime[3] = time;
    p.boundsCentre[0] = centre.x;
    p.boundsCentre[1] = centre.y;
    p.boundsCentre[2] = centre.z;
    p.boundsSize[0] = size.x;
    p.boundsSize[1] = size.y;
    p.boundsSize[2] = size.z;
    p.billboardQuad[0] = billboardQuad ? 1.0f : 0.0f;
    return p;
}

/// Box (centre, size, radius) against six planes with a margin of max(0.05 radius, 0.05).
bool boxOutside(const std::array<Vector4, 6>& planes, const Vector3& c, const Vector3& size, float radius)
{
    // Half extents never drop below 0.001, so a flat or empty box still has some thickness in the
    // test.
    const Vector3 h(std::max(std::abs(size.x) * 0.5f, 0.001f), std::max(std::abs(size.y) * 0.5f, 0.001f),
        std::max(std::abs(size.z) * 0.5f, 0.001f));
    const float m = std::max(radius * 0.05f, 0.05f);
    // The planes face inwards, so the left side is the signed distance of the centre. With size
    // (2,2,2), radius 1.732 and plane (1,0,0,0) the limit is -(0.0866 + 1): a centre at x = -1.05
    // stays, one at -1.1 is rejected. A box beyond a corner may pass all six planes, which costs a
    // draw but loses no shadow.
    for (const Vector4& p : planes)
        if (p.w + p.x * c.x + p.y * c.y + p.z * c.z
            < -(m + std::abs(p.x) * h.x + std::abs(p.y) * h.y + std::abs(p.z) * h.z))
            return true;
    return false;
}

// Turns the record's fractions of the atlas into texels: in a 4096 atlas, (0.25, 0.5, 0.125) gives
// x 1024, y 2048, size 512. The tile is marked valid unconditionally, so callers check the shadow
// index first. Planning and the instanced draws both come through here and therefore address the
// same region.
ShadowAtlasTile tileOfRecord(const ShadowGPUData& record, uint32_t atlasSize)
{
    ShadowAtlasTile tile;
    tile.valid = true;
    tile.x = static_cast<uint32_t>(static_cast<float>(atlasSize) * record.atlasRect[0]);
    tile.y = static_cast<uint32_t>(static_cast<float>(atlasSize) * record.atlasRect[1]);
    tile.size = static_cast<uint32_t>(static_cast<float>(atlasSize) * record.atlasRect[2]);
    // A negative layer is raised to 0 before the cast, since converting a negative float to an
    // unsigned integer is undefined.
    tile.layer = static_cast<uint32_t>(std::max(record.layerOrTier, 0.0f));
    return tile;
}

// Square projection looking down -Z with depth 0 at the near plane and 1 at the far plane; scale
// is 1 / tan(half angle). For near 1 and far 3 both m[10] and m[14] are -1.5: z = -1 gives (1.5 -
// 1.5) / 1 = 0 and z = -3 gives (4.5 - 1.5) / 3 = 1. The planes must differ, or the division
// fails.
Matrix4x4 perspective(float scale, float nearPlane, float farPlane)
{
    Matrix4x4 p = Matrix4x4::Zero;
    p.m[0] = scale;
    p.m[5] = scale;
    p.m[10] = farPlane / (nearPlane - farPlane);
    p.m[11] = -1.0f;
    p.m[14] = nearPlane * farPlane / (nearPlane - farPlane);
    return p;
}

// Same depth convention as the perspective version, without the divide. For near 0.05 and far
// 10.05, m[10] is -0.1 and m[14] is -0.005, so z = -0.05 maps to 0 and z = -10.05 to 1.
Matrix4x4 orthographic(float halfExtent, float nearPlane, float farPlane)
{
    Matrix4x4 p = Matrix4x4::Zero;
    p.m[0] = 1.0f / halfExtent;
    p.m[5] = 1.0f / halfExtent;
    p.m[10] = 1.0f / (nearPlane - farPlane);
    p.m[14] = nearPlane / (nearPlane - farPlane);
    p.m[15] = 1.0f;
    return p;
}

// Scale 1 is a half angle of 45 degrees, so each face spans 90 and the six meet edge to edge.
// Culling, single casters and instanced casters all take their matrix from here, which keeps their
// depths comparable within a face.
Matrix4x4 pointFaceViewProjection(const Vector3& eye, int face, float nearPlane, float farPlane)
{
    const Matrix4x4 view = ShadowLookAt(eye, eye + kFaceDirs[face].normalized(), kFaceUps[face]);
    return perspective(1.0f, nearPlane, farPlane) * view;
}

/// Nearest integer of a float record field, halves away from zero.
int64_t nearest(float v)
{
    // A NaN or infinity becomes -1, which the index checks reject, because llround has no defined
    // result for such input. 2.9 gives 3 here but 2 from truncated().
    return std::isfinite(v) ? static_cast<int64_t>(std::llround(v)) : -1;
}

// Drops the fraction and gives -1 for non-finite input. Spot and area lights read their type and
// shadow index this way; the point-light code uses nearest().
int64_t truncated(float v)
{
    return std::isfinite(v) ? static_cast<int64_t>(v) : -1;
}

// A missing camera, entity or transform yields a default-built Vector3 instead of a failure, so
// distances are then measured from that point.
Vector3 cameraWorldPosition(Camera* camera)
{
    const Entity* entity = camera ? camera->getEntity() : nullptr;
    const Transform* transform = entity ? entity->getTransform() : nullptr;
    return transform ? transform->getPosition() : Vector3();
}

} // namespace

// Turns the frame's instanced draws into records that each light or cascade can replay: buffers,
// cull box, shader constants and a range of slots in the shared cull output. Draws without a mesh,
// buffers or instances are skipped and take no slots.
std::vector<ShadowRenderPass::PreparedInstancedShadowDraw> ShadowRenderPass::prepareInstancedShadowDraws(
    const std::vector<InstancedShadowDraw>& draws) const
{
    std::vector<PreparedInstancedShadowDraw> prepared;
    uint64_t total = 0;
    for (const InstancedShadowDraw& source : draws) {
        const Mesh* mesh = source.mesh;
        if (!mesh || source.instanceCount == 0 || !source.instanceBuffer || !mesh->vertexBuffer
            || !mesh->indexBuffer)
            continue;
        // Slots are 32-bit. If the running total would pass that limit the whole list is dropped,
        // so the frame has no instanced casters rather than overlapping slot ranges.
        if (total + source.instanceCount > std::numeric_limits<uint32_t>::max())
            return {};
        PreparedInstancedShadowDraw d;
        const Material* material = source.material.get();
        // Points into the caller's vector, so a prepared draw may not outlive the execute() call
        // that made it.
        d.source = &source;
        d.vertexBuffer = mesh->vertexBuffer;
        d.indexBuffer = mesh->indexBuffer;
        d.instanceBuffer = source.instanceBuffer;
        d.instanceOffset = source.instanceOffset;
        d.instanceCount = source.instanceCount;
        d.indexCount = static_cast<uint32_t>(std::min<size_t>(mesh->indices.size(), UINT32_MAX));
        d.cutout = IsCutoutMaterial(material);
        d.albedoOnly = d.cutout && material->albedoTexture && !material->opacityTexture;
        // A billboard quad turns to the camera, so the light may see either of its faces.
        d.cullMode = source.billboard ? GPU::CullMode::None : MainPassCullMode(material);
        const Vector3& c = source.localBoundsCenter;
        const Vector3& s = source.localBoundsSize;
        d.cullCentre = Vector4(c.x, c.y, c.z, 1.0f);
        // Extra room for wind, which can carry vertices beyond the static bounds. A strength of
        // 0.4 with gust 0.2 gives (0.4 + 0.2) * 1.5 = 0.9; a negative gust counts as none. It
        // travels in the w of the cull extent.
        const float pad = material && material->windEnabled && material->windStrength > 1e-4f
            ? (material->windStrength + std::max(material->windGust, 0.0f)) * 1.5f
            : 0.0f;
        Vector3 half(std::abs(s.x) * 0.5f, std::abs(s.y) * 0.5f, std::abs(s.z) * 0.5f);
        if (source.billboard) {
            // The turned quad reaches out as far as the bounds' widest side in any direction.
            const float widest = std::max({half.x, half.y, half.z});
            half = Vector3(widest, widest, widest);
        }
        d.cullExtent = Vector4(std::max(half.x, 0.001f), std::max(half.y, 0.001f), std::max(half.z, 0.001f), pad);
        // The cull kernel gets the instance buffer bound at offset 0, so the byte offset becomes a
        // record index here. The offset has to be a whole multiple of kInstanceRecordBytes, or the
        // division loses the remainder.
        d.firstInstance = static_cast<uint32_t>(source.instanceOffset / kInstanceRecordBytes);
        // Slot ranges follow one another without gaps: draws of 100, 50 and 30 instances start at
        // 0, 100 and 150. drawInstanced relies on this when it takes the total from the last draw
        // alone.
        d.firstSlot = static_cast<uint32_t>(total);
        d.materialParams = materialParamsOf(material, c, s, source.billboard, m_cameraPosition, m_time);
        if (d.cutout) {
            d.alphaParams = alphaParamsOf(material);
            d.albedoTexture = gpuTexture(material->albedoTexture);
            d.opacityTexture = gpuTexture(material->opacityTexture);
        }
        total += source.instanceCount;
        prepared.push_back(std::move(d));
    }
    return prepared;
}

// Prepares the list on first use and returns the same one for the rest of the frame. execute()
// must have set the source, camera position and time before the first call, since all three are
// baked into the result.
const std::vector<ShadowRenderPass::PreparedInstancedShadowDraw>& ShadowRenderPass::preparedInstancedDraws()
{
    if (!m_preparedInstancedValid) {
        m_preparedInstanced
            = m_instancedSource ? prepareInstancedShadowDraws(*m_instancedSource) : std::vector<PreparedInstancedShadowDraw> {};
        m_preparedInstancedValid = true;
    }
    return m_preparedInstanced;
}

// Encodes a frame's shadow maps in a fixed order: caster lists, reuse decisions, cascades, their
// capture, moving casters, inset maps, then spot, area and point lights. The steps share
// m_needsRender, the atlas holds and m_keyReferences, so moving one affects those after it.
void ShadowRenderPass::execute(GPU::CommandBuffer* commandBuffer, Scene* scene, Camera* camera,
    const LightingSystem& lighting, const std::vector<InstancedShadowDraw>& instancedDraws)
{
    // A pass whose initialisation failed keeps its atlas but lacks pipelines: it stays idle.
    if (!m_usable || !commandBuffer || !scene || !camera || !m_atlasTexture)
        return;
    m_stats = {};
    m_localReuse = {};
    m_cameraPosition = cameraWorldPosition(camera);
    m_time = Time::s_Time;
    m_skinningOffset = 0;
    // Inset maps do not depend on cascades or shadow records, so they alone are enough to keep the
    // pass running below.
    const bool insetPossible = m_inset.enabled && m_insetAtlasTexture && m_currentInsetFrameBuffer;
    if (lighting.cascades().empty() && lighting.shadowData().empty() && !insetPossible) {
        m_timingStartPending = false;
        return;
    }
    m_instancedSource = &instancedDraws;
    m_preparedInstancedValid = false;
    m_instancedKeyMade = false;

    // Needs m_cameraPosition from above, and has to precede the caster build, which takes the two
    // HLOD sets as hidden sets.
    rebuildHlodSets(scene);
    buildShadowCasterCache(scene, camera, lighting);
    watchFrameOutcome(commandBuffer);
    // Before the cascades: a kept tile rules out the whole-atlas clear.
    planLocalTiles(lighting);
    updateDirectionalCascadeSchedule(camera, lighting);
    // Cascade 0 is drawn every frame unless its tile still holds exactly what drawing it again would give.
    uint64_t cascadeZeroKey = 0;
    const bool cascadeZero = !lighting.cascades().empty() && lighting.cascades()[0].tile.valid;
    if (cascadeZero) {
        const CascadedSlice& first = lighting.cascades()[0];
        // Making a key also fills m_keyReferences with the objects it was made from. A key of 0
        // means the content cannot be identified, so the tile is neither matched nor held.
        cascadeZeroKey = cascadeZeroContentKey(first, instancedDraws);
        // Runs after the schedule, which marked cascade 0 as rendered; this takes the mark back
        // and counts the tile as restored instead.
        if (cascadeZeroKey != 0 && atlasHolds(0, first.tile, cascadeZeroKey)) {
            m_needsRender[0] = false;
            m_stats.cascadeRendered[0] = 0;
            m_stats.cascadeRestored[0] = 1;
        }
    }
    // Stays set until a render pass takes the start of the timing pair. If it is still set at the
    // end, the empty pass there carries the timing.
    m_timingStartPending = true;
    restoreDirectionalCascadeCaches(commandBuffer, lighting);
    bool cascadeZeroDrawn = renderDirectional(commandBuffer, lighting);
    // Instanced casters go into the cascade tiles right after the single ones and before the
    // capture, so the cached copies contain them and a restored cascade needs no instanced draw.
    if (!instancedDraws.empty() && !lighting.cascades().empty() && m_pipelines[Directional].instanced) {
        const size_t count = std::min<size_t>(lighting.cascades().size(), 4);
        for (size_t i = 0; i < count; ++i) {
            const CascadedSlice& cascade = lighting.cascades()[i];
            if (cascade.tile.valid && m_needsRender[i]) {
                const bool drawn = renderInstancedRange(
                    commandBuffer, cascade.viewProjection, cascade.tile, Directional, static_cast<int>(i));
                // Cascade 0 counts as drawn only when both the single and the instanced casters
                // were encoded; a partial tile must not be held under its key.
                if (i == 0)
                    cascadeZeroDrawn = cascadeZeroDrawn && drawn;
            }
        }
    }
    // A redrawn cascade 0 is held together with the references behind its key, which keeps those
    // objects alive as long as the hold. If it was not drawn completely or has no key, the old
    // references go. A tile that was kept leaves them untouched.
    if (cascadeZero && m_needsRender[0]) {
        if (cascadeZeroKey != 0 && cascadeZeroDrawn) {
            holdAtlasTile(0, lighting.cascades()[0].tile, cascadeZeroKey);
            m_heldReferences.swap(m_keyReferences);
        } else {
            m_heldReferences.clear();
        }
    }
    // The point-light step fills this list again for its own keys, so nothing of cascade 0 may
    // remain in it.
    m_keyReferences.clear();
    // Must sit between the static draws and the moving casters: captured any later, the cache
    // would contain the moving casters at one frame's position and bring them back on each
    // restore.
    captureDirectionalCascadeCaches(commandBuffer, lighting);
    renderDirectionalDynamicOverlays(commandBuffer, lighting);
    renderInsetShadows(commandBuffer, camera, lighting);
    renderLocal(commandBuffer, lighting);
    renderPointCubes(commandBuffer, lighting);
    // These draws load the existing depth, so they have to follow the two steps above, which clear
    // the tiles and cube faces.
    if (!instancedDraws.empty())
        renderInstancedLocal(commandBuffer, lighting);
    // Last among the local steps, because a failed single or instanced draw sets the plan's key to
    // 0 and such a tile must not be held.
    holdLocalTiles();
    if (m_timingStartPending && m_counterSampleBuffer) {
        // Every tile was still in place: an empty pass keeps the frame's shadow timing pair.
        GPU::RenderPassDescriptor pass;
        pass.depthAttachment.texture = m_atlasTexture;
        pass.depthAttachment.loadAction = GPU::LoadAction::Load;
        pass.depthAttachment.storeAction = GPU::StoreAction::Store;
        attachGpuTiming(pass, false);
        if (GPU::RenderCommandEncoder* encoder = commandBuffer->renderCommandEncoder(pass)) {
            encoder->setLabel("Shadow timing");
            encoder->endEncoding();
        }
    }
    ++m_frameCounter;
    // The prepared draws and m_instancedSource point into the caller's vector, and the tile plans
    // point into the lighting system's records. None of it may survive this call.
    m_preparedInstanced.clear();
    m_preparedInstancedValid = false;
    m_instancedSource = nullptr;
    m_instancedKeyMade = false;
    m_instancedKeyReferences.clear();
    m_localTiles.clear();
}

// Finds the proxies that currently stand in for their source objects. A proxy counts only while
// its entity is active and has an enabled renderer with a mesh; otherwise its sources would be
// hidden with nothing casting in their place.
void ShadowRenderPass::rebuildHlodSets(Scene* scene)
{
    m_hlodActiveProxies.clear();
    m_hlodReplacedSources.clear();
    for (const auto& owned : scene->getEntities()) {
        Entity* entity = owned.get();
        const HLODProxy* proxy = entity ? entity->getComponent<HLODProxy>() : nullptr;
        if (!proxy || !proxy->enabled || !entity->isActiveInHierarchy())
            continue;
        const MeshRenderer* renderer = entity->getComponent<MeshRenderer>();
        if (!renderer || !renderer->isEnabled() || !renderer->getMesh())
            continue;
        const float d = (renderer->getBoundsCenter() - m_cameraPosition).length();
        // The switch happens at lodEnd if that lies clearly beyond lodStart, else at lodStart: 80
        // and 120 switch at 120, 80 and 0 switch at 80.
        const float switchDistance = proxy->lodEnd > proxy->lodStart + 0.01f ? proxy->lodEnd : proxy->lodStart;
        // Written as a negated comparison so that a NaN distance also leaves the proxy inactive.
        if (!(d >= switchDistance))
            continue;
        m_hlodActiveProxies.insert(entity->getUUIDString());
        for (const std::string& source : proxy->sources)
            m_hlodReplacedSources.insert(source);
    }
}

void ShadowRenderPass::buildShadowCasterCache(Scene* scene, Camera* camera, const LightingSystem& lighting)
{
    ShadowDrawListBuilder::HiddenSets hidden;
    hidden.extraHiddenEntities = &m_extraHiddenEntities;
    hidden.hlodReplacedSources = &m_hlodReplacedSources;
    hidden.hlodActiveProxies = &m_hlodActiveProxies;
    // With no cascades and no shadow records only inset maps can follow, and renderInsetShadows
    // uses nothing but skinned casters, so the rest need not be gathered.
    const bool skinnedOnly = m_inset.enabled && lighting.cascades().empty() && lighting.shadowData().empty();
    ShadowDrawListBuilder::Build(scene, camera, lighting, hidden, skinnedOnly, m_casters);
    m_stats.allCasterCounts = m_casters.allCasterCounts;
    m_stats.staticCasterCounts = m_casters.staticCasterCounts;
    m_stats.dynamicCasterCounts = m_casters.dynamicCasterCounts;
    m_stats.movedCasterCounts = m_casters.movedCasterCounts;
}

// Decides per cascade whether its static content is drawn again and whether moving casters go on
// top. It reads the caster lists, so it has to run after buildShadowCasterCache, and it compares
// against what the last capture stored.
void ShadowRenderPass::updateDirectionalCascadeSchedule(Camera* camera, const LightingSystem& lighting)
{
    m_needsRender = {true, true, true, true};
    m_dynamicOverlay = {};
    const auto& cascades = lighting.cascades();
    if (!camera || cascades.empty())
        return;
    for (size_t i = 0; i < 4; ++i) {
        // A cascade that is absent or has no tile is switched off, so later steps can rely on the
        // flags.
        if (i >= cascades.size() || !cascades[i].tile.valid) {
            m_needsRender[i] = false;
            m_dynamicOverlay[i] = false;
            continue;
        }
        // Cascade 0 is drawn with all its casters, static and moving, so it has neither a cached
        // copy nor an overlay. execute() may still drop the draw if the tile holds the same
        // content.
        if (i == 0) {
            m_needsRender[0] = true;
            m_dynamicOverlay[0] = false;
            m_stats.cascadeRendered[0] = 1;
            continue;
        }
        const CascadedSlice& cascade = cascades[i];
        // A cached copy is usable only at the tile's present size, since the restore copies it
        // texel for texel.
        const bool cacheOk = m_cacheValid[i] && m_cacheTexture[i] && m_cacheSize[i] == cascade.tile.size;
        // Compares with the matrix of the last capture, not of the last frame, so slow drift adds
        // up until it passes the tolerance and forces a redraw.
        bool moved = false;
        for (int e = 0; e < 16; ++e)
            moved = moved || std::abs(cascade.viewProjection.m[e] - m_cachedViewProj[i].m[e]) > 5e-5f;
        // A caster classed as static can still be moved now and then; one such move makes the
        // cached depth stale.
        bool changed = false;
        for (uint32_t index : m_casters.staticCasters[i])
            if (index < m_casters.entries.size() && m_casters.entries[index].movedThisFrame)
                changed = true;
        // Catches casters entering or leaving the cascade while the view stays still.
        const bool listChanged = CasterListHash(m_casters.staticCasters[i]) != m_cachedCasterHash[i];
        // Motion since the previous frame is tracked separately. It does not force a redraw by
        // itself; it tells captureDirectionalCascadeCaches whether a copy is worth making.
        bool movedSinceLastFrame = false;
        for (int e = 0; e < 16 && m_lastViewProjKnown[i]; ++e)
            movedSinceLastFrame
                = movedSinceLastFrame || std::abs(cascade.viewProjection.m[e] - m_lastViewProj[i].m[e]) > 5e-5f;
        m_lastViewProj[i] = cascade.viewProjection;
        m_lastViewProjKnown[i] = true;
        // Last frame's value is shifted over before the new one is written; swapping these two
        // lines would make both flags equal.
        m_movingBefore[i] = m_movingNow[i];
        m_movingNow[i] = movedSinceLastFrame || changed;
        // Even an unchanged cascade is refreshed now and then. With four cascades, 1 and 2 redraw
        // at frames 180 and 360 and cascade 3 at 360, so all three meet on that frame. The second
        // of exactly two cascades uses 300.
        const uint64_t period = i == 3 ? 360 : (i == 1 && cascades.size() == 2 ? 300 : 180);
        const bool periodic = cacheOk && m_frameCounter % period == 0;
        m_needsRender[i] = !cacheOk || listChanged || periodic || moved || changed;
        // Independent of m_needsRender: moving casters are drawn over the static depth whether
        // that was drawn, restored or still in place.
        m_dynamicOverlay[i] = !m_casters.dynamicCasters[i].empty();
        m_stats.cascadeRendered[i] = m_needsRender[i] ? 1 : 0;
        m_stats.cascadeOverlaid[i] = m_dynamicOverlay[i] ? 1 : 0;
    }
}

// Brings the static depth back into the tiles of cascades that are not drawn this frame. Cascade 0
// is never captured, so it has nothing to restore here.
void ShadowRenderPass::restoreDirectionalCascadeCaches(
    GPU::CommandBuffer* commandBuffer, const LightingSystem& lighting)
{
    const auto& cascades = lighting.cascades();
    if (!commandBuffer || cascades.empty())
        return;
    GPU::BlitCommandEncoder* blit = nullptr;
    for (size_t i = 0; i < std::min<size_t>(cascades.size(), 4); ++i) {
        const ShadowAtlasTile& tile = cascades[i].tile;
        if (!tile.valid || m_needsRender[i] || !m_cacheTexture[i] || !m_cacheValid[i])
            continue;
        // The generation names one particular capture. If the tile still holds it, with nothing
        // drawn over it since, the copy can be left out.
        if (atlasHolds(i, tile, m_cacheGeneration[i])) {
            m_stats.cascadeRestored[i] = 1;
            continue;
        }
        // The encoder is opened only for the first tile that really needs a copy, so a frame with
        // nothing to restore opens none.
        if (!blit) {
            blit = commandBuffer->blitCommandEncoder();
            if (!blit)
                return;
            blit->setLabel("Shadow cascade restore");
        }
        blit->copyFromTexture(m_cacheTexture[i], 0, 0, GPU::Origin {}, GPU::Size {tile.size, tile.size, 1},
            m_atlasTexture, tile.layer, 0, GPU::Origin {tile.x, tile.y, 0});
        m_stats.cascadeRestored[i] = 1;
        // Release first, then hold: the other way round the release would drop the hold just made
        // for this very region.
        releaseAtlasRegion(tile);
        holdAtlasTile(i, tile, m_cacheGeneration[i]);
    }
    if (blit)
        blit->endEncoding();
}

// Draws the cascades that are due and reports whether cascade 0 was encoded, which execute() needs
// before it may hold that tile.
bool ShadowRenderPass::renderDirectional(GPU::CommandBuffer* commandBuffer, const LightingSystem& lighting)
{
    const auto& cascades = lighting.cascades();
    if (cascades.empty())
        return false;
    // If the whole atlas was cleared in one pass the tiles need no clear of their own; otherwise
    // each one clears itself while it is drawn.
    const bool clearTiles = !clearWholeAtlasForCascades(commandBuffer, lighting);
    bool cascadeZeroDrawn = false;
    if (cascades[0].tile.valid && m_needsRender[0])
        cascadeZeroDrawn = renderDirectionalCascade(commandBuffer, cascades[0].viewProjection, cascades[0].tile, 0,
            m_casters.allCasters[0], clearTiles, nullptr);
    // The other cascades get static casters only, since their tiles are about to be captured.
    // Moving ones follow in renderDirectionalDynamicOverlays.
    for (size_t i = 1; i < std::min<size_t>(cascades.size(), 4); ++i)
        if (cascades[i].tile.valid && m_needsRender[i])
            renderDirectionalCascade(commandBuffer, cascades[i].viewProjection, cascades[i].tile, i,
                m_casters.staticCasters[i], clearTiles, nullptr);
    return cascadeZeroDrawn;
}

bool ShadowRenderPass::clearWholeAtlasForCascades(GPU::CommandBuffer* commandBuffer, const LightingSystem& lighting)
{
    // Only when nothing in the atlas outlives this frame's draws: every cascade tile is drawn again (none is
    // kept or restored), and no spot or area tile, the only other tiles, is kept (the drawn ones clear their
    // own tiles after).
    const auto& cascades = lighting.cascades();
    // The clearing pass covers a single slice, so this shortcut is limited to an atlas with one
    // layer.
    if (!commandBuffer || !m_atlasTexture || m_atlasLayers != 1)
        return false;
    bool any = false;
    for (size_t i = 0; i < std::min<size_t>(cascades.size(), 4); ++i) {
        if (!cascades[i].tile.valid)
            continue;
        if (!m_needsRender[i] || cascades[i].tile.layer != 0)
            return false;
        any = true;
    }
    if (!any || anyLocalTileKept())
        return false;
    GPU::RenderPassDescriptor pass;
    pass.depthAttachment.texture = m_atlasTexture;
    pass.depthAttachment.loadAction = GPU::LoadAction::Clear;
    pass.depthAttachment.storeAction = GPU::StoreAction::Store;
    pass.depthAttachment.clearDepth = 1.0;
    attachGpuTiming(pass, false);
    GPU::RenderCommandEncoder* encoder = commandBuffer->renderCommandEncoder(pass);
    if (!encoder)
        return false;
    encoder->setLabel("Shadow Atlas Clear");
    encoder->endEncoding();
    // Nothing the atlas held before survives.
    m_held = {};
    m_heldTiles.clear();
    return true;
}

// Copies the freshly drawn cascades 1 to 3 into their cache textures and stores the matrix, caster
// hash and generation that later frames compare with.
void ShadowRenderPass::captureDirectionalCascadeCaches(
    GPU::CommandBuffer* commandBuffer, const LightingSystem& lighting)
{
    const auto& cascades = lighting.cascades();
    if (!commandBuffer || !m_device || cascades.empty())
        return;
    GPU::BlitCommandEncoder* blit = nullptr;
    for (size_t i = 1; i < std::min<size_t>(cascades.size(), 4); ++i) {
        const ShadowAtlasTile& tile = cascades[i].tile;
        if (!tile.valid || !m_needsRender[i])
            continue;
        // With motion in frames 10 to 12, frame 10 is still captured, 11 and 12 are not and
        // invalidate the cache. Frame 13 then draws because the cache is invalid, and captures.
        if (m_movingNow[i] && m_movingBefore[i]) {
            // Moving for a second frame: the tile will most likely be drawn again next frame, so the copy is
            // left out. Once the motion stops, that frame draws the cascade and captures it.
            m_cacheValid[i] = false;
            continue;
        }
        const uint32_t s = tile.size;
        // The texture is replaced when the tile size changes. A failed allocation records size 0
        // and leaves the cache invalid, so the cascade is simply drawn again next frame.
        if (!m_cacheTexture[i] || m_cacheSize[i] != s) {
            m_cacheTexture[i].reset();
            GPU::TextureDescriptor desc;
            desc.pixelFormat = GPU::PixelFormat::Depth16Unorm;
            desc.width = desc.height = s;
            desc.usage = GPU::TextureUsage::ShaderRead | GPU::TextureUsage::RenderTarget;
            desc.storageMode = GPU::StorageMode::Private;
            m_cacheTexture[i] = m_device->newTexture(desc);
            m_cacheSize[i] = m_cacheTexture[i] ? s : 0;
        }
        if (!m_cacheTexture[i]) {
            m_cacheValid[i] = false;
            continue;
        }
        if (!blit) {
            blit = commandBuffer->blitCommandEncoder();
            if (!blit)
                return;
            blit->setLabel("Shadow cascade capture");
        }
        blit->copyFromTexture(m_atlasTexture, tile.layer, 0, GPU::Origin {tile.x, tile.y, 0},
            GPU::Size {s, s, 1}, m_cacheTexture[i], 0, 0, GPU::Origin {});
        m_cacheValid[i] = true;
        // A new generation marks both the copy and the atlas tile as equal. If nothing is drawn
        // over the tile, the next restore finds it in place and copies nothing.
        holdAtlasTile(i, tile, ++m_cacheGeneration[i]);
        // Matrix and hash describe what was captured and are updated only together with the copy;
        // the schedule would otherwise accept stale depth.
        m_cachedViewProj[i] = cascades[i].viewProjection;
        m_cachedCasterHash[i] = CasterListHash(m_casters.staticCasters[i]);
        m_stats.cascadeCaptured[i] = 1;
    }
    if (blit)
        blit->endEncoding();
}

// Adds moving casters to cascades 1 to 3 without clearing, so the depth test keeps whichever
// surface is nearer to the light. The draw releases the tile's hold, which makes the next restore
// copy the static depth back and so removes this frame's moving shapes.
void ShadowRenderPass::renderDirectionalDynamicOverlays(
    GPU::CommandBuffer* commandBuffer, const LightingSystem& lighting)
{
    const auto& cascades = lighting.cascades();
    for (size_t i = 1; i < 4 && i < cascades.size(); ++i) {
        if (!m_dynamicOverlay[i] || !cascades[i].tile.valid || m_casters.dynamicCasters[i].empty())
            continue;
        m_stats.cascadeOverlaid[i] = 1;
        renderDirectionalCascade(commandBuffer, cascades[i].viewProjection, cascades[i].tile, i,
            m_casters.dynamicCasters[i], false, nullptr);
    }
}

// Binds constants, albedo, opacity and sampler at the same fragment slots the instanced path uses.
// A texture may be null here; the flags in the constants tell the shader to leave it out. Without
// a sampler nothing is bound.
void ShadowRenderPass::bindShadowAlpha(GPU::RenderCommandEncoder& encoder, const Material* material, bool)
{
    if (!material || !m_shadowSampler)
        return;
    const ShadowAlphaParams params = alphaParamsOf(material);
    encoder.setFragmentBytes(&params, sizeof(params), 0);
    encoder.setFragmentTexture(gpuTexture(material->albedoTexture), 0);
    encoder.setFragmentTexture(gpuTexture(material->opacityTexture), 1);
    encoder.setFragmentSamplerState(m_shadowSampler, 0);
}

// Draws one caster and sends only the state that differs from the previous draw. The state object
// belongs to one encoder: bindings do not carry over, so each new encoder starts with a fresh one.
void ShadowRenderPass::drawCaster(GPU::RenderCommandEncoder& encoder, EncoderState& state,
    const ShadowCasterEntry& entry, const GPU::Ref<GPU::RenderPipelineState>& pipeline, bool bindAlpha,
    const CasterTarget& target, int category)
{
    const Material* material = entry.material.get();
    const GPU::CullMode cull = MainPassCullMode(material);
    if (state.cullMode != static_cast<int>(cull)) {
        encoder.setCullMode(cull);
        state.cullMode = static_cast<int>(cull);
    }
    if (state.pipeline != pipeline.get()) {
        encoder.setRenderPipelineState(pipeline);
        state.pipeline = pipeline.get();
    }
    ShadowDrawUniforms uniforms;
    std::memcpy(uniforms.lightViewProjection, target.viewProjection.m, 64);
    std::memcpy(uniforms.world, entry.worldMatrix.m, 64);
    std::memcpy(uniforms.lightPositionNear, target.lightPositionNear, 16);
    std::memcpy(uniforms.farPlane, target.farPlane, 16);
    // Casters sorted by material and mesh repeat both; what is already bound is not sent again.
    if (state.vertexBuffer != entry.vertexBuffer.get()) {
        encoder.setVertexBuffer(entry.vertexBuffer, 0, 0);
        state.vertexBuffer = entry.vertexBuffer.get();
    }
    // The mesh is part of the test because the constants include its bounds. materialBound
    // separates "nothing sent yet" from "sent for a null material", which the pointer alone could
    // not.
    if (!state.materialBound || state.material != material || state.mesh != entry.mesh.get()) {
        Vector3 centre, size;
        if (entry.mesh) {
            centre = (entry.mesh->bounds.min + entry.mesh->bounds.max) * 0.5f;
            size = entry.mesh->bounds.max - entry.mesh->bounds.min;
        }
        const ShadowMaterialParams params
            = materialParamsOf(material, centre, size, false, m_cameraPosition, m_time);
        encoder.setVertexBytes(&params, sizeof(params), 3);
        state.materialBound = true;
        state.material = material;
        state.mesh = entry.mesh.get();
    }
    // Recognises a skinned pipeline by a non-zero stride in vertex layout 4, the slot of the bone
    // weights. A skinned caster that fell back to the rigid pipeline thus skips the skinning
    // buffers.
    const bool skinnedPipeline = pipeline->descriptor().vertexDescriptor
        && pipeline->descriptor().vertexDescriptor->layouts[4].stride != 0;
    if (entry.gpuSkinned && skinnedPipeline) {
        encoder.setVertexBuffer(entry.skinWeightBuffer, 0, 4);
        const auto& bones = entry.skinnedRenderer->boneMatrices;
        const size_t bytes = bones.size() * sizeof(Matrix4x4);
        size_t offset = 0;
        // Each draw takes its own slice of the skinning buffer. The GPU reads it only after
        // encoding, so reusing a slice within the frame would give earlier draws the later bones.
        if (bytes > 0 && allocateSkinningSlice(bytes, offset) && m_skinningBuffer->contents()) {
            std::memcpy(static_cast<uint8_t*>(m_skinningBuffer->contents()) + offset, bones.data(), bytes);
            encoder.setVertexBuffer(m_skinningBuffer, offset, 2);
        }
    }
    // Depends on the pipeline actually chosen: a cutout drawn with the solid pipeline does not
    // need the alpha inputs.
    if (bindAlpha && entry.cutout)
        bindShadowAlpha(encoder, material, false);
    encoder.setVertexBytes(&uniforms, sizeof(uniforms), 1);
    encoder.drawIndexedPrimitives(
        GPU::PrimitiveType::Triangle, entry.indexCount, GPU::IndexType::UInt32, entry.indexBuffer, 0, 1);
    recordDraw(entry.indexCount, 1, entry.cutout, category);
}

// Draws a list of casters into one tile, for cascades (k from 0 to 3) and, with a target texture
// and k = 4, for inset maps. It returns true even when no caster was drawn, since an empty tile is
// a valid result.
bool ShadowRenderPass::renderDirectionalCascade(GPU::CommandBuffer* commandBuffer,
    const Matrix4x4& viewProjection, const ShadowAtlasTile& tile, size_t k,
    const std::vector<uint32_t>& casterIndices, bool clearTile, const GPU::Ref<GPU::Texture>& target)
{
    if (!commandBuffer || !tile.valid)
        return false;
    const GPU::Ref<GPU::Texture>& texture = target ? target : m_atlasTexture;
    if (!texture)
        return false;
    // Hold records describe the shadow atlas only. They must be dropped before drawing, or a later
    // frame could take the new depth for the old content.
    if (!target)
        releaseAtlasRegion(tile);
    GPU::RenderPassDescriptor pass;
    pass.depthAttachment.texture = texture;
    pass.depthAttachment.slice = tile.layer;
    // The pass loads rather than clears, because a load action applies to the whole slice and
    // would wipe the neighbouring tiles. The tile alone is cleared further down, by a draw inside
    // the scissor.
    pass.depthAttachment.loadAction = GPU::LoadAction::Load;
    pass.depthAttachment.storeAction = GPU::StoreAction::Store;
    pass.depthAttachment.clearDepth = 1.0;
    attachGpuTiming(pass, false);
    GPU::RenderCommandEncoder* encoder = commandBuffer->renderCommandEncoder(pass);
    if (!encoder)
        return false;
    encoder->setLabel(k < 4 ? "Shadow Cascade" : "Inset Shadow");
    encoder->setDepthStencilState(m_depthLessEqual);
    encoder->setFrontFacingWinding(GPU::Winding::CounterClockwise);
    // Pushes the stored depth away from the light, by a constant and by slope, so that lit
    // surfaces do not shadow themselves.
    encoder->setDepthBias(2.0f, 2.5f, 0.0f);
    encoder->setViewport({double(tile.x), double(tile.y), double(tile.size), double(tile.size), 0.0, 1.0});
    // The viewport only maps coordinates; it is the scissor that confines the clear to this tile.
    encoder->setScissorRect({tile.x, tile.y, tile.size, tile.size});
    if (clearTile)
        clearAtlasTile(*encoder);

    const PipelineSet& set = m_pipelines[Directional];
    CasterTarget casterTarget;
    casterTarget.viewProjection = viewProjection;
    // Created after the tile clear, so no pipeline that the clear may have bound is mistaken for
    // the current one.
    EncoderState state;
    // Inset maps with k = 4 also count as far here and take the same cutout variants as cascades 2
    // and 3.
    const bool far = k >= 2;
    for (uint32_t index : casterIndices) {
        if (index >= m_casters.entries.size())
            continue;
        const ShadowCasterEntry& e = m_casters.entries[index];
        const bool skinned = e.gpuSkinned && set.skinned;
        const auto& cutouts = skinned ? set.cutoutSkinned : set.cutout;
        const bool albedoOnly = albedoOnlyCutout(e.material.get());
        // Borrowed from the table: no reference count changes per draw.
        const GPU::Ref<GPU::RenderPipelineState>* chosen = nullptr;
        // The first variant that exists wins, so the calls go from most to least specific. A far
        // cutout with only an albedo texture tries 3, 2, 1, 0 and at last the solid pipeline.
        auto pick = [&chosen](const GPU::Ref<GPU::RenderPipelineState>& candidate) {
            if (!chosen && candidate)
                chosen = &candidate;
        };
        bool cutoutChosen = false;
        if (e.cutout) {
            if (far && albedoOnly)
                pick(cutouts[3]);
            if (far)
                pick(cutouts[2]);
            if (albedoOnly)
                pick(cutouts[1]);
            pick(cutouts[0]);
            // Read before the solid fallback is tried. If no cutout variant exists, the caster is
            // drawn solid and no alpha inputs are bound.
            cutoutChosen = chosen != nullptr;
        }
        pick(skinned ? set.skinned : set.base);
        if (!chosen)
            continue;
        drawCaster(*encoder, state, e, *chosen, cutoutChosen, casterTarget, k < 4 ? static_cast<int>(k) : -1);
    }
    encoder->endEncoding();
    return true;
}

// Builds one plan per light, in the order of lightData: tile, casters inside its frustum and a
// content key that decides whether last time's depth can stay. It runs before the cascades because
// the whole-atlas clear asks whether any tile is kept.
void ShadowRenderPass::planLocalTiles(const LightingSystem& lighting)
{
    const auto& records = lighting.shadowData();
    const auto& lights = lighting.lightData();
    m_localTiles.clear();
    m_localTiles.resize(lights.size());
    for (size_t i = 0; i < lights.size(); ++i) {
        const LightGPUData& light = lights[i];
        const int64_t index = truncated(light.shadowIndex);
        if (index < 0 || index >= static_cast<int64_t>(records.size()))
            continue;
        const int64_t type = truncated(light.type);
        Kind kind;
        if (type == 2)
            kind = Spot;
        else if (type == 3 || type == 4)
            kind = Area;
        else
            continue;
        // Without a pipeline for this kind the plan stays inactive, and the later steps pass over
        // it.
        if (!m_pipelines[kind].base)
            continue;
        LocalTilePlan& plan = m_localTiles[i];
        plan.active = true;
        plan.kind = kind;
        // Points into the lighting system's records and is therefore good for this frame only;
        // execute() clears the plans at its end.
        plan.record = &records[static_cast<size_t>(index)];
        const ShadowAtlasTile tile = tileOfRecord(*plan.record, m_atlasSize);
        plan.tile = {tile.x, tile.y, tile.size, tile.layer};
        const uint32_t flags = static_cast<uint32_t>(std::max<int64_t>(nearest(light.flags), 0));
        plan.excludeFirstPerson = (flags & LightGPUData::ExcludeFirstPerson) != 0;
        // Of the three bits in the mask only the lowest may be set: 0x08 qualifies, 0x18 does not.
        // Such a light leaves out static casters here and instanced ones in renderInstancedLocal.
        plan.bakedStatic = (flags & 0x38u) == 8u;
        Matrix4x4 viewProjection;
        std::memcpy(viewProjection.m, plan.record->viewProjection, 64);
        const auto planes = ExtractShadowFrustumPlanes(viewProjection);
        // Stores indices, not copies. The same list feeds the content key and the draw, so what is
        // compared is what would be drawn.
        for (uint32_t c = 0; c < m_casters.entries.size(); ++c) {
            const ShadowCasterEntry& e = m_casters.entries[c];
            if ((plan.bakedStatic && e.staticCaster)
                || (plan.excludeFirstPerson && IsFirstPersonShadowCaster(e.entity))
                || boxOutside(planes, e.boundsCenter, e.boundsSize, e.boundsRadius))
                continue;
            plan.casters.push_back(c);
        }
        plan.key = localTileContentKey(plan);
        // The key's references move into the plan at once, because the next light's key uses the
        // same list.
        plan.references = std::move(m_keyReferences);
        m_keyReferences.clear();
        // A key of 0 never matches, so content that cannot be identified is always drawn again.
        plan.kept = plan.key != 0 && tileHolds(plan.tile, plan.key);
        if (plan.kept)
            plan.references.clear();
    }
}

// Draws the spot and area tiles that are not kept. A draw that fails sets the key to 0, so
// holdLocalTiles does not record the tile as finished.
void ShadowRenderPass::renderLocal(GPU::CommandBuffer* commandBuffer, const LightingSystem&)
{
    for (LocalTilePlan& plan : m_localTiles) {
        if (!plan.active)
            continue;
        if (plan.kept) {
            ++m_localReuse.tilesKept;
            continue;
        }
        ++m_localReuse.tilesDrawn;
        if (!renderLightRange(commandBuffer, plan))
            plan.key = 0;
    }
}

// Clears and draws one planned tile. The caster indices come from this frame's plan and are used
// without a bounds check, so the entries must not change between planning and drawing.
bool ShadowRenderPass::renderLightRange(GPU::CommandBuffer* commandBuffer, const LocalTilePlan& plan)
{
    const PipelineSet& set = m_pipelines[plan.kind];
    if (!set.base || !plan.record || !commandBuffer)
        return false;
    const ShadowAtlasTile tile {true, plan.tile.x, plan.tile.y, plan.tile.size, plan.tile.layer};
    releaseAtlasRegion(tile);
    GPU::RenderPassDescriptor pass;
    pass.depthAttachment.texture = m_atlasTexture;
    pass.depthAttachment.slice = tile.layer;
    pass.depthAttachment.loadAction = GPU::LoadAction::Load;
    pass.depthAttachment.storeAction = GPU::StoreAction::Store;
    attachGpuTiming(pass, false);
    GPU::RenderCommandEncoder* encoder = commandBuffer->renderCommandEncoder(pass);
    if (!encoder)
        return false;
    encoder->setLabel(plan.kind == Spot ? "Spot Shadow" : "Area Shadow");
    encoder->setDepthStencilState(m_depthLessEqual);
    encoder->setFrontFacingWinding(GPU::Winding::CounterClockwise);
    encoder->setDepthBias(2.0f, 2.5f, 0.0f);
    encoder->setViewport({double(tile.x), double(tile.y), double(tile.size), double(tile.size), 0.0, 1.0});
    encoder->setScissorRect({tile.x, tile.y, tile.size, tile.size});
    clearAtlasTile(*encoder);

    CasterTarget target;
    std::memcpy(target.viewProjection.m, plan.record->viewProjection, 64);
    EncoderState state;
    for (uint32_t index : plan.casters) {
        const ShadowCasterEntry& e = m_casters.entries[index];
        GPU::Ref<GPU::RenderPipelineState> chosen;
        bool cutoutChosen = false;
        // A cutout caster falls back to the solid pipeline of its own family, skinned or rigid,
        // when the alpha-tested one is missing.
        if (e.gpuSkinned && set.skinned) {
            cutoutChosen = e.cutout && set.cutoutSkinned[0];
            chosen = cutoutChosen ? set.cutoutSkinned[0] : set.skinned;
        } else {
            cutoutChosen = e.cutout && set.cutout[0];
            chosen = cutoutChosen ? set.cutout[0] : set.base;
        }
        if (!chosen)
            continue;
        drawCaster(*encoder, state, e, chosen, cutoutChosen, target, -1);
    }
    encoder->endEncoding();
    return true;
}

// Works in three passes: find the highest cube number per tier, make sure each tier's texture
// array is large enough, then draw the cubes whose content key no longer matches.
void ShadowRenderPass::renderPointCubes(GPU::CommandBuffer* commandBuffer, const LightingSystem& lighting)
{
    const PipelineSet& set = m_pipelines[Point];
    const auto& lights = lighting.lightData();
    const auto& records = lighting.shadowData();
    // One flag per prepared light, read later by renderInstancedLocal. It is reset before the
    // early return so that flags from another frame cannot suppress draws.
    m_pointCubeKept.assign(lighting.preparedLights().size(), 0);
    if (!set.base || lights.empty() || records.empty() || !m_device)
        return;
    uint32_t tierLights[4] = {};
    uint32_t tierHighest[4] = {};
    auto pointRecord = [&](const LightGPUData& light) -> const ShadowGPUData* {
        if (nearest(light.type) != 1)
            return nullptr;
        const int64_t index = nearest(light.shadowIndex);
        if (index < 0 || index >= static_cast<int64_t>(records.size()))
            return nullptr;
        return &records[static_cast<size_t>(index)];
    };
    auto tierOf = [](const ShadowGPUData& record) {
        return static_cast<size_t>(std::clamp<int64_t>(nearest(record.layerOrTier), 0, 3));
    };
    // For point lights this shared record field holds the cube's number within its tier, not a
    // texel size.
    auto cubeOf = [](const ShadowGPUData& record) {
        return static_cast<uint32_t>(std::max(record.texelSizeOrSlot, 0.0f));
    };
    for (const LightGPUData& light : lights) {
        const ShadowGPUData* record = pointRecord(light);
        if (!record)
            continue;
        const size_t tier = tierOf(*record);
        ++tierLights[tier];
        tierHighest[tier] = std::max(tierHighest[tier], cubeOf(*record));
    }
    for (size_t t = 0; t < 4; ++t) {
        if (tierLights[t] == 0)
            continue;
        if (m_pointCubeTiers.size() < 4)
            m_pointCubeTiers.resize(4);
        // Six slices per cube, counted up to the highest number in use: a highest cube of 2 needs
        // 18. An array that is already larger is kept, so the textures only grow.
        const uint32_t need = 6 * (tierHighest[t] + 1);
        GPU::Ref<GPU::Texture>& texture = m_pointCubeTiers[t];
        if (texture && texture->width() == kPointTierSizes[t] && texture->arrayLength() >= need)
            continue;
        texture.reset();
        GPU::TextureDescriptor desc;
        desc.textureType = GPU::TextureType::Type2DArray;
        desc.pixelFormat = GPU::PixelFormat::Depth16Unorm;
        desc.width = desc.height = kPointTierSizes[t];
        desc.arrayLength = need;
        desc.usage = GPU::TextureUsage::ShaderRead | GPU::TextureUsage::RenderTarget;
        desc.storageMode = GPU::StorageMode::Private;
        texture = m_device->newTexture(desc);
        if (texture)
            texture->setLabel("Point Shadow Tier " + std::to_string(t));
    }

    const auto& prepared = lighting.preparedLights();
    // Prepared lights and GPU light records are matched by index. The component type and the
    // record type are both checked, so a light is drawn only where the two agree that it is a
    // point light.
    for (size_t k = 0; k < prepared.size() && k < lights.size(); ++k) {
        const Light* component = prepared[k].light;
        if (!component || component->type != Light::Type::Point)
            continue;
        const ShadowGPUData* record = pointRecord(lights[k]);
        if (!record)
            continue;
        const size_t tier = tierOf(*record);
        if (tier >= m_pointCubeTiers.size() || !m_pointCubeTiers[tier])
            continue;
        // In a point-light record this field is the face size in texels, not a fraction of the
        // atlas as for spot and area tiles.
        const uint32_t faceSize = static_cast<uint32_t>(std::max(record->atlasRect[0], 1.0f));
        const uint32_t baseSlice = 6 * cubeOf(*record);
        const Vector3 eye = prepared[k].position;
        CasterTarget target;
        target.lightPositionNear[0] = eye.x;
        target.lightPositionNear[1] = eye.y;
        target.lightPositionNear[2] = eye.z;
        target.lightPositionNear[3] = record->nearPlane;
        target.farPlane[0] = record->farPlane;
        std::array<std::array<Vector4, 6>, 6> facePlanes;
        for (int f = 0; f < 6; ++f)
            facePlanes[f] = ExtractShadowFrustumPlanes(
                pointFaceViewProjection(eye, f, record->nearPlane, record->farPlane));
        auto drawnIn = [&](const ShadowCasterEntry& e, int f) {
            return e.mesh && e.vertexBuffer && e.indexBuffer
                && !boxOutside(facePlanes[f], e.boundsCenter, e.boundsSize, e.boundsRadius);
        };
        m_cubeCasters.clear();
        // Collects the casters that touch at least one face. The break lists each only once, and
        // this list is what the content key is made from.
        for (uint32_t i = 0; i < m_casters.entries.size(); ++i)
            for (int f = 0; f < 6; ++f)
                if (drawnIn(m_casters.entries[i], f)) {
                    m_cubeCasters.push_back(i);
                    break;
                }
        const GPU::Ref<GPU::Texture>& tierTexture = m_pointCubeTiers[tier];
        const uint64_t key = pointCubeContentKey(
            eye, record->nearPlane, record->farPlane, faceSize, tierTexture.get(), baseSlice, m_cubeCasters);
        // The key is looked up with the texture and base slice, so depth is reused only for the
        // very cube it was drawn into.
        if (key != 0 && cubeHolds(tierTexture.get(), baseSlice, key)) {
            m_pointCubeKept[k] = 1;
            ++m_localReuse.cubesKept;
            m_keyReferences.clear();
            continue;
        }
        ++m_localReuse.cubesDrawn;
        // Forgotten first: an encoder failing part way leaves faces that match no key.
        std::vector<std::shared_ptr<const void>> references = std::move(m_keyReferences);
        holdCube(tierTexture, baseSlice, 0);
        for (int f = 0; f < 6; ++f) {
            GPU::RenderPassDescriptor pass;
            pass.depthAttachment.texture = tierTexture;
            pass.depthAttachment.slice = baseSlice + static_cast<uint32_t>(f);
            // A face owns its whole slice, so a clear on load is enough and no scissor is needed,
            // unlike in the atlas.
            pass.depthAttachment.loadAction = GPU::LoadAction::Clear;
            pass.depthAttachment.storeAction = GPU::StoreAction::Store;
            pass.depthAttachment.clearDepth = 1.0;
            attachGpuTiming(pass, false);
            GPU::RenderCommandEncoder* encoder = commandBuffer->renderCommandEncoder(pass);
            if (!encoder)
                return;
            encoder->setLabel("Point Shadow Face");
            encoder->setDepthStencilState(m_depthLessEqual);
            encoder->setFrontFacingWinding(GPU::Winding::CounterClockwise);
            encoder->setDepthBias(0.45f, 0.75f, 0.0f);
            encoder->setViewport({0.0, 0.0, double(faceSize), double(faceSize), 0.0, 1.0});
            target.viewProjection = pointFaceViewProjection(eye, f, record->nearPlane, record->farPlane);
            EncoderState state;
            for (uint32_t i : m_cubeCasters) {
                const ShadowCasterEntry& e = m_casters.entries[i];
                // The list covers the cube as a whole; this second test skips casters that do not
                // reach the current face.
                if (!drawnIn(e, f))
                    continue;
                const bool skinned = e.gpuSkinned && e.skinWeightBuffer && set.skinned;
                GPU::Ref<GPU::RenderPipelineState> chosen;
                bool cutoutChosen;
                if (skinned) {
                    cutoutChosen = e.cutout && set.cutoutSkinned[0];
                    chosen = cutoutChosen ? set.cutoutSkinned[0] : set.skinned;
                } else {
                    cutoutChosen = e.cutout && set.cutout[0];
                    chosen = cutoutChosen ? set.cutout[0] : set.base;
                }
                if (!chosen)
                    continue;
                drawCaster(*encoder, state, e, chosen, cutoutChosen, target, -1);
            }
            encoder->endEncoding();
        }
        // The references were set aside while the hold was emptied. They return now so that the
        // new hold gets them along with the key, which happens only after all six faces were
        // encoded.
        m_keyReferences = std::move(references);
        holdCube(tierTexture, baseSlice, key);
    }
}

// Adds instanced casters to the spot, area and point maps drawn this frame. Kept tiles and cubes
// are skipped because they already contain these casters, so their content keys have to cover the
// instanced draws as well.
void ShadowRenderPass::renderInstancedLocal(GPU::CommandBuffer* commandBuffer, const LightingSystem& lighting)
{
    const auto& lights = lighting.lightData();
    const auto& records = lighting.shadowData();
    for (size_t i = 0; i < lights.size(); ++i) {
        const LightGPUData& light = lights[i];
        LocalTilePlan* plan = i < m_localTiles.size() && m_localTiles[i].active ? &m_localTiles[i] : nullptr;
        if (plan && plan->kept)
            continue;
        const int64_t index = truncated(light.shadowIndex);
        if (index < 0 || index >= static_cast<int64_t>(records.size()))
            continue;
        const int64_t type = truncated(light.type);
        const uint32_t flags = static_cast<uint32_t>(std::max<int64_t>(nearest(light.flags), 0));
        // Point lights are handled in the second half. Lights with the baked-static flag pattern
        // get no instanced casters at all.
        if (type == 1 || (flags & 0x38u) == 8u)
            continue;
        Kind kind;
        if (type == 3 || type == 4)
            kind = Area;
        else if (type == 2)
            kind = Spot;
        else
            continue;
        if (!m_pipelines[kind].instanced)
            continue;
        const ShadowGPUData& record = records[static_cast<size_t>(index)];
        Matrix4x4 viewProjection;
        std::memcpy(viewProjection.m, record.viewProjection, 64);
        // A failure leaves the tile without some of its casters, so the plan's key goes to 0 and
        // the tile is drawn again next frame.
        if (!renderInstancedRange(commandBuffer, viewProjection, tileOfRecord(record, m_atlasSize), kind, -1)
            && plan)
            plan->key = 0;
    }

    if (!m_pipelines[Point].instanced)
        return;
    const auto& prepared = lighting.preparedLights();
    for (size_t k = 0; k < prepared.size() && k < lights.size(); ++k) {
        const Light* component = prepared[k].light;
        if (!component || component->type != Light::Type::Point || nearest(lights[k].type) != 1
            || (k < m_pointCubeKept.size() && m_pointCubeKept[k]))
            continue;
        const int64_t index = nearest(lights[k].shadowIndex);
        if (index < 0 || index >= static_cast<int64_t>(records.size()))
            continue;
        const ShadowGPUData& record = records[static_cast<size_t>(index)];
        const size_t tier = static_cast<size_t>(std::clamp<int64_t>(nearest(record.layerOrTier), 0, 3));
        if (tier >= m_pointCubeTiers.size() || !m_pointCubeTiers[tier])
            continue;
        const uint32_t faceSize = static_cast<uint32_t>(std::max(record.atlasRect[0], 1.0f));
        const uint32_t baseSlice = 6 * static_cast<uint32_t>(std::max(record.texelSizeOrSlot, 0.0f));
        const Vector3 eye = prepared[k].position;
        const Vector4 positionNear(eye.x, eye.y, eye.z, record.nearPlane);
        const Vector4 farPlane(record.farPlane, 0.0f, 0.0f, 0.0f);
        bool drawn = true;
        for (int f = 0; f < 6; ++f) {
            const Matrix4x4 face = pointFaceViewProjection(eye, f, record.nearPlane, record.farPlane);
            if (!renderInstancedCubeFace(commandBuffer, m_pointCubeTiers[tier], baseSlice + static_cast<uint32_t>(f),
                    faceSize, face, positionNear, farPlane))
                drawn = false;
        }
        // renderPointCubes has already held the cube under its key. If a face now lacks its
        // instanced casters, that hold is withdrawn.
        if (!drawn)
            holdCube(m_pointCubeTiers[tier], baseSlice, 0);
    }
}

// Draws all instanced casters into one atlas tile. The result means "the tile is complete", so an
// empty list returns true, while a missing pipeline or tile returns false.
bool ShadowRenderPass::renderInstancedRange(GPU::CommandBuffer* commandBuffer, const Matrix4x4& viewProjection,
    const ShadowAtlasTile& tile, Kind kind, int category)
{
    if (!m_pipelines[kind].instanced || !tile.valid)
        return false;
    // Tested before the release: with nothing to draw, the tile keeps its hold.
    if (preparedInstancedDraws().empty())
        return true;
    releaseAtlasRegion(tile);
    const GPU::Viewport viewport {double(tile.x), double(tile.y), double(tile.size), double(tile.size), 0.0, 1.0};
    const GPU::ScissorRect scissor {tile.x, tile.y, tile.size, tile.size};
    return drawInstanced(commandBuffer, m_atlasTexture, tile.layer, viewport, &scissor, 2.0f, 2.5f, viewProjection,
        nullptr, nullptr, kind, kind == Directional, category, "Shadow atlas instance cull",
        "Shadow atlas indirect args", "Shadow atlas instanced draw");
}

bool ShadowRenderPass::renderInstancedCubeFace(GPU::CommandBuffer* commandBuffer,
    const GPU::Ref<GPU::Texture>& tierTexture, uint32_t slice, uint32_t faceSize, const Matrix4x4& viewProjection,
    const Vector4& lightPositionNear, const Vector4& farPlane)
{
    // Nothing to draw counts as success here too, so the cube's hold stays in place.
    if (!tierTexture || !m_pipelines[Point].instanced || preparedInstancedDraws().empty())
        return true;
    const GPU::Viewport viewport {0.0, 0.0, double(faceSize), double(faceSize), 0.0, 1.0};
    return drawInstanced(commandBuffer, tierTexture, slice, viewport, nullptr, 0.45f, 0.75f, viewProjection,
        &lightPositionNear, &farPlane, Point, false, -1, "Point-shadow instance cull", "Point-shadow indirect args",
        "Point-shadow instanced draw");
}

// Draws the prepared instances into one slice in up to three steps: a compute pass copies the
// visible instances into shared scratch memory and counts them, a second writes the counts into
// indirect arguments, and a render pass draws from those. The light position and far plane are
// passed for point lights only.
bool ShadowRenderPass::drawInstanced(GPU::CommandBuffer* commandBuffer, const GPU::Ref<GPU::Texture>& target,
    uint32_t slice, const GPU::Viewport& viewport, const GPU::ScissorRect* scissor, float depthBias,
    float slopeScale, const Matrix4x4& viewProjection, const Vector4* lightPositionNear, const Vector4* farPlane,
    Kind kind, bool allowFarVariants, int category, const char* cullLabel, const char* indirectLabel,
    const char* drawLabel)
{
    const auto& draws = preparedInstancedDraws();
    const PipelineSet& set = m_pipelines[kind];
    if (draws.empty())
        return true;
    if (!commandBuffer || !target || !set.instanced)
        return false;
    // Both kernels are needed. Without them each draw submits its full instance range directly and
    // the result is the same, only slower.
    const bool culled = m_cullKernel && m_indirectKernel;
    size_t cullOffset = 0, countOffset = 0, indirectOffset = 0;
    const uint32_t n = static_cast<uint32_t>(draws.size());
    if (culled) {
        // Slots are gapless, so the last draw's start plus its count is the total: 150 + 30 = 180
        // for the three draws of 100, 50 and 30.
        const uint64_t total = uint64_t(draws.back().firstSlot) + draws.back().instanceCount;
        if (total == 0)
            return true;
        // Every call gets its own region of the arenas: one 4-byte counter and one 20-byte
        // argument record per draw. The GPU runs after all lights are encoded, so sharing a region
        // would mix their results.
        if (!allocateInstanceScratch(total * kInstanceRecordBytes, size_t(n) * 4, size_t(n) * 20, cullOffset,
                countOffset, indirectOffset))
            return false;
        auto* counts = static_cast<uint8_t*>(m_countArena.buffer->contents());
        auto* arguments = static_cast<uint8_t*>(m_indirectArena.buffer->contents());
        if (!counts || !arguments)
            return false;
        std::memset(counts + countOffset, 0, size_t(n) * 4);
        for (uint32_t i = 0; i < n; ++i) {
            // Five 32-bit values as an indexed indirect draw expects them. The index count is
            // known now; the instance count starts at 0 and comes from the second kernel.
            const uint32_t record[5] = {draws[i].indexCount, 0, 0, 0, 0};
            std::memcpy(arguments + indirectOffset + size_t(i) * 20, record, 20);
        }
        const auto planes = ExtractShadowFrustumPlanes(viewProjection);
        GPU::ComputeCommandEncoder* cull = commandBuffer->computeCommandEncoder();
        if (!cull)
            return false;
        cull->setLabel(cullLabel);
        cull->setComputePipelineState(m_cullKernel);
        for (uint32_t w = 0; w < n; ++w) {
            const PreparedInstancedShadowDraw& d = draws[w];
            ShadowCullParams params;
            for (int p = 0; p < 6; ++p) {
                params.planes[p][0] = planes[p].x;
                params.planes[p][1] = planes[p].y;
                params.planes[p][2] = planes[p].z;
                params.planes[p][3] = planes[p].w;
            }
            std::memcpy(params.cullCentre, &d.cullCentre, 16);
            std::memcpy(params.cullExtent, &d.cullExtent, 16);
            params.firstInstance = d.firstInstance;
            params.firstSlot = d.firstSlot;
            params.instanceCount = d.instanceCount;
            params.counterIndex = w;
            // Bound from the start of the buffer because firstInstance already accounts for the
            // draw's offset. Adding the offset here would apply it twice.
            cull->setBuffer(d.instanceBuffer, 0, 0);
            cull->setBuffer(m_cullArena.buffer, cullOffset, 1);
            cull->setBuffer(m_countArena.buffer, countOffset, 2);
            cull->setBytes(&params, sizeof(params), 3);
            // Rounded up to whole groups of 64: 100 instances dispatch 128 threads. The
            // instanceCount in the parameters tells the kernel where the real ones end.
            cull->dispatchThreads({(d.instanceCount + 63) / 64 * 64, 1, 1}, {64, 1, 1});
        }
        cull->endEncoding();
        GPU::ComputeCommandEncoder* indirect = commandBuffer->computeCommandEncoder();
        if (!indirect)
            return false;
        indirect->setLabel(indirectLabel);
        indirect->setComputePipelineState(m_indirectKernel);
        indirect->setBuffer(m_countArena.buffer, countOffset, 0);
        indirect->setBuffer(m_indirectArena.buffer, indirectOffset, 1);
        // The record count bounds the rounded-up dispatch: the arena holds other lights' records past it.
        const uint32_t count[4] = {n, 0, 0, 0};
        indirect->setBytes(count, sizeof(count), 2);
        indirect->dispatchThreads({(n + 63) / 64 * 64, 1, 1}, {64, 1, 1});
        indirect->endEncoding();
    }

    GPU::RenderPassDescriptor pass;
    pass.depthAttachment.texture = target;
    pass.depthAttachment.slice = slice;
    // Keeps the depth already drawn, so instanced and single casters end up in the same map.
    pass.depthAttachment.loadAction = GPU::LoadAction::Load;
    pass.depthAttachment.storeAction = GPU::StoreAction::Store;
    attachGpuTiming(pass, false);
    GPU::RenderCommandEncoder* encoder = commandBuffer->renderCommandEncoder(pass);
    if (!encoder)
        return false;
    encoder->setLabel(drawLabel);
    encoder->setDepthStencilState(m_depthLessEqual);
    encoder->setFrontFacingWinding(GPU::Winding::CounterClockwise);
    encoder->setDepthBias(depthBias, slopeScale, 0.0f);
    encoder->setViewport(viewport);
    if (scissor)
        encoder->setScissorRect(*scissor);
    const GPU::RenderPipelineState* current = set.instanced.get();
    encoder->setRenderPipelineState(set.instanced);
    encoder->setVertexBytes(viewProjection.m, 64, 1);
    if (lightPositionNear)
        encoder->setVertexBytes(lightPositionNear, 16, 4);
    if (farPlane)
        encoder->setVertexBytes(farPlane, 16, 5);
    for (uint32_t m = 0; m < n; ++m) {
        const PreparedInstancedShadowDraw& d = draws[m];
        GPU::Ref<GPU::RenderPipelineState> chosen;
        if (d.cutout) {
            const auto& cutouts = set.cutoutInstanced;
            // Same preference as in renderDirectionalCascade: far albedo-only, far, albedo-only,
            // general. Only cascades allow the first three; category is the cascade index.
            if (allowFarVariants && cutouts[3] && category >= 2 && d.albedoOnly)
                chosen = cutouts[3];
            else if (allowFarVariants && category > 1 && cutouts[2])
                chosen = cutouts[2];
            else if (allowFarVariants && d.albedoOnly && cutouts[1])
                chosen = cutouts[1];
            else
                chosen = cutouts[0];
        }
        // A cutout draw without any cutout pipeline takes the other branch and is drawn solid.
        if (chosen && d.cutout) {
            if (current != chosen.get()) {
                encoder->setRenderPipelineState(chosen);
                current = chosen.get();
            }
            encoder->setFragmentBytes(&d.alphaParams, sizeof(d.alphaParams), 0);
            encoder->setFragmentTexture(d.albedoTexture, 0);
            encoder->setFragmentTexture(d.opacityTexture, 1);
            if (m_shadowSampler)
                encoder->setFragmentSamplerState(m_shadowSampler, 0);
        } else if (current != set.instanced.get()) {
            encoder->setRenderPipelineState(set.instanced);
            current = set.instanced.get();
        }
        encoder->setCullMode(d.cullMode);
        encoder->setVertexBuffer(d.vertexBuffer, 0, 0);
        encoder->setVertexBytes(&d.materialParams, sizeof(d.materialParams), 3);
        if (culled) {
            // Points the draw at its own slot range in the cull output, where the visible
            // instances were packed. A firstSlot of 150 starts 150 records after this call's
            // offset.
            encoder->setVertexBuffer(m_cullArena.buffer, cullOffset + size_t(d.firstSlot) * kInstanceRecordBytes, 2);
            encoder->drawIndexedPrimitives(GPU::PrimitiveType::Triangle, GPU::IndexType::UInt32, d.indexBuffer, 0,
                m_indirectArena.buffer, indirectOffset + size_t(m) * 20);
        } else {
            encoder->setVertexBuffer(d.instanceBuffer, d.instanceOffset, 2);
            encoder->drawIndexedPrimitives(GPU::PrimitiveType::Triangle, d.indexCount, GPU::IndexType::UInt32,
                d.indexBuffer, 0, d.instanceCount);
        }
        // Counts the submitted instances. How many the GPU culled is not known on the CPU, so the
        // triangle figure is an upper bound.
        recordDraw(d.indexCount, d.instanceCount, d.cutout, category);
    }
    encoder->endEncoding();
    return true;
}

// Gives nearby skinned characters shadow maps of their own. Casters are grouped per character, the
// nearest groups are kept, each picks one or two lights, and every map drawn adds a record to the
// buffer the shaders read.
void ShadowRenderPass::renderInsetShadows(
    GPU::CommandBuffer* commandBuffer, Camera* camera, const LightingSystem& lighting)
{
    if (!camera || !commandBuffer || !m_inset.enabled || !camera->getEntity() || !m_insetAtlasTexture
        || !m_currentInsetFrameBuffer)
        return;

    // One character: all its skinned casters with their common box. The bounds start inverted so
    // that the first caster's box replaces them completely.
    struct CasterGroup {
        const Entity* key = nullptr;
        std::vector<uint32_t> casterIndices;
        Vector3 boundsMin {FLT_MAX, FLT_MAX, FLT_MAX};
        Vector3 boundsMax {-FLT_MAX, -FLT_MAX, -FLT_MAX};
        float distanceSq = 0.0f;
        bool firstPerson = false;
    };
    std::vector<CasterGroup> groups;
    std::unordered_map<const Entity*, size_t> groupOf;
    for (uint32_t i = 0; i < m_casters.entries.size(); ++i) {
        const ShadowCasterEntry& e = m_casters.entries[i];
        // The negated comparison also rejects a NaN radius. Static casters and first-person view
        // models get no inset map.
        if (!e.entity || !e.skinnedRenderer || e.staticCaster || !(e.boundsRadius > 0.02f)
            || IsFirstPersonViewModel(e.entity))
            continue;
        const Entity* key = e.entity;
        int depth = 0;
        // Climbs from the caster through at most ten entities to the nearest one with a grouping
        // component, so body, clothing and hair below it share a map. Without one, the caster's
        // own entity is the group.
        for (const Entity* a = e.entity; a && depth < 10; a = a->getParent(), ++depth) {
            bool groups = false;
            for (const auto& component : a->getComponents())
                if (component && component->groupsInsetShadows())
                    groups = true;
            if (groups) {
                key = a;
                break;
            }
        }
        auto [it, inserted] = groupOf.try_emplace(key, groups.size());
        if (inserted) {
            groups.emplace_back();
            groups.back().key = key;
        }
        CasterGroup& g = groups[it->second];
        g.casterIndices.push_back(i);
        // One such caster is enough to mark the group, and lights that exclude first person then
        // skip the group as a whole.
        if (!g.firstPerson && IsFirstPersonShadowCaster(e.entity))
            g.firstPerson = true;
        const Vector3 half = e.boundsSize * 0.5f;
        g.boundsMin = Vector3::Min(g.boundsMin, e.boundsCenter - half);
        g.boundsMax = Vector3::Max(g.boundsMax, e.boundsCenter + half);
    }
    const Vector3 cameraPosition = cameraWorldPosition(camera);
    const float maxDistanceSq = m_inset.distance * m_inset.distance;
    std::vector<CasterGroup> kept;
    for (CasterGroup& g : groups) {
        g.distanceSq = ((g.boundsMin + g.boundsMax) * 0.5f - cameraPosition).lengthSquared();
        if (!g.casterIndices.empty() && !(g.distanceSq > maxDistanceSq))
            kept.push_back(std::move(g));
    }
    // Nearest groups come first, so they get space and records before the atlas fills up. The sort
    // is stable: equal distances keep their caster order instead of swapping between frames.
    std::stable_sort(kept.begin(), kept.end(),
        [](const CasterGroup& a, const CasterGroup& b) { return a.distanceSq < b.distanceSq; });
    if (kept.size() > m_inset.maxCasters)
        kept.resize(m_inset.maxCasters);

    // Buffer layout: a 16-byte header, then 128 bytes per record, so record 2 starts at byte 272.
    // Unused records hold an identity matrix.
    std::vector<uint8_t> bytes(kInsetFrameBufferBytes, 0);
    for (uint32_t r = 0; r < kMaxInsetRecords; ++r)
        std::memcpy(bytes.data() + 16 + 128 * r, Matrix4x4::Identity.m, 64);

    const uint32_t atlasWidth = m_insetAtlasTexture->width();
    const uint32_t q = m_inset.quality;
    // Sizes tiles for the expected number of maps, two per group above quality 1. Five groups give
    // n = 10 and a 4 by 4 grid; in a 4096 atlas each cell is 1024, which is also the largest power
    // of two that fits.
    const uint32_t n = std::clamp<uint32_t>(static_cast<uint32_t>(kept.size()) * (q > 1 ? 2 : 1), 1, 16);
    const uint32_t cells = std::max<uint32_t>(static_cast<uint32_t>(std::ceil(std::sqrt(double(n)))), 1);
    uint32_t p = 1;
    while (p * 2 <= atlasWidth / cells)
        p *= 2;
    // Limits the configured resolution: 2048 becomes 512 at quality 1 and 1024 above it, while
    // quality 0 always uses 256.
    const uint32_t cap = q == 1 ? 512 : 1024;
    const uint32_t r = std::min(std::min(std::max(m_inset.resolution, 256u), cap), 1024u);
    const uint32_t base = q == 0 ? 256 : r;
    const uint32_t tile = std::min(p, base);
    const uint32_t nearTile = std::max(tile, 256u);
    // Distant groups get half the size but never less than 256: 1024 gives 512, and 256 stays 256.
    const uint32_t farTile = std::max(std::max(tile, 256u) / 2, 256u);

    uint32_t written = 0;
    uint32_t cursorX = 0, cursorY = 0, rowHeight = 0;
    const Light* mainLight = Light::s_MainLight;

    for (size_t h = 0; h < kept.size(); ++h) {
        const CasterGroup& g = kept[h];
        const float distance = std::sqrt(g.distanceSq);
        const uint32_t size = distance < 12.0f ? nearTile : farTile;
        const Vector3 centre = (g.boundsMin + g.boundsMax) * 0.5f;
        float radius = std::max((g.boundsMax - g.boundsMin).length() * 0.5f, 0.25f);
        // Rounds the radius up to the next sixteenth, so small changes of an animated box do not
        // resize the projection each frame. 0.9 becomes 0.9375, and the padded radius is then
        // 1.13.
        radius = std::ceil(radius * 16.0f) * 0.0625f;
        const float paddedRadius = radius * 1.12f + 0.08f;

        // Best and second light.
        const PreparedLight* best = nullptr;
        const PreparedLight* second = nullptr;
        float bestScore = -1.0f, secondScore = -1.0f;
        // Lights that take part in the static bake and whose mobility is not 2. They outrank all
        // others whatever the score; null is not preferred.
        auto preferred = [](const PreparedLight* l) {
            return l && l->light->contributeToStaticBake && l->light->mobility != 2;
        };
        for (const PreparedLight& prepared : lighting.preparedLights()) {
            const Light* light = prepared.light;
            if (!light || !light->castsShadows || light->runtimeSuppressed || !(light->intensity > 1e-4f))
                continue;
            const int type = static_cast<int>(light->type);
            if (type == 0 || type == 5 || (g.firstPerson && light->excludeFirstPerson))
                continue;
            const float distanceToLight = (centre - prepared.position).length();
            // Distance from the light to the surface of the group's sphere, negative when the
            // light is inside it. A gap beyond the light's range means it cannot reach the group.
            const float gap = distanceToLight - radius;
            const float reach = std::max(prepared.range, 0.1f);
            if (gap > reach)
                continue;
            const Vector3 lightDirection = prepared.direction.normalized();
            const Vector3 toGroup = distanceToLight > 1e-6f ? (centre - prepared.position) / distanceToLight
                                                            : lightDirection;
            float factor = 1.0f;
            if (type == 2) {
                // Widens the cone by the angle the group's sphere covers, so touching the edge is
                // enough. A 60 degree spot with radius 1 at distance 2 accepts up to 30 + 26.6
                // degrees; a group 50 degrees off the axis scores (0.643 - 0.551) / 0.134, about
                // 0.69.
                const float half = light->spotAngle * 0.5f * 3.14159265f / 180.0f;
                const float cone = std::cos(std::min(half + std::atan2(radius, std::max(distanceToLight, 0.05f)),
                    1.5393804f));
                const float d = lightDirection.dot(toGroup);
                if (d <= cone)
                    continue;
                factor = std::clamp((d - cone) / std::max(1.0f - std::cos(half), 0.04f), 0.05f, 1.0f);
            } else if (type == 3 || type == 4) {
                const float d = lightDirection.dot(toGroup);
                // Area lights shine forwards only, with a little tolerance at the edge. Straight
                // ahead the factor is 1, at a right angle 0.25.
                if (d <= -0.05f)
                    continue;
                factor = std::clamp(0.75f * d + 0.25f, 0.08f, 1.0f);
            }
            const bool thisPreferred = preferred(&prepared);
            if (preferred(best) && !thisPreferred)
                continue;
            // The first preferred light discards everything found so far, so a preferred score of
            // 0.1 replaces an ordinary 5. Best and second therefore always belong to the same
            // class.
            if (thisPreferred && best && !preferred(best)) {
                best = second = nullptr;
                bestScore = secondScore = -1.0f;
            }
            // Attenuation is measured somewhat in front of the centre, towards the light. Beyond
            // the range it is 0; falloff 1 uses the constant, linear and quadratic terms, anything
            // else a straight ramp: 2.5 of 10 gives 0.75.
            const float s = std::max(distanceToLight - 0.35f * radius, 0.0f);
            float attenuation;
            if (light->range < s) {
                attenuation = 0.0f;
            } else if (light->falloff == 1) {
                const float sum = light->attenuationConstant + light->attenuationLinear * std::max(s, 0.001f)
                    + light->attenuationQuadratic * s * s;
                attenuation = sum > 1e-6f ? 1.0f / sum : 0.0f;
            } else {
                attenuation = std::clamp(1.0f - s / light->range, 0.0f, 1.0f);
            }
            const float luminance = std::max(
                0.2126f * light->color.x + 0.7152f * light->color.y + 0.0722f * light->color.z, 0.02f);
            // Fades the score towards the end of the range, so a light loses its place gradually
            // rather than at a hard limit.
            const float edge = gap < 0.0f ? 1.0f : 1.0f - std::min(gap / reach, 1.0f);
            const float score = edge * edge * factor * attenuation * luminance * light->intensity
                / std::max(distanceToLight * distanceToLight, 0.35f);
            // The scores start at -1, so a light that reached this point with a score of 0 can
            // still be chosen.
            if (score > bestScore) {
                second = best;
                secondScore = bestScore;
                best = &prepared;
                bestScore = score;
            } else if (score > secondScore) {
                second = &prepared;
                secondScore = score;
            }
        }

        float e = 0.0f;
        const uint32_t groupsLeft = static_cast<uint32_t>(kept.size() - h);
        // A second map is allowed only if one record remains for each group still to come, this
        // one included, plus one extra: three groups left need four free records.
        if (q > 1 && second && kMaxInsetRecords - written >= groupsLeft + 1 && bestScore > 1e-6f) {
            const float ratio = std::clamp(secondScore / bestScore, 0.0f, 1.0f);
            // Blends the second light in smoothly between 12 and 40 percent of the best score.
            // Scores 1 and 0.26 give j = 0.5 and a smoothstep of 0.5; the share 0.26 / 1.26 =
            // 0.206 then becomes a weight of 0.103.
            const float j = std::clamp((ratio - 0.12f) / 0.28f, 0.0f, 1.0f);
            e = secondScore / std::max(bestScore + secondScore, 1e-6f) * j * j * (3.0f - 2.0f * j);
        }

        // Places, draws and records one map for the current group. A null light selects the
        // directional fallback. It returns false when records or atlas space have run out.
        auto renderMap = [&](const PreparedLight* light, float weight) -> bool {
            if (written >= kMaxInsetRecords)
                return false;
            // Tiles fill the atlas row by row. A new row starts below the tallest tile of the last
            // one, since near and far groups differ in size. The atlas is treated as square.
            if (cursorX + size > atlasWidth) {
                cursorX = 0;
                cursorY += rowHeight;
                rowHeight = 0;
            }
            if (cursorY + size > atlasWidth)
                return false;
            Matrix4x4 viewProjection;
            float texelSize, nearPlane, farPlane, baseStrength;
            Vector3 volumeMin = g.boundsMin, volumeMax = g.boundsMax;
            if (light) {
                const Vector3 toGroup = centre - light->position;
                const float f = toGroup.length();
                const Vector3 direction = toGroup / std::max(f, 0.03f);
                const bool area = light->light->type == Light::Type::RectArea
                    || light->light->type == Light::Type::DiskArea;
                const float depthExtent
                    = area ? std::clamp(5.0f * radius, 5.0f, 10.0f) : std::clamp(4.0f * radius, 3.0f, 8.0f);
                // The map covers the group and some depth behind it, within the light's reach. For
                // range 10, distance 4 and radius 1 on a spot: extent 4, near 2.65, far 4 + 1 + 4
                // + 0.35 = 9.35.
                const float reach = std::max(light->range, f + radius + 0.1f);
                const float extent = std::min(std::max(reach - f - radius, 0.35f), depthExtent);
                nearPlane = std::max(f - 1.35f * radius, 0.02f);
                farPlane = std::max(std::min(f + radius + extent + 0.35f, reach), nearPlane + 0.25f);
                // Switches the up vector when the light is nearly above or below, where the usual
                // one would be parallel to the view.
                const Vector3 up = std::abs(direction.dot(Vector3::Up)) > 0.98f ? Vector3::Forward : Vector3::Up;
                const Matrix4x4 view = ShadowLookAt(light->position, light->position + direction, up);
                // Opens the view a little wider than the padded sphere, limited to 14 to 132
                // degrees in full. With radius 1 at distance 4, atan(1.2 / 3.65) * 2.35 is 0.747,
                // so the half angle is about 21.4 degrees.
                const float angle = 2.35f * std::atan2(paddedRadius, std::max(f - 0.35f * radius, 0.05f));
                const float halfAngle = angle < 0.2443461f ? 0.12217305f : std::min(angle, 2.3038347f) / 2.0f;
                viewProjection = perspective(1.0f / std::tan(halfAngle), nearPlane, farPlane) * view;
                // World size of a texel at the group's centre. The example above gives 3.13 / 512,
                // about 0.0061.
                texelSize = f * 2.0f * std::tan(halfAngle) / static_cast<float>(size);
                baseStrength = preferred(light) ? 0.9f : 0.72f;
                const Vector3 corners[8] = {{g.boundsMin.x, g.boundsMin.y, g.boundsMin.z},
                    {g.boundsMax.x, g.boundsMin.y, g.boundsMin.z}, {g.boundsMin.x, g.boundsMax.y, g.boundsMin.z},
                    {g.boundsMax.x, g.boundsMax.y, g.boundsMin.z}, {g.boundsMin.x, g.boundsMin.y, g.boundsMax.z},
                    {g.boundsMax.x, g.boundsMin.y, g.boundsMax.z}, {g.boundsMin.x, g.boundsMax.y, g.boundsMax.z},
                    {g.boundsMax.x, g.boundsMax.y, g.boundsMax.z}};
                // Pushes each corner of the box away from the light by the extent, so the recorded
                // volume includes the surfaces behind the group that its shadow can fall on.
                for (const Vector3& corner : corners) {
                    const Vector3 away = corner - light->position;
                    const Vector3 step = away.length() > 1e-3f ? away.normalized() : direction;
                    volumeMin = Vector3::Min(volumeMin, corner + step * extent);
                    volumeMax = Vector3::Max(volumeMax, corner + step * extent);
                }
            } else {
                // Used when no local light qualifies: the main directional light's direction, or
                // straight down without one.
                Vector3 direction = Vector3::Down;
                if (mainLight && mainLight->type == Light::Type::Directional && mainLight->getEntity()
                    && mainLight->getEntity()->getTransform())
                    direction = mainLight->getEntity()->getTransform()->getRotation() * Vector3(0.0f, 0.0f, -1.0f);
                if (direction.lengthSquared() > 1e-6f)
                    direction = direction.normalized();
                const Vector3 eye = centre - direction * (radius + 1.0f);
                const Vector3 up = std::abs(direction.dot(Vector3::Up)) > 0.98f ? Vector3::Forward : Vector3::Up;
                const Matrix4x4 view = ShadowLookAt(eye, centre, up);
                const float depthExtent = std::clamp(4.0f * radius, 3.0f, 8.0f);
                nearPlane = 0.05f;
                // The eye sits radius + 1 before the centre. For radius 1 the group lies between 1
                // and 3, and the far plane at 4 + 2 + 1.75 = 7.75 leaves room for the ground
                // behind it.
                farPlane = std::max(depthExtent + 2.0f * radius + 1.0f + 0.75f, 1.05f);
                viewProjection = orthographic(paddedRadius, nearPlane, farPlane) * view;
                texelSize = 2.0f * paddedRadius / static_cast<float>(size);
                baseStrength = 0.82f;
                volumeMin = Vector3::Min(volumeMin, g.boundsMin + direction * depthExtent);
                volumeMax = Vector3::Max(volumeMax, g.boundsMax + direction * depthExtent);
            }
            const ShadowAtlasTile insetTile {true, cursorX, cursorY, size, 0};
            renderDirectionalCascade(
                commandBuffer, viewProjection, insetTile, 4, g.casterIndices, true, m_insetAtlasTexture);

            const float pad = std::max(0.22f * radius, 0.32f);
            // Fades out over the last 35 percent of the inset distance, at least 3 units, so a
            // character's map does not vanish at once. At a distance setting of 20 the fade starts
            // at 13 and is half done at 16.5.
            const float fadeSpan = std::max(m_inset.distance * 0.35f, 3.0f);
            const float fadeArg = (distance - (m_inset.distance - fadeSpan)) / fadeSpan;
            const float fade = fadeArg < 0.0f ? 1.0f : 1.0f - std::clamp(fadeArg, 0.0f, 1.0f);
            // 32 floats, matching the 128-byte stride: matrix, atlas rectangle, padded volume with
            // the group index and weight, then two values scaled from the texel size, the texel
            // size itself and the strength. The shader reads them by position, so the order is
            // fixed.
            float record[32] = {};
            std::memcpy(record, viewProjection.m, 64);
            const float w = static_cast<float>(atlasWidth);
            record[16] = cursorX / w;
            record[17] = cursorY / w;
            record[18] = size / w;
            record[19] = size / w;
            record[20] = volumeMin.x - pad;
            record[21] = volumeMin.y - pad;
            record[22] = volumeMin.z - pad;
            record[23] = static_cast<float>(h);
            record[24] = volumeMax.x + pad;
            record[25] = volumeMax.y + pad;
            record[26] = volumeMax.z + pad;
            record[27] = weight;
            // Expresses a texel as a share of the map's depth range. For 0.0061 over 6.7 this
            // gives 0.00078, above the lower limit.
            record[28] = std::max(texelSize / (farPlane - nearPlane) * 0.85f, 3.5e-4f);
            record[29] = std::clamp(texelSize * 1.25f, 0.008f, 0.035f);
            record[30] = texelSize;
            record[31] = baseStrength * fade;
            std::memcpy(bytes.data() + 16 + 128 * written, record, sizeof(record));
            ++written;
            cursorX += size;
            rowHeight = std::max(rowHeight, size);
            return true;
        };
        // If the first map does not fit, the loop ends; the groups left out are the farther ones.
        if (!renderMap(best, 1.0f - e))
            break;
        if (e > 0.005f)
            renderMap(second, e);
    }

    // Written last, once the number of records is final, so readers know how many of the slots
    // count.
    const float header[4] = {static_cast<float>(written), static_cast<float>(q), 0.0f, 0.0f};
    std::memcpy(bytes.data(), header, sizeof(header));
    if (void* contents = m_currentInsetFrameBuffer->contents())
        std::memcpy(contents, bytes.data(), bytes.size());
}

// Copies the pass's counters into the frame statistics. The restored total includes cascades whose
// tile was simply still in place, cascade 0 among them.
void RendererFrameStages::recordShadowPassStatistics(Renderer& self, const ShadowPassStats& stats)
{
    FrameStatistics& statistics = self.frameDriver().frameStatistics();
    statistics.shadowDrawCalls = stats.drawCalls;
    statistics.shadowTriangles = stats.triangles;
    statistics.shadowCutoutDrawCalls = stats.cutoutDrawCalls;
    statistics.shadowCutoutTriangles = stats.cutoutTriangles;
    uint32_t rendered = 0, restored = 0;
    for (size_t i = 0; i < 4; ++i) {
        rendered += stats.cascadeRendered[i];
        restored += stats.cascadeRestored[i];
    }
    statistics.shadowCascadesRendered = rendered;
    statistics.shadowCascadesRestored = restored;
    ShadowCascadeStatistics& cascades = statistics.shadowCascades;
    cascades.drawCalls = stats.categoryDrawCalls;
    cascades.triangles = stats.categoryTriangles;
    cascades.cutoutDrawCalls = stats.categoryCutoutDrawCalls;
    cascades.cutoutTriangles = stats.categoryCutoutTriangles;
    cascades.casters = stats.allCasterCounts;
    cascades.staticCasters = stats.staticCasterCounts;
    cascades.dynamicCasters = stats.dynamicCasterCounts;
    cascades.movedCasters = stats.movedCasterCounts;
    cascades.rendered = stats.cascadeRendered;
    cascades.restored = stats.cascadeRestored;
    cascades.captured = stats.cascadeCaptured;
    cascades.overlaid = stats.cascadeOverlaid;
}

// Hands the pass its settings for the frame and runs it. Hidden entities, frame slot, inset
// settings and timing are all read during execute(), so they have to be set before it.
void RendererFrameStages::encodeShadowMaps(Renderer& self, FrameContext& frame)
{
    if (!self.m_shadowRenderPass || !self.m_lightingSystem || !frame.commandBuffer)
        return;
    ShadowRenderPass& pass = *self.m_shadowRenderPass;
    pass.setExtraHiddenEntities(CollectShadowExtraHiddenEntities(frame.gather));
    pass.setFrameSlot(frame.slot);
    const auto& post = frame.scene->getSettings().postProcess;
    ShadowRenderPass::InsetSettings inset;
    inset.enabled = post.enabled && post.perObjectShadows;
    inset.distance = std::clamp(post.perObjectShadowDistance, 4.0f, 60.0f);
    // At most 8 groups with two maps each make 16, the upper limit used when the inset tiles are
    // sized.
    inset.maxCasters = static_cast<uint32_t>(std::clamp(post.perObjectShadowMaxCasters, 1, 8));
    const SceneQualitySettings& quality = self.quality().settings();
    inset.quality = static_cast<uint32_t>(std::clamp(quality.shadowQuality, 0, 3));
    inset.resolution = static_cast<uint32_t>(std::clamp(quality.shadowResolution, 256, 4096));
    pass.setInsetSettings(inset);
    pass.setGpuTiming(frame.counters, 0, 1);
    pass.execute(frame.commandBuffer.get(), frame.scene, frame.camera, *self.m_lightingSystem,
        frame.instancing.shadowDraws);
    // Read after execute(), which resets these counters at its start and fills them while
    // encoding.
    recordShadowPassStatistics(self, pass.stats());
    FrameStatistics& statistics = self.frameDriver().frameStatistics();
    const LocalShadowReuseStats& reuse = pass.localReuseStats();
    statistics.shadowTilesDrawn = reuse.tilesDrawn;
    statistics.shadowTilesKept = reuse.tilesKept;
    statistics.shadowCubesDrawn = reuse.cubesDrawn;
    statistics.shadowCubesKept = reuse.cubesKept;
}

} // namespace Solvarin
