/*
 * Translates the renderer's Metal-style enums into GL constants. Pixel formats go through one
 * lookup, glFormatInfo(), and the size, depth and stencil queries read their answers from its
 * entries. The other translations use either a switch or a table indexed by the enum's numeric
 * value, and those tables are right only while their order matches the enum. An unknown pixel
 * format gives null, while the other lookups fall back to a default value. Nothing here calls GL,
 * so no current context is needed.
 */
#include "Rendering/GPU/GL/GLFormats.h"

namespace Solvarin::GPU {

// Returns a pointer to a static entry that lives as long as the program and must not be freed. A
// format without a case gives null, so callers have to check before reading the entry.
const GLFormatInfo* glFormatInfo(PixelFormat format)
{
    // Transfer formats describe CPU bytes in Metal's channel order (BGRA stays BGRA).
    static const GLFormatInfo r8 {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1};
    // Integer formats need the _INTEGER transfer format, as GL rejects a plain GL_RED transfer to
    // an integer texture. The last flag marks these entries.
    static const GLFormatInfo r8ui {GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE, 1, false, false, true};
    static const GLFormatInfo r16 {GL_R16, GL_RED, GL_UNSIGNED_SHORT, 2};
    static const GLFormatInfo r16ui {GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT, 2, false, false, true};
    static const GLFormatInfo r16f {GL_R16F, GL_RED, GL_HALF_FLOAT, 2};
    static const GLFormatInfo rg8 {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2};
    static const GLFormatInfo r32ui {GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, 4, false, false, true};
    static const GLFormatInfo r32i {GL_R32I, GL_RED_INTEGER, GL_INT, 4, false, false, true};
    static const GLFormatInfo r32f {GL_R32F, GL_RED, GL_FLOAT, 4};
    static const GLFormatInfo rg16 {GL_RG16, GL_RG, GL_UNSIGNED_SHORT, 4};
    static const GLFormatInfo rg16f {GL_RG16F, GL_RG, GL_HALF_FLOAT, 4};
    static const GLFormatInfo rgba8 {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4};
    // Differs from rgba8 only in the internal format: the bytes are uploaded unchanged and GL
    // decodes sRGB to linear when sampling. Alpha stays linear.
    static const GLFormatInfo rgba8srgb {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, 4};
    static const GLFormatInfo rgba8ui {GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, 4, false, false, true};
    // Storage is the same as rgba8; only the transfer order differs. CPU bytes 10, 20, 30, 255
    // arrive as blue 10, green 20, red 30, alpha 255, so shaders need no swizzle.
    static const GLFormatInfo bgra8 {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4};
    static const GLFormatInfo bgra8srgb {GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_BYTE, 4};
    // _REV puts the first channel in the lowest bits: red in bits 0 to 9, alpha in bits 30 and 31.
    // Opaque red is therefore 0xC00003FF.
    static const GLFormatInfo rgb10a2 {GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 4};
    // Three channels share one 32-bit word, red lowest and blue in the top 10 bits, so a pixel
    // takes 4 bytes.
    static const GLFormatInfo rg11b10 {GL_R11F_G11F_B10F, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV, 4};
    // The top 5 bits are an exponent shared by the three 9-bit mantissas.
    static const GLFormatInfo rgb9e5 {GL_RGB9_E5, GL_RGB, GL_UNSIGNED_INT_5_9_9_9_REV, 4};
    static const GLFormatInfo rg32ui {GL_RG32UI, GL_RG_INTEGER, GL_UNSIGNED_INT, 8, false, false, true};
    static const GLFormatInfo rg32f {GL_RG32F, GL_RG, GL_FLOAT, 8};
    static const GLFormatInfo rgba16 {GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 8};
    static const GLFormatInfo rgba16f {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8};
    static const GLFormatInfo rgba32ui {
        GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT, 16, false, false, true};
    static const GLFormatInfo rgba32f {GL_RGBA32F, GL_RGBA, GL_FLOAT, 16};
    // Compressed uploads take no transfer format or type, and a single texel has no byte size, so
    // those values are 0. The final 16 is the bytes per 4x4 block: an 8x8 image has 4 blocks, or
    // 64 bytes.
    static const GLFormatInfo astc {GL_COMPRESSED_RGBA_ASTC_4x4_KHR, 0, 0, 0, false, false, false, true, 16};
    static const GLFormatInfo astcSrgb {
        GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4_KHR, 0, 0, 0, false, false, false, true, 16};
    static const GLFormatInfo d16 {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, true};
    static const GLFormatInfo d32f {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 4, true};
    static const GLFormatInfo s8 {GL_STENCIL_INDEX8, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, 1, false, true};
    // Depth fills the upper 24 bits of the word and stencil the lower 8. Both flags are set, so
    // the format counts as depth and as stencil.
    static const GLFormatInfo d24s8 {
        GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, true, true};
    // Takes 8 bytes per pixel: a float depth word, then a word with stencil in its low 8 bits and
    // 24 unused bits.
    static const GLFormatInfo d32fs8 {
        GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, 8, true, true};
    switch (format) {
    case PixelFormat::R8Unorm:
        return &r8;
    case PixelFormat::R8Uint:
        return &r8ui;
    case PixelFormat::R16Unorm:
        return &r16;
    case PixelFormat::R16Uint:
        return &r16ui;
    case PixelFormat::R16Float:
        return &r16f;
    case PixelFormat::RG8Unorm:
        return &rg8;
    case PixelFormat::R32Uint:
        return &r32ui;
    case PixelFormat::R32Sint:
        return &r32i;
    case PixelFormat::R32Float:
        return &r32f;
    case PixelFormat::RG16Unorm:
        return &rg16;
    case PixelFormat::RG16Float:
        return &rg16f;
    case PixelFormat::RGBA8Unorm:
        return &rgba8;
    case PixelFormat::RGBA8Unorm_sRGB:
        return &rgba8srgb;
    case PixelFormat::RGBA8Uint:
        return &rgba8ui;
    case PixelFormat::BGRA8Unorm:
        return &bgra8;
    case PixelFormat::BGRA8Unorm_sRGB:
        return &bgra8srgb;
    case PixelFormat::RGB10A2Unorm:
        return &rgb10a2;
    case PixelFormat::RG11B10Float:
        return &rg11b10;
    case PixelFormat::RGB9E5Float:
        return &rgb9e5;
    case PixelFormat::RG32Uint:
        return &rg32ui;
    case PixelFormat::RG32Float:
        return &rg32f;
    case PixelFormat::RGBA16Unorm:
        return &rgba16;
    case PixelFormat::RGBA16Float:
        return &rgba16f;
    case PixelFormat::RGBA32Uint:
        return &rgba32ui;
    case PixelFormat::RGBA32Float:
        return &rgba32f;
    case PixelFormat::ASTC_4x4_LDR:
        return &astc;
    case PixelFormat::ASTC_4x4_sRGB:
        return &astcSrgb;
    case PixelFormat::Depth16Unorm:
        return &d16;
    case PixelFormat::Depth32Float:
        return &d32f;
    case PixelFormat::Stencil8:
        return &s8;
    case PixelFormat::Depth24Unorm_Stencil8:
        return &d24s8;
    case PixelFormat::Depth32Float_Stencil8:
        return &d32fs8;
    default:
        return nullptr;
    }
}

// Gives 0 for a format without an entry and also for the ASTC entries, so check for 0 before
// dividing by it or computing a row size.
uint32_t bytesPerPixel(PixelFormat format)
{
    const GLFormatInfo* info = glFormatInfo(format);
    return info ? info->bytesPerPixel : 0;
}

bool isDepthFormat(PixelFormat format)
{
    const GLFormatInfo* info = glFormatInfo(format);
    return info && info->depth;
}

bool isStencilFormat(PixelFormat format)
{
    const GLFormatInfo* info = glFormatInfo(format);
    return info && info->stencil;
}

// Compares formats directly instead of asking the table, because ASTC_4x4_HDR has no entry there.
// A true result thus doesn't promise that glFormatInfo() returns non-null.
bool isCompressedFormat(PixelFormat format)
{
    return format == PixelFormat::ASTC_4x4_LDR || format == PixelFormat::ASTC_4x4_sRGB
        || format == PixelFormat::ASTC_4x4_HDR;
}

GLenum glTextureTarget(TextureType type)
{
    switch (type) {
    case TextureType::Type1D:
        return GL_TEXTURE_1D;
    case TextureType::Type1DArray:
        return GL_TEXTURE_1D_ARRAY;
    case TextureType::Type2D:
        return GL_TEXTURE_2D;
    case TextureType::Type2DArray:
        return GL_TEXTURE_2D_ARRAY;
    case TextureType::Type2DMultisample:
        return GL_TEXTURE_2D_MULTISAMPLE;
    // This is the target for binding the whole cube; calls that upload a single face through
    // glTexSubImage2D take a face target instead.
    case TextureType::TypeCube:
        return GL_TEXTURE_CUBE_MAP;
    case TextureType::TypeCubeArray:
        return GL_TEXTURE_CUBE_MAP_ARRAY;
    case TextureType::Type3D:
        return GL_TEXTURE_3D;
    case TextureType::Type2DMultisampleArray:
        return GL_TEXTURE_2D_MULTISAMPLE_ARRAY;
    case TextureType::TypeTextureBuffer:
        return GL_TEXTURE_BUFFER;
    }
    return GL_TEXTURE_2D;
}

GLenum glCompareFunction(CompareFunction f)
{
    // Indexed by enum value, so the order is fixed: value 3 must mean less-or-equal to get
    // GL_LEQUAL.
    static const GLenum table[]
        = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    auto i = static_cast<uint32_t>(f);
    // The unsigned cast turns a negative value into a large one, so this single test covers both
    // ends of the range.
    return i < 8 ? table[i] : GL_ALWAYS;
}

GLenum glStencilOperation(StencilOperation op)
{
    // GL_INCR and GL_DECR clamp while the _WRAP forms roll over: with 8 stencil bits, incrementing
    // 255 stays at 255 or becomes 0.
    static const GLenum table[]
        = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    auto i = static_cast<uint32_t>(op);
    return i < 8 ? table[i] : GL_KEEP;
}

GLenum glBlendFactor(BlendFactor f)
{
    static const GLenum table[]
        = {GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
            GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_SRC_ALPHA_SATURATE,
            GL_CONSTANT_COLOR, GL_ONE_MINUS_CONSTANT_COLOR, GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA};
    auto i = static_cast<uint32_t>(f);
    // Values from 15 up have no table entry and act as a factor of one.
    return i < 15 ? table[i] : GL_ONE;
}

GLenum glBlendOperation(BlendOperation op)
{
    // The order of the two subtractions matters: with a weighted source of 0.75 and destination of
    // 0.25, GL_FUNC_SUBTRACT gives 0.5 and the reverse form -0.5. GL_MIN and GL_MAX ignore the
    // blend factors.
    static const GLenum table[] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
    auto i = static_cast<uint32_t>(op);
    return i < 5 ? table[i] : GL_FUNC_ADD;
}

GLenum glAddressMode(SamplerAddressMode mode)
{
    switch (mode) {
    case SamplerAddressMode::ClampToEdge:
        return GL_CLAMP_TO_EDGE;
    // Mirrors once around zero and then clamps: -0.25 samples at 0.25, while -3 lands on the far
    // edge.
    case SamplerAddressMode::MirrorClampToEdge:
        return GL_MIRROR_CLAMP_TO_EDGE;
    case SamplerAddressMode::Repeat:
        return GL_REPEAT;
    case SamplerAddressMode::MirrorRepeat:
        return GL_MIRRORED_REPEAT;
    // Both modes read the sampler's border color. GL's initial one is transparent black, which
    // gives the zero case; any other border has to be set on the sampler object.
    case SamplerAddressMode::ClampToZero:
    case SamplerAddressMode::ClampToBorderColor:
        return GL_CLAMP_TO_BORDER;
    }
    return GL_CLAMP_TO_EDGE;
}

// The primitive decides how a vertex count is read: 6 vertices make 2 triangles as a list but 4 as
// a strip.
GLenum glPrimitive(PrimitiveType type)
{
    switch (type) {
    case PrimitiveType::Point:
        return GL_POINTS;
    case PrimitiveType::Line:
        return GL_LINES;
    case PrimitiveType::LineStrip:
        return GL_LINE_STRIP;
    case PrimitiveType::Triangle:
        return GL_TRIANGLES;
    case PrimitiveType::TriangleStrip:
        return GL_TRIANGLE_STRIP;
    }
    return GL_TRIANGLES;
}

// The fields are component count, component type, normalized and integer. Normalized formats reach
// the shader as floats, so byte 255 reads as 1.0. Integer ones keep 255 and need GL's integer
// attribute calls (the glVertexAttribI family), since the ordinary calls convert to float. No
// format sets both flags.
GLVertexFormat glVertexFormat(VertexFormat format)
{
    switch (format) {
    case VertexFormat::UChar2:
        return {2, GL_UNSIGNED_BYTE, false, true};
    case VertexFormat::UChar4:
        return {4, GL_UNSIGNED_BYTE, false, true};
    case VertexFormat::UChar2Normalized:
        return {2, GL_UNSIGNED_BYTE, true, false};
    case VertexFormat::UChar4Normalized:
        return {4, GL_UNSIGNED_BYTE, true, false};
    case VertexFormat::Char4Normalized:
        return {4, GL_BYTE, true, false};
    case VertexFormat::UShort2:
        return {2, GL_UNSIGNED_SHORT, false, true};
    case VertexFormat::UShort4:
        return {4, GL_UNSIGNED_SHORT, false, true};
    case VertexFormat::Short2:
        return {2, GL_SHORT, false, true};
    case VertexFormat::Short4:
        return {4, GL_SHORT, false, true};
    case VertexFormat::UShort2Normalized:
        return {2, GL_UNSIGNED_SHORT, true, false};
    case VertexFormat::UShort4Normalized:
        return {4, GL_UNSIGNED_SHORT, true, false};
    case VertexFormat::Short2Normalized:
        return {2, GL_SHORT, true, false};
    case VertexFormat::Short4Normalized:
        return {4, GL_SHORT, true, false};
    case VertexFormat::Half2:
        return {2, GL_HALF_FLOAT, false, false};
    case VertexFormat::Half4:
        return {4, GL_HALF_FLOAT, false, false};
    case VertexFormat::Float:
        return {1, GL_FLOAT, false, false};
    case VertexFormat::Float2:
        return {2, GL_FLOAT, false, false};
    case VertexFormat::Float3:
        return {3, GL_FLOAT, false, false};
    case VertexFormat::Float4:
        return {4, GL_FLOAT, false, false};
    case VertexFormat::Int:
        return {1, GL_INT, false, true};
    case VertexFormat::Int2:
        return {2, GL_INT, false, true};
    case VertexFormat::Int3:
        return {3, GL_INT, false, true};
    case VertexFormat::Int4:
        return {4, GL_INT, false, true};
    case VertexFormat::UInt:
        return {1, GL_UNSIGNED_INT, false, true};
    case VertexFormat::UInt2:
        return {2, GL_UNSIGNED_INT, false, true};
    case VertexFormat::UInt3:
        return {3, GL_UNSIGNED_INT, false, true};
    case VertexFormat::UInt4:
        return {4, GL_UNSIGNED_INT, false, true};
    // An unlisted format raises no error; the caller just gets a value-initialized GLVertexFormat.
    default:
        return {};
    }
}

} // namespace Solvarin::GPU
