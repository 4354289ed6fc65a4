/*
 * Converts between raw texels and 4x4 ASTC blocks with astcenc. The AstcCodec functions check
 * their buffers, then go through the shared encode or decode helper, which creates a context for
 * that one call and frees it on return. AstcHdrLightmapEncoder instead keeps one context for many
 * levels and resets it after each, so calls to compress on one encoder must not overlap. In both
 * encoders the workers share a context and an output buffer and tell themselves apart by thread
 * index, and results are read after the threads have been joined.
 */
#include "Assets/Textures/AstcCodec.h"

#include "Assets/Textures/Ktx2File.h"

#include <algorithm>
#include <astcenc.h>
#include <atomic>
#include <memory>
#include <system_error>
#include <thread>

namespace Solvarin {

namespace {

// Used for encoding and decoding alike, so channels keep their order both ways.
constexpr astcenc_swizzle s_Identity{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};

struct ContextDeleter {
    void operator()(astcenc_context* context) const { astcenc_context_free(context); }
};
using Context = std::unique_ptr<astcenc_context, ContextDeleter>;

astcenc_profile toProfile(AstcProfile profile)
{
    switch (profile) {
    case AstcProfile::Ldr:
        return ASTCENC_PRF_LDR;
    case AstcProfile::LdrSrgb:
        return ASTCENC_PRF_LDR_SRGB;
    // Leaves the switch for the return below, which also catches values outside the enum.
    case AstcProfile::Hdr:
        break;
    }
    return ASTCENC_PRF_HDR;
}

bool setError(std::string* error, const std::string& text)
{
    // The message is optional; decode passes no string at all.
    if (error)
        *error = text;
    return false;
}

// Returns null on failure, with the reason in `error`. `threads` fixes how many workers the
// context accepts, so callers must use indexes below it.
Context makeContext(astcenc_profile profile, float quality, unsigned flags, unsigned threads, std::string* error)
{
    astcenc_config config{};
    astcenc_error rc = astcenc_config_init(profile, 4, 4, 1, quality, flags, &config);
    if (rc != ASTCENC_SUCCESS) {
        setError(error, std::string("astcenc config: ") + astcenc_get_error_string(rc));
        return nullptr;
    }
    astcenc_context* raw = nullptr;
    rc = astcenc_context_alloc(&config, threads, &raw);
    if (rc != ASTCENC_SUCCESS) {
        setError(error, std::string("astcenc context: ") + astcenc_get_error_string(rc));
        return nullptr;
    }
    return Context(raw);
}

// Texel count of the image when its size fits in memory, else null.
std::optional<size_t> texelCount(uint32_t width, uint32_t height)
{
    size_t n = 0;
    // The bound of SIZE_MAX / 16 leaves room for four floats per texel, so callers can multiply
    // the count by 4 and size a float buffer without overflow.
    if (width == 0 || height == 0 || __builtin_mul_overflow(size_t(width), size_t(height), &n)
        || n > SIZE_MAX / 16)
        return std::nullopt;
    return n;
}

std::optional<std::vector<uint8_t>> encode(void* data, astcenc_type type, uint32_t width, uint32_t height,
                                           astcenc_profile profile, float quality, unsigned flags,
                                           std::string* error)
{
    const auto blockBytes = Ktx2File::astc4x4LevelBytes(width, height);
    if (!texelCount(width, height) || !blockBytes) {
        setError(error, "bad image size");
        return std::nullopt;
    }
    // Large images are compressed by several threads of one context.
    const unsigned threads = (uint64_t(width) * height >= 256u * 256u)
                                 ? std::clamp(std::thread::hardware_concurrency(), 1u, 8u)
                                 : 1u;
    Context context = makeContext(profile, quality, flags, threads, error);
    if (!context)
        return std::nullopt;
    // astcenc expects an array of slice pointers; with a depth of 1, the address of `data` serves
    // as that array.
    astcenc_image image{width, height, 1, type, &data};
    std::vector<uint8_t> blocks(static_cast<size_t>(*blockBytes));
    // Each worker writes its own slot and the vector is not resized meanwhile, so no lock is
    // needed.
    std::vector<astcenc_error> results(threads, ASTCENC_SUCCESS);
    auto work = [&](unsigned index) {
        // Workers with the same context and image split the blocks among themselves; each needs a
        // different index.
        results[index] = astcenc_compress_image(context.get(), &image, &s_Identity, blocks.data(), blocks.size(), index);
    };
    if (threads == 1) {
        work(0);
    } else {
        std::vector<std::thread> pool;
        for (unsigned i = 0; i < threads; ++i)
            pool.emplace_back(work, i);
        // The lambda refers to locals of this function, so the threads must be done before it
        // returns.
        for (std::thread& t : pool)
            t.join();
    }
    for (astcenc_error rc : results) {
        if (rc != ASTCENC_SUCCESS) {
            setError(error, std::string("astcenc compress: ") + astcenc_get_error_string(rc));
            return std::nullopt;
        }
    }
    return blocks;
}

// T has to match `type`, since astcenc writes through a void pointer: uint8_t with U8, uint16_t
// with F16, float with F32.
template <typename T>
std::optional<std::vector<T>> decode(std::span<const uint8_t> blocks, uint32_t width, uint32_t height,
                                     astcenc_profile profile, astcenc_type type, bool rejectErrorBlocks)
{
    const auto count = texelCount(width, height);
    const auto expected = Ktx2File::astc4x4LevelBytes(width, height);
    // The block data must have exactly the expected length; both shorter and longer input is
    // refused.
    if (!count || !expected || blocks.size() != *expected)
        return std::nullopt;
    Context context = makeContext(profile, ASTCENC_PRE_FASTEST, ASTCENC_FLG_DECOMPRESS_ONLY, 1, nullptr);
    if (!context)
        return std::nullopt;
    // astcenc decodes an invalid block to an error colour and still reports success, so strict
    // callers need this pass over each 16-byte block. It runs before the texel buffer is
    // allocated.
    if (rejectErrorBlocks) {
        astcenc_block_info info{};
        for (size_t at = 0; at < blocks.size(); at += 16) {
            if (astcenc_get_block_info(context.get(), blocks.data() + at, &info) != ASTCENC_SUCCESS
                || info.is_error_block)
                return std::nullopt;
        }
    }
    std::vector<T> texels(*count * 4);
    void* data = texels.data();
    astcenc_image image{width, height, 1, type, &data};
    // The context was made for one thread, so the index is 0. It serves this single image, hence
    // no reset.
    if (astcenc_decompress_image(context.get(), blocks.data(), blocks.size(), &image, &s_Identity, 0)
        != ASTCENC_SUCCESS)
        return std::nullopt;
    return texels;
}

} // namespace

std::optional<std::vector<uint8_t>> AstcCodec::encodeRgba8(std::span<const uint8_t> texels, uint32_t width,
                                                           uint32_t height, AstcProfile profile, float quality,
                                                           std::string* error)
{
    const auto count = texelCount(width, height);
    // Sizes count samples, not bytes: four per texel, so 16 x 16 needs 1024.
    if (!count || texels.size() != *count * 4) {
        setError(error, "pixel buffer does not match the image size");
        return std::nullopt;
    }
    if (profile == AstcProfile::Hdr) {
        setError(error, "8-bit input needs an LDR profile");
        return std::nullopt;
    }
    std::vector<uint8_t> copy(texels.begin(), texels.end()); // the codec takes a mutable image
    return encode(copy.data(), ASTCENC_TYPE_U8, width, height, toProfile(profile), quality, 0, error);
}

std::optional<std::vector<uint8_t>> AstcCodec::encodeRgbaFloat(std::span<const float> texels, uint32_t width,
                                                               uint32_t height, float quality, std::string* error)
{
    const auto count = texelCount(width, height);
    if (!count || texels.size() != *count * 4) {
        setError(error, "pixel buffer does not match the image size");
        return std::nullopt;
    }
    std::vector<float> copy(texels.begin(), texels.end());
    // The full HDR profile treats alpha as HDR too, unlike the lightmap encoder's profile.
    return encode(copy.data(), ASTCENC_TYPE_F32, width, height, ASTCENC_PRF_HDR, quality, 0, error);
}

std::optional<std::vector<uint8_t>> AstcCodec::decodeToRgba8(std::span<const uint8_t> blocks, uint32_t width,
                                                             uint32_t height, AstcProfile profile,
                                                             bool rejectErrorBlocks)
{
    // HDR blocks have no 8-bit output here; they go through the half or float variants.
    if (profile == AstcProfile::Hdr)
        return std::nullopt;
    return decode<uint8_t>(blocks, width, height, toProfile(profile), ASTCENC_TYPE_U8, rejectErrorBlocks);
}

std::optional<std::vector<uint16_t>> AstcCodec::decodeToRgba16F(std::span<const uint8_t> blocks, uint32_t width,
                                                                uint32_t height)
{
    // The uint16_t samples hold half-float bit patterns. Error blocks are not refused here.
    return decode<uint16_t>(blocks, width, height, ASTCENC_PRF_HDR, ASTCENC_TYPE_F16, false);
}

std::optional<std::vector<float>> AstcCodec::decodeToRgbaFloat(std::span<const uint8_t> blocks, uint32_t width,
                                                               uint32_t height)
{
    return decode<float>(blocks, width, height, ASTCENC_PRF_HDR, ASTCENC_TYPE_F32, false);
}

} // namespace Solvarin

namespace Solvarin {

void AstcHdrLightmapEncoder::ContextDeleter::operator()(astcenc_context* context) const
{
    astcenc_context_free(context);
}

Result<AstcHdrLightmapEncoder> AstcHdrLightmapEncoder::create(float quality, unsigned threads)
{
    // Zero would leave compress with no worker at all, so it is raised to 1.
    threads = std::max(threads, 1u);
    astcenc_config config{};
    // RGB is coded as HDR and alpha as LDR.
    astcenc_error rc = astcenc_config_init(ASTCENC_PRF_HDR_RGB_LDR_A, 4, 4, 1, quality, 0, &config);
    if (rc != ASTCENC_SUCCESS)
        return Result<AstcHdrLightmapEncoder>::failure(astcenc_get_error_string(rc));
    // Lightmap alpha carries nothing the shader reads.
    config.cw_a_weight = 0.0f;
    astcenc_context* raw = nullptr;
    // The context takes its settings from the config here, so changes to the weights have to come
    // before this call.
    rc = astcenc_context_alloc(&config, threads, &raw);
    if (rc != ASTCENC_SUCCESS)
        return Result<AstcHdrLightmapEncoder>::failure(astcenc_get_error_string(rc));
    // The encoder takes ownership of the context and remembers the thread count it was allocated
    // for.
    return AstcHdrLightmapEncoder(raw, threads);
}

Result<std::vector<uint8_t>> AstcHdrLightmapEncoder::compress(std::span<const uint8_t> texels, uint32_t width,
                                                              uint32_t height)
{
    using Blocks = Result<std::vector<uint8_t>>;
    const auto count = texelCount(width, height);
    const auto blockBytes = Ktx2File::astc4x4LevelBytes(width, height);
    // The input is bytes here, 8 per texel for four half floats: 16 x 16 needs 2048.
    if (!count || !blockBytes || texels.size() != *count * 8)
        return Blocks::failure("pixel buffer does not match the image size");
    std::vector<uint8_t> blocks(static_cast<size_t>(*blockBytes), 0);
    // The encoder only reads the texels; its image type is not const.
    void* data = const_cast<uint8_t*>(texels.data());
    astcenc_image image{width, height, 1, ASTCENC_TYPE_F16, &data};
    // Alpha is read as constant 1, whatever the texels hold.
    const astcenc_swizzle swizzle{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_1};
    std::atomic<uint32_t> status{0};
    auto work = [&](unsigned index) {
        const astcenc_error rc
            = astcenc_compress_image(m_Context.get(), &image, &swizzle, blocks.data(), blocks.size(), index);
        uint32_t none = 0;
        // The exchange succeeds while status is still 0, the value of ASTCENC_SUCCESS, so later
        // errors do not replace it.
        if (rc != ASTCENC_SUCCESS)
            status.compare_exchange_strong(none, uint32_t(rc)); // the first error wins
    };
    std::string startError;
    std::vector<std::thread> pool;
    pool.reserve(m_Threads);
    for (unsigned i = 0; i < m_Threads; ++i) {
        // Destroying a vector with joinable threads would end the process, so a failed start is
        // noted and the threads already running are joined below before anything is returned.
        try {
            pool.emplace_back(work, i);
        } catch (const std::system_error& e) {
            startError = std::string("cannot start compression thread: ") + e.what();
            break;
        }
    }
    // The encoder hands out blocks from a shared queue, so the threads that did
    // start finish the level before they return and the level can be joined.
    for (std::thread& t : pool)
        t.join();
    // A context needs a reset before it can take another image. It runs once no worker is left and
    // ahead of the failure returns, so a failed level does not block the next one.
    const astcenc_error reset = astcenc_compress_reset(m_Context.get());
    // Reported in order of cause: a thread that did not start, then a compression error, then the
    // reset.
    if (!startError.empty())
        return Blocks::failure(startError);
    if (status.load() != 0)
        return Blocks::failure(astcenc_get_error_string(astcenc_error(status.load())));
    if (reset != ASTCENC_SUCCESS)
        return Blocks::failure(astcenc_get_error_string(reset));
    return blocks;
}

} // namespace Solvarin
