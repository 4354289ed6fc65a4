#pragma once

// Paints a document context through the runtime UI renderer into a texture and reads the pixels back.

#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/GPU/Texture.h"
#include "Support/GPUTestContext.h"
#include "UI/Document/DocumentContext.h"
#include "UI/Document/DocumentPainter.h"
#include "UI/Runtime/Frame/RuntimeUIRenderInterface.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Solvarin::Testing {

/// Paints `context` with a painter of its own over `ui` into a `w` x `h` RGBA8 target cleared to (20, 20, 24)
/// and reads it into `rgba` (top row first); false when the read fails. The painter is gone on return, so
/// `ui` should hold none of its geometry or textures.
inline bool paintIntoTarget(GPU::Test::GPUTestContext& ctx, SolvarinUIRenderInterface& ui,
    const DocumentContext& context, uint32_t w, uint32_t h, std::vector<uint8_t>& rgba)
{
    DocumentPainter painter(ui);
    auto desc = GPU::TextureDescriptor::texture2D(GPU::PixelFormat::RGBA8Unorm, w, h, false);
    desc.usage = GPU::TextureUsage::RenderTarget | GPU::TextureUsage::ShaderRead;
    auto target = ctx.device->newTexture(desc);
    auto cb = ctx.queue->commandBuffer();
    GPU::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = target;
    pass.colorAttachments[0].loadAction = GPU::LoadAction::Clear;
    pass.colorAttachments[0].clearColor = {20 / 255.0, 20 / 255.0, 24 / 255.0, 1};
    auto* encoder = cb->renderCommandEncoder(pass);
    ui.beginFrame(cb.get(), encoder, w, h, static_cast<uint32_t>(GPU::PixelFormat::RGBA8Unorm));
    painter.render(context);
    ui.endFrame();
    encoder->endEncoding();
    cb->commit();
    cb->waitUntilCompleted();
    rgba.resize(static_cast<size_t>(w) * h * 4);
    return target->getBytes(rgba.data(), w * 4, GPU::Region::make2D(0, 0, w, h), 0);
}

} // namespace Solvarin::Testing
