#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace Solvarin {

/// One UI vertex, 20 bytes: pixel position (origin top left), premultiplied RGBA8 colour, texture coordinate.
struct UIVertex {
    float position[2] = {0, 0};
    uint8_t colour[4] = {0, 0, 0, 0};
    float texCoord[2] = {0, 0};
};
static_assert(sizeof(UIVertex) == 20, "the UI vertex layout is fixed at 20 bytes");

/// A compiled mesh of the drawing side; 0 is none.
using UIGeometryHandle = uintptr_t;
/// A texture of the drawing side; 0 is none (draws use white).
using UITextureHandle = uintptr_t;

/// A pixel rectangle: p0 (left, top) inclusive, p1 (right, bottom) exclusive.
struct UIRectangle {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

/// What the document engine draws through. Every call comes from the thread that drives the UI.
class UIRenderInterface {
public:
    virtual ~UIRenderInterface() = default;
    /// Copies the mesh; 0 when it cannot be kept.
    virtual UIGeometryHandle CompileGeometry(std::span<const UIVertex> vertices, std::span<const int32_t> indices) = 0;
    /// Draws a compiled mesh moved by the translation, with a texture or 0.
    virtual void RenderGeometry(UIGeometryHandle geometry, float translationX, float translationY,
        UITextureHandle texture) = 0;
    virtual void ReleaseGeometry(UIGeometryHandle geometry) = 0;
    /// The texture of an image source with its size in `width` and `height`; 0 when it cannot be loaded.
    virtual UITextureHandle LoadTexture(int32_t& width, int32_t& height, const std::string& source) = 0;
    /// A texture of premultiplied RGBA8 rows (width x height x 4 bytes); 0 on failure.
    virtual UITextureHandle GenerateTexture(std::span<const uint8_t> bytes, int32_t width, int32_t height) = 0;
    virtual void ReleaseTexture(UITextureHandle texture) = 0;
    virtual void EnableScissorRegion(bool enabled) = 0;
    virtual void SetScissorRegion(const UIRectangle& region) = 0;
    /// Sixteen column-major floats, or null for none.
    virtual void SetTransform(const float* matrix) = 0;
};

} // namespace Solvarin
