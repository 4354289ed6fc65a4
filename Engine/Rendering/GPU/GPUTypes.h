#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// Value types of the GPU layer. Enumerations keep Metal's numbers because the
// renderer stores and reports them (pixel format 80 is BGRA8Unorm, and so on).
namespace Solvarin::GPU {

/// Shared ownership of a layer object; the last reference releases it (GL work is deferred to the GL thread).
template<class T> using Ref = std::shared_ptr<T>;

/// Pixel formats with Metal's values.
enum class PixelFormat : uint32_t {
    Invalid = 0,
    R8Unorm = 10,
    R8Uint = 13,
    R16Unorm = 20,
    R16Uint = 23,
    R16Float = 25,
    RG8Unorm = 30,
    R32Uint = 53,
    R32Sint = 54,
    R32Float = 55,
    RG16Unorm = 60,
    RG16Float = 65,
    RGBA8Unorm = 70,
    RGBA8Unorm_sRGB = 71,
    RGBA8Uint = 73,
    BGRA8Unorm = 80,
    BGRA8Unorm_sRGB = 81,
    RGB10A2Unorm = 90,
    RG11B10Float = 92,
    RGB9E5Float = 93,
    RG32Uint = 103,
    RG32Float = 105,
    RGBA16Unorm = 110,
    RGBA16Float = 115,
    RGBA32Uint = 123,
    RGBA32Float = 125,
    ASTC_4x4_sRGB = 186,
    ASTC_4x4_LDR = 204,
    ASTC_4x4_HDR = 222,
    Depth16Unorm = 250,
    Depth32Float = 252,
    Stencil8 = 253,
    Depth24Unorm_Stencil8 = 255,
    Depth32Float_Stencil8 = 260,
};

/// Texture types with Metal's values.
enum class TextureType : uint32_t {
    Type1D = 0,
    Type1DArray = 1,
    Type2D = 2,
    Type2DArray = 3,
    Type2DMultisample = 4,
    TypeCube = 5,
    TypeCubeArray = 6,
    Type3D = 7,
    Type2DMultisampleArray = 8,
    TypeTextureBuffer = 9,
};

/// Texture usage bits with Metal's values (5 = shader read and render target).
struct TextureUsage {
    static constexpr uint32_t Unknown = 0;
    static constexpr uint32_t ShaderRead = 1;
    static constexpr uint32_t ShaderWrite = 2;
    static constexpr uint32_t RenderTarget = 4;
    static constexpr uint32_t PixelFormatView = 16;
};

/// Storage modes with Metal's values.
enum class StorageMode : uint32_t { Shared = 0, Managed = 1, Private = 2, Memoryless = 3 };

/// Buffer creation options with Metal's bit layout (storage mode in bits 4..7).
struct ResourceOptions {
    static constexpr uint32_t CPUCacheModeDefault = 0;
    static constexpr uint32_t CPUCacheModeWriteCombined = 1;
    static constexpr uint32_t StorageModeShared = 0;
    static constexpr uint32_t StorageModeManaged = 1u << 4;
    static constexpr uint32_t StorageModePrivate = 2u << 4;
    static constexpr uint32_t StorageModeMemoryless = 3u << 4;
};

/// Storage mode encoded in resource options.
constexpr StorageMode storageModeOf(uint32_t options)
{
    return static_cast<StorageMode>((options >> 4) & 0xf);
}

enum class CompareFunction : uint32_t {
    Never = 0,
    Less = 1,
    Equal = 2,
    LessEqual = 3,
    Greater = 4,
    NotEqual = 5,
    GreaterEqual = 6,
    Always = 7,
};

enum class StencilOperation : uint32_t {
    Keep = 0,
    Zero = 1,
    Replace = 2,
    IncrementClamp = 3,
    DecrementClamp = 4,
    Invert = 5,
    IncrementWrap = 6,
    DecrementWrap = 7,
};

enum class SamplerMinMagFilter : uint32_t { Nearest = 0, Linear = 1 };
enum class SamplerMipFilter : uint32_t { NotMipmapped = 0, Nearest = 1, Linear = 2 };
enum class SamplerAddressMode : uint32_t {
    ClampToEdge = 0,
    MirrorClampToEdge = 1,
    Repeat = 2,
    MirrorRepeat = 3,
    ClampToZero = 4,
    ClampToBorderColor = 5,
};
enum class SamplerBorderColor : uint32_t { TransparentBlack = 0, OpaqueBlack = 1, OpaqueWhite = 2 };

enum class LoadAction : uint32_t { DontCare = 0, Load = 1, Clear = 2 };
enum class StoreAction : uint32_t {
    DontCare = 0,
    Store = 1,
    MultisampleResolve = 2,
    StoreAndMultisampleResolve = 3,
    Unknown = 4,
};

enum class PrimitiveType : uint32_t { Point = 0, Line = 1, LineStrip = 2, Triangle = 3, TriangleStrip = 4 };
enum class IndexType : uint32_t { UInt16 = 0, UInt32 = 1 };
enum class CullMode : uint32_t { None = 0, Front = 1, Back = 2 };
enum class Winding : uint32_t { Clockwise = 0, CounterClockwise = 1 };
enum class TriangleFillMode : uint32_t { Fill = 0, Lines = 1 };
enum class DepthClipMode : uint32_t { Clip = 0, Clamp = 1 };

enum class BlendFactor : uint32_t {
    Zero = 0,
    One = 1,
    SourceColor = 2,
    OneMinusSourceColor = 3,
    SourceAlpha = 4,
    OneMinusSourceAlpha = 5,
    DestinationColor = 6,
    OneMinusDestinationColor = 7,
    DestinationAlpha = 8,
    OneMinusDestinationAlpha = 9,
    SourceAlphaSaturated = 10,
    BlendColor = 11,
    OneMinusBlendColor = 12,
    BlendAlpha = 13,
    OneMinusBlendAlpha = 14,
};
enum class BlendOperation : uint32_t { Add = 0, Subtract = 1, ReverseSubtract = 2, Min = 3, Max = 4 };

/// Colour write mask bits with Metal's values.
struct ColorWriteMask {
    static constexpr uint32_t None = 0;
    static constexpr uint32_t Alpha = 1;
    static constexpr uint32_t Blue = 2;
    static constexpr uint32_t Green = 4;
    static constexpr uint32_t Red = 8;
    static constexpr uint32_t All = 15;
};

/// Vertex attribute formats with Metal's values.
enum class VertexFormat : uint32_t {
    Invalid = 0,
    UChar2 = 1,
    UChar4 = 3,
    UChar2Normalized = 7,
    UChar4Normalized = 9,
    Char4Normalized = 12,
    UShort2 = 13,
    UShort4 = 15,
    Short2 = 16,
    Short4 = 18,
    UShort2Normalized = 19,
    UShort4Normalized = 21,
    Short2Normalized = 22,
    Short4Normalized = 24,
    Half2 = 25,
    Half4 = 27,
    Float = 28,
    Float2 = 29,
    Float3 = 30,
    Float4 = 31,
    Int = 32,
    Int2 = 33,
    Int3 = 34,
    Int4 = 35,
    UInt = 36,
    UInt2 = 37,
    UInt3 = 38,
    UInt4 = 39,
};
enum class VertexStepFunction : uint32_t { Constant = 0, PerVertex = 1, PerInstance = 2 };

/// Function kinds with Metal's values.
enum class FunctionType : uint32_t { Vertex = 1, Fragment = 2, Kernel = 3 };

/// Command buffer status with Metal's values.
enum class CommandBufferStatus : uint32_t {
    NotEnqueued = 0,
    Enqueued = 1,
    Committed = 2,
    Scheduled = 3,
    Completed = 4,
    Error = 5,
};

/// Command buffer error codes with Metal's values.
enum class CommandBufferError : uint32_t {
    None = 0,
    Internal = 1,
    Timeout = 2,
    PageFault = 3,
    AccessRevoked = 4,
    NotPermitted = 7,
    OutOfMemory = 8,
    InvalidResource = 9,
    Memoryless = 10,
    DeviceRemoved = 11,
    StackOverflow = 12,
};

/// Per-encoder execution state reported for a failed command buffer (Metal's values).
enum class CommandEncoderErrorState : int32_t {
    Unknown = 0,
    Completed = 1,
    Affected = 2,
    Pending = 3,
    Faulted = 4
};

/// Where a counter may be sampled (Metal's values).
enum class CounterSamplingPoint : uint32_t {
    AtStageBoundary = 0,
    AtDrawBoundary = 1,
    AtDispatchBoundary = 2,
    AtTileDispatchBoundary = 3,
    AtBlitBoundary = 4,
};

/// GPU families with Metal's values (Apple6 = 1006).
enum class GPUFamily : int32_t {
    Apple1 = 1001,
    Apple6 = 1006,
    Apple7 = 1007,
    Apple8 = 1008,
    Apple9 = 1009,
    Mac2 = 2002,
    Common1 = 3001,
    Common2 = 3002,
    Common3 = 3003,
};

/// Kinds of reflected pipeline arguments (Metal's values).
enum class ArgumentType : uint32_t { Buffer = 0, ThreadgroupMemory = 1, Texture = 2, Sampler = 3 };
enum class ArgumentAccess : uint32_t { ReadOnly = 0, ReadWrite = 1, WriteOnly = 2 };

/// Shader stage of a binding slot.
enum class ShaderStage : uint32_t { Vertex = 0, Fragment = 1, Compute = 2 };

struct Origin {
    uint32_t x = 0, y = 0, z = 0;
};

struct Size {
    uint32_t width = 0, height = 0, depth = 0;
};

struct Region {
    Origin origin;
    Size size;
    static Region make2D(uint32_t x, uint32_t y, uint32_t w, uint32_t h) { return {{x, y, 0}, {w, h, 1}}; }
};

struct ClearColor {
    double red = 0, green = 0, blue = 0, alpha = 1;
};

/// Viewport in pixels with the origin at the top left, like Metal's.
struct Viewport {
    double originX = 0, originY = 0, width = 0, height = 0, znear = 0, zfar = 1;
};

struct ScissorRect {
    uint32_t x = 0, y = 0, width = 0, height = 0;
};

struct Range {
    size_t location = 0, length = 0;
};

/// Layout of an indexed indirect draw record (same as Metal's and GL's).
struct DrawIndexedPrimitivesIndirectArguments {
    uint32_t indexCount, instanceCount, indexStart;
    int32_t baseVertex;
    uint32_t baseInstance;
};

/// Layout of a non-indexed indirect draw record (same as Metal's and GL's).
struct DrawPrimitivesIndirectArguments {
    uint32_t vertexCount, instanceCount, vertexStart, baseInstance;
};

/// Bytes per pixel of an uncompressed format (0 for compressed or invalid).
uint32_t bytesPerPixel(PixelFormat format);
/// True for the depth and depth-stencil formats.
bool isDepthFormat(PixelFormat format);
/// True for formats with a stencil part.
bool isStencilFormat(PixelFormat format);
/// True for the ASTC block formats.
bool isCompressedFormat(PixelFormat format);

} // namespace Solvarin::GPU
