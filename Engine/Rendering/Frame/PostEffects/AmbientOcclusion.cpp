// Ambient occlusion and contact shadows: one occlusion pass and one blur pass at half the render size,
// read by the main pass at fragment texture 17 (red occlusion, green contact shadow). Contact shadows
// without ambient occlusion run their march alone ("Contact Shadows"), and their blur weighs depth and
// normals only at shadow edges, so open ground and shadow interiors cost a few reads.
#include "Rendering/Frame/PostEffects/AmbientOcclusion.h"

#include "Core/Math/Vector4.h"
#include "Rendering/Frame/FrameContext.h"
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/Frame/FrameStages.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/CounterSampleBuffer.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Pipelines/RendererPipelines.h"
#include "Rendering/Renderer.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace Solvarin {
namespace {

/// `value` clamped to [low, high]; NaN gives `low`.
float clampOrLow(float value, float low, float high)
{
    // The NaN test has to come first: every comparison with NaN is false, so std::clamp would hand
    // the NaN back and it would reach the shader.
    return std::isnan(value) ? low : std::clamp(value, low, high);
}

} // namespace

// Returns a unit vector in view space that points towards the light, the reverse of the direction
// the light travels. A light travelling along (0, -2, 0) has length 2 and gives (0, 1, 0) before
// the view transform. With no light, world up is used.
Math::Vector3 SSAOLightDirection(const std::optional<Math::Vector3>& lightDirection, const Math::Matrix4x4& view)
{
    const Math::Vector3 up {0.0f, 1.0f, 0.0f};
    Math::Vector3 towards = up;
    if (lightDirection) {
        const Math::Vector3 d = *lightDirection;
        const float lengthSquared = d.x * d.x + d.y * d.y + d.z * d.z;
        // Compares the squared length, so directions shorter than about 0.001 keep the up vector
        // instead of being divided by almost zero.
        if (lengthSquared > 1e-6f) {
            const float length = std::sqrt(lengthSquared);
            towards = {-d.x / length, -d.y / length, -d.z / length};
        }
    }
    // A w of 0 keeps the camera's translation out, as this is a direction and not a point.
    const Math::Vector4 v = view * Math::Vector4 {towards.x, towards.y, towards.z, 0.0f};
    const float lengthSquared = v.x * v.x + v.y * v.y + v.z * v.z;
    // Written as a negated greater-than so that a NaN length also takes the fallback, which a
    // plain less-equal test would let through.
    if (!(lengthSquared > 1e-6f))
        return up;
    const float length = std::sqrt(lengthSquared);
    return {v.x / length, v.y / length, v.z / length};
}

// Turns scene settings into shader values, limiting each setting to its range. A feature that is
// off gets strength 0 here, while its other values are still filled in.
SSAOUniforms BuildSSAOUniforms(const ScenePostProcessSettings& post, const FrameFeatures& features,
    uint32_t ssaoWidth, uint32_t ssaoHeight, const Math::Vector3& viewLightDirection)
{
    // A size of 0 counts as 1, which keeps the inverse sizes below finite.
    const float width = static_cast<float>(std::max(ssaoWidth, 1u));
    const float height = static_cast<float>(std::max(ssaoHeight, 1u));
    SSAOUniforms u;
    u.radius = clampOrLow(post.ssaoRadius, 0.05f, 2.0f);
    // The bias follows the radius at 2 percent within fixed limits: a radius of 0.5 gives 0.01,
    // 0.05 gives 0.001 raised to 0.004, and 2.0 gives 0.04 lowered to 0.03.
    u.bias = std::clamp(u.radius * 0.02f, 0.004f, 0.03f);
    u.occlusionStrength = features.ambientOcclusion ? clampOrLow(post.ssaoStrength, 0.0f, 3.0f) : 0.0f;
    u.falloff = 1.25f;
    // One noise unit spans four pixels, so a width of 960 gives a scale of 240.
    u.noiseScale[0] = width * 0.25f;
    u.noiseScale[1] = height * 0.25f;
    u.inverseSize[0] = 1.0f / width;
    u.inverseSize[1] = 1.0f / height;
    u.lightDirection[0] = viewLightDirection.x;
    u.lightDirection[1] = viewLightDirection.y;
    u.lightDirection[2] = viewLightDirection.z;
    u.contactDistance = clampOrLow(post.contactShadowDistance, 0.1f, 2.0f);
    u.contactThickness = clampOrLow(post.contactShadowThickness, 0.01f, 0.3f);
    u.contactStrength = features.contactShadows ? clampOrLow(post.contactShadowStrength, 0.0f, 1.0f) : 0.0f;
    u.contactSteps = 7.0f;
    u.occlusionSamples = 16.0f;
    return u;
}

SSAOBlurUniforms BuildSSAOBlurUniforms(uint32_t ssaoWidth, uint32_t ssaoHeight)
{
    SSAOBlurUniforms u;
    u.inverseSize[0] = 1.0f / static_cast<float>(std::max(ssaoWidth, 1u));
    u.inverseSize[1] = 1.0f / static_cast<float>(std::max(ssaoHeight, 1u));
    return u;
}

// The prepass state is a parameter because pipeline warm-up asks before the prepass has run and
// passes what it expects, while encodeAmbientOcclusion passes what happened. Either feature is
// enough, but both pipelines and all the textures must exist.
bool RendererFrameStages::ambientOcclusionPossible(const Renderer& self, const FrameContext& frame, bool prepassRan)
{
    const RenderTargetState& targets = self.m_targets.live();
    const auto& p = self.pipelines().builtin();
    return prepassRan && (frame.features.ambientOcclusion || frame.features.contactShadows) && p.ssaoPipeline
        && p.ssaoBlurPipeline && targets.ssaoTexture && targets.ssaoBlurTexture && targets.depthTexture
        && targets.normalTexture && p.ssaoNoiseTexture;
}

// Encodes the occlusion pass into ssaoTexture, then the blur from there into ssaoBlurTexture.
// Failure at any step returns early without setting frame.ambientOcclusionRan, the flag
// encodeMainScenePass passes on when it prepares the environment.
void RendererFrameStages::encodeAmbientOcclusion(Renderer& self, FrameContext& frame)
{
    const auto start = std::chrono::steady_clock::now();
    // Called on every way out, so early returns are timed too. The CPU time is written only while
    // GPU pass timing is off.
    const auto finish = [&] {
        if (!self.m_gpuPassTimingEnabled)
            self.frameDriver().frameStatistics().ssaoCpuMs
                = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    const RenderTargetState& targets = self.m_targets.live();
    const auto& p = self.pipelines().builtin();
    if (!ambientOcclusionPossible(self, frame, frame.prepassRan)) {
        finish();
        return;
    }

    std::optional<Math::Vector3> lightDirection;
    // Only a directional main light has one direction for the whole scene. For other types the
    // optional stays empty and SSAOLightDirection falls back to up.
    if (const Light* light = frame.lighting.mainLight; light && light->type == Light::Type::Directional) {
        const Entity* entity = light->getEntity();
        const Transform* transform = entity ? entity->getTransform() : nullptr;
        if (transform)
            lightDirection = transform->getRotation() * Math::Vector3 {0.0f, 0.0f, -1.0f};
    }
    const uint32_t width = targets.ssaoTexture->width(), height = targets.ssaoTexture->height();
    const SSAOUniforms uniforms = BuildSSAOUniforms(frame.scene->getSettings().postProcess, frame.features, width,
        height, SSAOLightDirection(lightDirection, frame.view));
    const SSAOBlurUniforms blur = BuildSSAOBlurUniforms(width, height);
    const GPU::Viewport viewport {0.0, 0.0, static_cast<double>(width), static_cast<double>(height), 0.0, 1.0};
    const auto& linear = self.m_defaults.linearClampSamplerRef();

    const auto open = [&](const GPU::Ref<GPU::Texture>& target, const char* label) {
        GPU::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = target;
        pass.colorAttachments[0].loadAction = GPU::LoadAction::Clear;
        pass.colorAttachments[0].storeAction = GPU::StoreAction::Store;
        pass.colorAttachments[0].clearColor = {1.0, 1.0, 1.0, 1.0};
        GPU::RenderCommandEncoder* encoder = frame.commandBuffer->renderCommandEncoder(pass);
        if (encoder) {
            encoder->setLabel(label);
            encoder->setViewport(viewport);
        }
        return encoder;
    };

    // Without ambient occlusion only the march runs, and its blur weighs only where the term changes.
    const bool contactOnly = !frame.features.ambientOcclusion && p.ssaoContactPipeline && p.ssaoContactBlurPipeline;
    // The contact-only path needs both of its pipelines. If either is missing, the full pair runs
    // instead, with an occlusion strength of 0 from BuildSSAOUniforms.
    GPU::RenderCommandEncoder* encoder = open(targets.ssaoTexture, contactOnly ? "Contact Shadows" : "SSAO");
    if (!encoder) {
        finish();
        return;
    }
    if (frame.counters)
        encoder->sampleCountersInBuffer(frame.counters, 6, false);
    encoder->setRenderPipelineState(contactOnly ? p.ssaoContactPipeline : p.ssaoPipeline);
    encoder->setFragmentBuffer(self.m_cameraUniformBuffer, 0, 0);
    encoder->setFragmentBytes(&uniforms, sizeof(uniforms), 1);
    encoder->setFragmentTexture(targets.depthTexture, 0);
    encoder->setFragmentTexture(targets.normalTexture, 1);
    encoder->setFragmentTexture(p.ssaoNoiseTexture, 2);
    if (linear)
        encoder->setFragmentSamplerState(linear, 0);
    // Sampler slot 1 prefers the material sampler and falls back to the linear clamp one.
    if (self.m_defaults.materialSamplerRef())
        encoder->setFragmentSamplerState(self.m_defaults.materialSamplerRef(), 1);
    else if (linear)
        encoder->setFragmentSamplerState(linear, 1);
    encoder->drawPrimitives(GPU::PrimitiveType::Triangle, 0, 3);
    // The first encoder has to end before the blur opens its own on the same command buffer, and
    // the blur samples what this pass stored.
    encoder->endEncoding();

    encoder = open(targets.ssaoBlurTexture, "SSAO Blur");
    // The occlusion texture is already encoded at this point, but the flag stays unset, so an
    // unblurred result is not announced as finished.
    if (!encoder) {
        finish();
        return;
    }
    // Uses the same contactOnly choice as the first pass, so the blur always matches the march or
    // the full occlusion that filled its input.
    encoder->setRenderPipelineState(contactOnly ? p.ssaoContactBlurPipeline : p.ssaoBlurPipeline);
    encoder->setFragmentBuffer(self.m_cameraUniformBuffer, 0, 0);
    encoder->setFragmentBytes(&blur, sizeof(blur), 1);
    encoder->setFragmentTexture(targets.ssaoTexture, 0);
    encoder->setFragmentTexture(targets.depthTexture, 1);
    encoder->setFragmentTexture(targets.normalTexture, 2);
    if (linear)
        encoder->setFragmentSamplerState(linear, 0);
    encoder->drawPrimitives(GPU::PrimitiveType::Triangle, 0, 3);
    // Sample 6 was taken at the start of the first pass, so the pair spans occlusion and blur
    // together.
    if (frame.counters)
        encoder->sampleCountersInBuffer(frame.counters, 7, true);
    encoder->endEncoding();

    // Set only after both passes have been encoded.
    frame.ambientOcclusionRan = true;
    finish();
}

} // namespace Solvarin
