#pragma once

#include "Rendering/GPU/GPUTypes.h"
#include "Core/Result.h"
#include "UI/Document/DocumentFileInterface.h"
#include "UI/Document/UIRenderInterface.h"
#include "UI/Runtime/Frame/RuntimeUIFrame.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace Solvarin {

namespace GPU {
class Buffer;
class CommandBuffer;
class ComputePipelineState;
class Device;
class Library;
class RenderCommandEncoder;
class RenderPipelineState;
class SamplerState;
class Texture;
} // namespace GPU

/// An image source split into what it names: the file, whether rows are flipped, and the cache key.
struct NormalizedTextureSource {
    std::string cacheKey;
    std::string path;
    bool flipY = false;
};

/// A decoded image: premultiplied RGBA8 rows, top row first. Immutable once shared.
struct DecodedTexture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
};

/// The folders images may be decoded from (the project, the UI asset folder, the content pak's GameData
/// folder; absolute paths). A relative path is taken inside the first one. None allows nothing.
struct TextureConfinement {
    std::vector<std::string> roots;
};

/// Draws the runtime UI through the GPU layer: geometry in pooled buffers recycled once the frames that used
/// them completed, one pipeline per target format, the scissor and transform the document engine sets, and
/// textures by handle, with images decoded (in the background when queued ahead) and cached. Every call but
/// the completion handler and the decode thread runs on the thread that drives the UI.
class SolvarinUIRenderInterface : public UIRenderInterface {
public:
    static constexpr uint64_t MaxPooledBufferBytes = 2097152;
    static constexpr uint64_t MaxPoolBytes = 16777216;
    /// Files larger than this are not decoded.
    static constexpr uint64_t MaxImageFileBytes = uint64_t(64) << 20;
    /// Images wider or higher than this are not decoded.
    static constexpr int32_t MaxImageSide = 8192;
    static constexpr const char* FlipSuffix = "?solvarin_inventory_flip_y=1";
    static constexpr const char* GeneratedTextureLabel = "RmlUi generated texture / font atlas";

    struct Geometry {
        GPU::Ref<GPU::Buffer> vertexBuffer;
        GPU::Ref<GPU::Buffer> indexBuffer;
        uint64_t indexCount = 0;
        uint64_t vertexCapacity = 0;
        uint64_t indexCapacity = 0;
        uint64_t lastUsedFrame = 0;
    };
    struct PooledBuffer {
        GPU::Ref<GPU::Buffer> buffer;
        uint64_t capacity = 0;
    };
    struct RetiredBuffer {
        GPU::Ref<GPU::Buffer> buffer;
        uint64_t capacity = 0;
        uint64_t frameSerial = 0;
    };
    struct BufferCompletionState {
        std::atomic<uint64_t> completedFrame {0};
    };
    struct TextureEntry {
        GPU::Ref<GPU::Texture> texture;
        std::string label;
        /// For a loaded image: its cache key and the loads not yet released (they share the texture).
        std::string cacheKey {};
        uint32_t loads = 0;
    };

    /// Builds the shader library, blur pipeline, sampler and white texture on `device` (none of them without
    /// one) and starts the decode thread; throws `std::system_error` "thread constructor failed" when it
    /// cannot start.
    explicit SolvarinUIRenderInterface(GPU::Ref<GPU::Device> device, TextureConfinement confinement = {});
    /// Waits for every queued decode, then releases pooled and retired buffers and the pipelines. Textures and
    /// geometry still held are the document engine's to release before.
    ~SolvarinUIRenderInterface() override;
    SolvarinUIRenderInterface(const SolvarinUIRenderInterface&) = delete;
    SolvarinUIRenderInterface& operator=(const SolvarinUIRenderInterface&) = delete;

    UIGeometryHandle CompileGeometry(std::span<const UIVertex> vertices, std::span<const int32_t> indices) override;
    void RenderGeometry(UIGeometryHandle geometry, float translationX, float translationY,
        UITextureHandle texture) override;
    void ReleaseGeometry(UIGeometryHandle geometry) override;
    UITextureHandle LoadTexture(int32_t& width, int32_t& height, const std::string& source) override;
    UITextureHandle GenerateTexture(std::span<const uint8_t> bytes, int32_t width, int32_t height) override;
    void ReleaseTexture(UITextureHandle texture) override;
    void EnableScissorRegion(bool enabled) override;
    void SetScissorRegion(const UIRectangle& region) override;
    void SetTransform(const float* matrix) override;

    /// Opens a UI frame drawn into `encoder` (a target of `width` x `height` in `pixelFormat`, Metal's
    /// numbers); its buffers are released for reuse when `commandBuffer` completes. The caller clears the
    /// encoder with `endFrame` after the document has rendered.
    void beginFrame(GPU::CommandBuffer* commandBuffer, GPU::RenderCommandEncoder* encoder, int32_t width,
        int32_t height, uint32_t pixelFormat);
    void endFrame() { m_encoder = nullptr; }
    /// Blurs `target` in place on `commandBuffer` (compute into `blurTarget`, then copied back), to be drawn
    /// over by the UI pass. False, leaving the target as it was, without a device, a blur pipeline, a
    /// shader-readable target or when an encoder or the scratch texture cannot be made.
    bool blurBackground(GPU::CommandBuffer* commandBuffer, GPU::Texture* target);
    void collectRetiredBuffers();
    void retireBuffer(GPU::Ref<GPU::Buffer> buffer, uint64_t capacity, uint64_t frameSerial);

    /// Capacity for a request of `bytes`: the smallest power of two from 256 up that holds it.
    static uint64_t bufferCapacity(uint64_t bytes);

    /// Replaces the folders images are decoded from (UI thread).
    void setConfinement(TextureConfinement confinement);
    /// Splits off the flip suffix and "file://"; a relative source that exists with a leading "/" (on disk or
    /// in the pak) takes it.
    static NormalizedTextureSource normalizeTextureSource(const std::string& source);
    /// Decodes a normalised source inside the confinement; null (silently) when refused or unreadable. Any
    /// thread.
    static std::shared_ptr<const DecodedTexture> decodeTexture(
        const NormalizedTextureSource& source, const TextureConfinement& confinement);
    /// Decodes a source on the decode thread ahead of its use; a key queued or cached is not queued again.
    void queueTextureDecode(const std::string& source);

    // Read access for the memory report, the blur and tests.
    const GPU::Ref<GPU::Device>& device() const { return m_device; }
    const GPU::Ref<GPU::Library>& shaderLibrary() const { return m_shaderLibrary; }
    const GPU::Ref<GPU::ComputePipelineState>& blurPipeline() const { return m_blurPipeline; }
    GPU::Ref<GPU::Texture>& blurTarget() { return m_blurTarget; }
    const GPU::Ref<GPU::Texture>& whiteTexture() const { return m_whiteTexture; }
    const GPU::Ref<GPU::SamplerState>& sampler() const { return m_sampler; }
    const std::map<UITextureHandle, TextureEntry>& textureLabels() const { return m_textureLabels; }
    const std::unordered_set<const Geometry*>& liveGeometry() const { return m_liveGeometry; }
    const std::vector<PooledBuffer>& bufferPool() const { return m_bufferPool; }
    const std::vector<RetiredBuffer>& retiredBuffers() const { return m_retiredBuffers; }
    uint64_t pooledBytes() const { return m_pooledBytes; }
    const std::map<uint32_t, GPU::Ref<GPU::RenderPipelineState>>& pipelines() const { return m_pipelines; }
    uint64_t currentFrameSerial() const { return m_currentFrameSerial; }
    uint64_t completedFrame() const { return m_completionState->completedFrame.load(std::memory_order_acquire); }
    bool scissorEmpty() const { return m_scissorEmpty; }
    /// The scissor last set on the encoder.
    const GPU::ScissorRect& appliedScissor() const { return m_appliedScissor; }
    /// Called on the decode thread after each background decode with its key and success (tests watch it).
    void setDecodeObserver(std::function<void(const std::string& cacheKey, bool decoded)> observer);
    /// The file a normalised path names inside the confinement, or why it is refused.
    Result<std::string> confine(const std::string& path) const { return m_files.resolve(path); }
    /// Whether an image is decoded and cached under the source's key.
    bool isDecoded(const std::string& source) const;
    /// The texture behind a handle (null for 0 or unknown).
    GPU::Ref<GPU::Texture> texture(UITextureHandle handle) const;
    /// The textures and buffers held, as the GPU memory report lists them.
    RuntimeUIGpuResources gpuResources() const;

private:
    struct TakenBuffer {
        GPU::Ref<GPU::Buffer> buffer;
        uint64_t capacity = 0;
    };
    TakenBuffer takeBuffer(uint64_t capacity);
    void giveBack(GPU::Ref<GPU::Buffer> buffer, uint64_t capacity);
    void applyScissor();
    GPU::RenderPipelineState* pipelineFor(uint32_t format);
    void decodeLoop();

    GPU::Ref<GPU::Device> m_device;
    GPU::Ref<GPU::Library> m_shaderLibrary;
    GPU::Ref<GPU::ComputePipelineState> m_blurPipeline;
    GPU::Ref<GPU::Texture> m_blurTarget;
    GPU::Ref<GPU::SamplerState> m_sampler;
    GPU::Ref<GPU::Texture> m_whiteTexture;
    float m_transform[16] = {};
    bool m_transformEnabled = false;
    GPU::RenderCommandEncoder* m_encoder = nullptr;
    std::map<uint32_t, GPU::Ref<GPU::RenderPipelineState>> m_pipelines;
    std::map<UITextureHandle, TextureEntry> m_textureLabels;
    std::unordered_set<const Geometry*> m_liveGeometry;
    std::shared_ptr<BufferCompletionState> m_completionState = std::make_shared<BufferCompletionState>();
    std::vector<PooledBuffer> m_bufferPool;
    std::vector<RetiredBuffer> m_retiredBuffers;
    uint64_t m_pooledBytes = 0;
    uint64_t m_nextFrameSerial = 1;
    uint64_t m_currentFrameSerial = 0;

    mutable std::mutex m_decodeMutex;
    std::condition_variable m_decodeCondition;
    std::vector<NormalizedTextureSource> m_decodeQueue;
    std::set<std::string> m_queuedKeys;
    std::map<std::string, std::shared_ptr<const DecodedTexture>> m_decodedCache;
    TextureConfinement m_confinement;
    // The UI thread's copy of the confinement (it alone changes it).
    DocumentFileInterface m_files;
    std::map<std::string, UITextureHandle> m_loadedTextures;
    std::function<void(const std::string&, bool)> m_decodeObserver;
    bool m_stopDecoding = false;
    std::thread m_decodeThread;

    UIRectangle m_scissorRegion {0, 0, 1, 1};
    int32_t m_viewportWidth = 1, m_viewportHeight = 1;
    uint32_t m_colorFormat = static_cast<uint32_t>(GPU::PixelFormat::BGRA8Unorm);
    bool m_scissorEnabled = false;
    bool m_scissorEmpty = false;
    GPU::ScissorRect m_appliedScissor {0, 0, 1, 1};
};

} // namespace Solvarin
