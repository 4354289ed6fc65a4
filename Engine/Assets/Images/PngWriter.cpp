/*
 * Encodes RGBA8 pixels into memory through stb_image_write's callback and hands the finished PNG
 * to AtomicFile, so a failed encoding never touches the target.
 */
#include "Assets/Images/PngWriter.h"

#include "Core/Files/AtomicFile.h"

#include <climits>
#include <filesystem>
#include <stb_image_write.h>
#include <vector>

namespace Solvarin {

namespace {

struct PngBuffer {
    std::vector<uint8_t> bytes;
    bool failed = false;
};

// Called from C code: nothing may be thrown through it.
void appendBytes(void* context, void* data, int size)
{
    auto* out = static_cast<PngBuffer*>(context);
    if (out->failed || size < 0)
        return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    try {
        out->bytes.insert(out->bytes.end(), bytes, bytes + size);
    } catch (...) {
        // stb's callback returns nothing, so the failure is remembered here and checked after
        // encoding; later chunks are skipped.
        out->failed = true;
    }
}

} // namespace

bool WriteRGBA8PNG(const std::string& path, const uint8_t* pixels, int width, int height)
{
    // The width bound keeps the row stride, width * 4, within an int.
    if (height < 1 || width < 1 || !pixels || path.empty() || width > INT_MAX / 4)
        return false;
    const std::filesystem::path target(path);
    std::error_code ec;
    if (target.has_parent_path())
        std::filesystem::create_directories(target.parent_path(), ec);
    PngBuffer png;
    if (!stbi_write_png_to_func(appendBytes, &png, width, height, 4, pixels, width * 4) || png.failed
        || png.bytes.empty())
        return false;
    return AtomicFile::write(target, png.bytes);
}

} // namespace Solvarin
