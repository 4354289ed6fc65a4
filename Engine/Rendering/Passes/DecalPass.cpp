// The "Decal DBuffer" pass: after the prepass, every visible decal is drawn as a full-screen triangle,
// scissored to its projected box, into the albedo, normal and ORM decal targets.
#include "Rendering/Passes/DecalPass.h"

#include "Core/Math/Finite.h"
#include "Core/Math/Vector4.h"
#include "Rendering/Frame/FrameContext.h"
#include "Rendering/Frame/FrameStages.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Pipelines/RendererPipelines.h"
#include "Rendering/Renderer.h"
#include "Rendering/Textures/Texture2D.h"
#include "Scene/Components/Effects/Decal.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace Solvarin {

// Projects the eight corners of the decal's unit cube and turns their bounds into a pixel
// rectangle. False means there is nothing to draw, and `scissor` is then left unwritten.
bool ComputeDecalScissor(const Math::Matrix4x4& decalMatrix, const Math::Matrix4x4& viewProjection,
    uint32_t width, uint32_t height, DecalScissor& scissor)
{
    if (width == 0 || height == 0)
        return false;
    const Math::Matrix4x4 toClip = viewProjection * decalMatrix;
    float minX = 0.0f, minY = 0.0f, maxX = 0.0f, maxY = 0.0f;
    int usable = 0;
    for (int corner = 0; corner < 8; ++corner) {
        const Math::Vector4 local {(corner & 1) ? 0.5f : -0.5f, (corner & 2) ? 0.5f : -0.5f,
            (corner & 4) ? 0.5f : -0.5f, 1.0f};
        // Dividing by a w at or below zero would mirror a corner from behind the camera onto the
        // screen, so such corners are left out of the bounds and only counted as missing.
        const Math::Vector4 clip = toClip * local;
        // Written so that NaN counts as not usable.
        if (!(clip.w > 0.0001f && clip.z >= 0.0f))
            continue;
        const float x = clip.x / clip.w, y = clip.y / clip.w;
        if (usable == 0) {
            minX = maxX = x;
            minY = maxY = y;
        } else {
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
        ++usable;
    }
    if (usable == 0)
        return false;
    // With some corners missing, the bounds of the rest can be smaller than the visible part of
    // the box, so the whole target is used. This is the case when the camera stands inside a
    // decal.
    if (usable < 8) {
        scissor = {0, 0, width, height};
        return true;
    }
    // This test comes after the partial case because the bounds are complete only when all eight
    // corners took part.
    if (minX > 1.0f || minY > 1.0f || maxX < -1.0f || maxY < -1.0f)
        return false;
    // Clamping before the casts keeps corners far off screen, whose coordinates can be huge,
    // within the range of the integers.
    const auto clamp1 = [](float v) { return std::clamp(v, -1.0f, 1.0f); };
    const auto u = [&](float x) { return clamp1(x) * 0.5f + 0.5f; };
    const double w = width, h = height;
    const int64_t left = static_cast<int64_t>(std::floor(u(minX) * w));
    // Clip space y points up while scissor rows count down, so the top edge comes from `maxY` and
    // the bottom from `minY`.
    const int64_t top = static_cast<int64_t>(std::floor((1.0 - u(maxY)) * h));
    const int64_t right = static_cast<int64_t>(std::ceil(u(maxX) * w));
    const int64_t bottom = static_cast<int64_t>(std::ceil((1.0 - u(minY)) * h));
    // Adds two pixels on each side, then holds both ends inside the target. At width 1920, x from
    // -0.5 to 0.25 gives 480 to 1200, which grows to 478 to 1202. `hi` is never below `lo`, so the
    // later subtraction cannot go negative.
    const auto grow = [](int64_t low, int64_t high, int64_t size, int64_t& lo, int64_t& hi) {
        lo = std::min(low >= 2 ? low - 2 : 0, size);
        hi = std::max(std::min(high + 2, size), lo);
    };
    int64_t x0, x1, y0, y1;
    grow(left, right, width, x0, x1);
    grow(top, bottom, height, y0, y1);
    if (x1 <= x0 || y1 <= y0)
        return false;
    scissor = {uint64_t(x0), uint64_t(y0), uint64_t(x1 - x0), uint64_t(y1 - y0)};
    return true;
}

// The result is also the index into `decalPipelines`. It looks only at whether a texture is set,
// so one without a GPU handle still selects its variant and the fallback is bound in its place.
uint32_t DecalVariantFlags(const Decal& decal)
{
    return (decal.normalTexture ? kDecalNormalTexture : 0u) | (decal.ormTexture ? kDecalOrmTexture : 0u)
        | (decal.maskTexture ? kDecalMaskTexture : 0u);
}

// `projection` must be invertible, as its inverse goes into the block; `encodeDecalBuffer` drops
// decals that fail this before they get here.
DecalUniformsGPU MakeDecalUniforms(
    const Decal& decal, const Math::Matrix4x4& projection, const Math::Matrix4x4& inverseViewProjection)
{
    DecalUniformsGPU block;
    block.colorOpacity[0] = decal.color.x;
    block.colorOpacity[1] = decal.color.y;
    block.colorOpacity[2] = decal.color.z;
    block.colorOpacity[3] = decal.opacity;
    block.tilingOffset[0] = decal.tiling.x;
    block.tilingOffset[1] = decal.tiling.y;
    block.tilingOffset[2] = decal.offset.x;
    block.tilingOffset[3] = decal.offset.y;
    block.softnessStrength[0] = decal.softness;
    block.softnessStrength[1] = std::clamp(decal.surfaceStrength, 0.0f, 1.0f);
    Math::Matrix4x4 axes = Math::Matrix4x4::Identity;
    // The axes are the projection's columns brought to unit length, so the size of the box does
    // not scale the normals: (0, 3, 4) becomes (0, 0.6, 0.8). A column of zero length stays zero
    // instead of dividing by zero. Without a normal texture the identity is sent.
    if (decal.normalTexture) {
        for (int c = 0; c < 3; ++c) {
            const Math::Vector4 column = projection.column(c);
            const float length = std::sqrt(column.x * column.x + column.y * column.y + column.z * column.z);
            const float scale = length > 0.0f ? 1.0f / length : 0.0f;
            axes(0, c) = column.x * scale;
            axes(1, c) = column.y * scale;
            axes(2, c) = column.z * scale;
            axes(3, c) = 0.0f;
        }
    }
    std::memcpy(block.axes, axes.m, sizeof(block.axes));
    // Read from right to left: clip space to world space, then world space into the decal's unit
    // cube.
    const Math::Matrix4x4 clipToDecal = projection.inversed() * inverseViewProjection;
    std::memcpy(block.clipToDecal, clipToDecal.m, sizeof(block.clipToDecal));
    return block;
}

namespace {

// One decal that passed the checks, kept between the gathering loop and the drawing loop. `decal`
// is borrowed from the scene's entity and used only within the same call.
struct DecalDraw {
    const Decal* decal = nullptr;
    Math::Matrix4x4 projection;
    DecalScissor scissor;
    uint32_t variant = 0;
};

} // namespace

// Gathers first and opens the pass second, so a frame without visible decals neither clears nor
// stores the three targets. `decalBufferActive` turns true only once an encoder exists.
void RendererFrameStages::encodeDecalBuffer(Renderer& self, FrameContext& frame)
{
    // Reset before the first early return, so a skipped pass cannot leave flags from before.
    frame.decalBufferActive = frame.anyNormalDecal = frame.anyOrmDecal = false;
    const RenderTargetState& targets = self.m_targets.live();
    const auto& pipelines = self.pipelines().builtin().decalPipelines;
    // Every variant's pipeline must exist, since the drawing loop indexes the array without
    // checking again.
    if (!frame.prepassRan || !frame.scene || !frame.commandBuffer
        || std::any_of(pipelines.begin(), pipelines.end(), [](const auto& p) { return !p; })
        || !targets.decalAlbedoTexture || !targets.decalNormalTexture || !targets.decalOrmTexture
        || !targets.depthTexture)
        return;

    std::vector<DecalDraw> draws;
    draws.reserve(64);
    for (const auto& owned : frame.scene->getEntities()) {
        const Entity* entity = owned.get();
        if (!entity || !entity->isActiveInHierarchy())
            continue;
        const auto* decal = entity->getComponent<Decal>();
        const Transform* transform = entity->getTransform();
        if (!decal || !decal->isEnabled() || !transform)
            continue;
        DecalDraw draw;
        draw.decal = decal;
        draw.projection = decal->projectionOverrideEnabled ? decal->projectionOverride : transform->getWorldMatrix();
        // A box that cannot be inverted would smear the decal over the whole rectangle.
        const float determinant = draw.projection.determinant();
        // The limit is on volume: a box of 0.0001 on each side has a determinant of about 1e-12,
        // and smaller ones are skipped. Flat boxes, with one axis scaled to zero, go the same way.
        if (!Math::finite(draw.projection) || !std::isfinite(determinant) || std::fabs(determinant) < 1e-12f)
            continue;
        if (!ComputeDecalScissor(draw.projection, frame.viewProjection, frame.renderWidth, frame.renderHeight,
                draw.scissor))
            continue;
        draw.variant = DecalVariantFlags(*decal);
        // Set only after the scissor test, so a decal off screen does not announce normal or ORM
        // output.
        frame.anyNormalDecal = frame.anyNormalDecal || (draw.variant & kDecalNormalTexture);
        frame.anyOrmDecal = frame.anyOrmDecal || (draw.variant & kDecalOrmTexture);
        // Draws keep the order of the scene's entities; nothing sorts them, so that order decides
        // which of two overlapping decals is drawn later.
        draws.push_back(draw);
    }
    if (draws.empty()) {
        frame.anyNormalDecal = frame.anyOrmDecal = false;
        return;
    }

    GPU::RenderPassDescriptor pass;
    const GPU::Ref<GPU::Texture>* outputs[3]
        = {&targets.decalAlbedoTexture, &targets.decalNormalTexture, &targets.decalOrmTexture};
    for (int i = 0; i < 3; ++i) {
        auto& attachment = pass.colorAttachments[i];
        attachment.texture = *outputs[i];
        // Clearing to zero, alpha included, gives pixels that no decal touches a known value in
        // all three targets.
        attachment.loadAction = GPU::LoadAction::Clear;
        attachment.storeAction = GPU::StoreAction::Store;
        attachment.clearColor = {0.0, 0.0, 0.0, 0.0};
    }
    GPU::RenderCommandEncoder* encoder = frame.commandBuffer->renderCommandEncoder(pass);
    if (!encoder) {
        frame.anyNormalDecal = frame.anyOrmDecal = false;
        return;
    }
    frame.decalBufferActive = true;
    encoder->setLabel("Decal DBuffer");
    encoder->setViewport(
        {0.0, 0.0, static_cast<double>(frame.renderWidth), static_cast<double>(frame.renderHeight), 0.0, 1.0});
    // Depth is bound as a texture to read; the pass has no depth attachment.
    encoder->setFragmentTexture(targets.depthTexture, 0);
    const auto& pointClamp = self.m_defaults.pointClampSamplerRef();
    const auto& linearClamp = self.m_defaults.linearClampSamplerRef();
    const auto& material = self.m_defaults.materialSamplerRef();
    // Either sampler can stand in for a missing first choice; with both missing the slot is left
    // unset.
    if (pointClamp || linearClamp)
        encoder->setFragmentSamplerState(pointClamp ? pointClamp : linearClamp, 0);
    if (material || linearClamp)
        encoder->setFragmentSamplerState(material ? material : linearClamp, 1);

    // The inverse of projection * view is the two inverses in reverse order. It is the same for
    // all decals, so it is worked out once.
    const Math::Matrix4x4 inverseViewProjection = frame.view.inversed() * frame.jitteredProjection.inversed();
    // A texture that is set but has no handle yet falls back like a missing one; if the fallback
    // is absent too, an empty reference is bound.
    const auto handle = [](const std::shared_ptr<Texture2D>& texture, const std::shared_ptr<Texture2D>& fallback) {
        if (texture && texture->handle)
            return texture->handle;
        return fallback ? fallback->handle : GPU::Ref<GPU::Texture>();
    };
    // No combination of the variant flags equals this value, so the first draw always sets its
    // pipeline; later draws set it only on a change.
    uint32_t boundVariant = ~0u;
    for (const DecalDraw& draw : draws) {
        // Narrowing to 32 bits loses nothing, as `ComputeDecalScissor` keeps the rectangle inside
        // the 32-bit render size.
        encoder->setScissorRect({static_cast<uint32_t>(draw.scissor.x), static_cast<uint32_t>(draw.scissor.y),
            static_cast<uint32_t>(draw.scissor.width), static_cast<uint32_t>(draw.scissor.height)});
        if (draw.variant != boundVariant) {
            encoder->setRenderPipelineState(pipelines[draw.variant]);
            boundVariant = draw.variant;
        }
        const DecalUniformsGPU block = MakeDecalUniforms(*draw.decal, draw.projection, inverseViewProjection);
        encoder->setFragmentBytes(&block, sizeof(block), 1);
        encoder->setFragmentTexture(handle(draw.decal->albedoTexture, self.m_defaults.whiteTexture()), 1);
        encoder->setFragmentTexture(
            handle(draw.decal->normalTexture, self.m_defaults.flatNormalTexture()), 2);
        encoder->setFragmentTexture(handle(draw.decal->ormTexture, self.m_defaults.blackTexture()), 3);
        encoder->setFragmentTexture(handle(draw.decal->maskTexture, self.m_defaults.whiteTexture()), 4);
        // No vertex buffer is bound: the vertex stage has only the indices 0 to 2 to work from,
        // and the scissor confines the result to the decal's rectangle.
        encoder->drawPrimitives(GPU::PrimitiveType::Triangle, 0, 3);
    }
    encoder->endEncoding();
}

} // namespace Solvarin
