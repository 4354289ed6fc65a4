/*
 * Lets libtiff read a TIFF from the caller's bytes. OpenTiffMemory registers the callbacks with
 * the TiffMemory as their handle; reads and seeks share its position, and the error handler writes
 * to its text. Nothing is copied or owned, so both the bytes and the TiffMemory must stay in place
 * until the handle is closed.
 */
#include "Assets/Images/TiffMemory.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Solvarin {

namespace {

tmsize_t tiffRead(thandle_t handle, void* out, tmsize_t size)
{
    auto* memory = static_cast<TiffMemory*>(handle);
    if (size <= 0 || memory->position >= memory->bytes.size())
        return 0;
    // A read across the end is cut short, and one starting past it returns 0; libtiff sees the
    // short count.
    const uint64_t count = std::min<uint64_t>(uint64_t(size), memory->bytes.size() - memory->position);
    std::memcpy(out, memory->bytes.data() + memory->position, count);
    memory->position += count;
    return tmsize_t(count);
}

tmsize_t tiffWrite(thandle_t, void*, tmsize_t)
{
    return -1;
}

toff_t tiffSeek(thandle_t handle, toff_t offset, int whence)
{
    auto* memory = static_cast<TiffMemory*>(handle);
    uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = memory->position;
    else if (whence == SEEK_END)
        base = memory->bytes.size();
    // A negative offset arrives as a huge unsigned value and wraps to the right place: 100 plus -4
    // gives 96. Positions past the end are kept, and tiffRead then returns nothing.
    memory->position = base + offset;
    return memory->position;
}

int tiffClose(thandle_t)
{
    return 0;
}

toff_t tiffSize(thandle_t handle)
{
    return static_cast<TiffMemory*>(handle)->bytes.size();
}

int tiffMap(thandle_t, void**, toff_t*)
{
    // Zero means no mapping, so libtiff goes through tiffRead.
    return 0;
}

void tiffUnmap(thandle_t, void*, toff_t) {}

// Keeps libtiff's first error as the reason instead of printing it.
int tiffError(TIFF*, void* user, const char*, const char* format, va_list args)
{
    auto* memory = static_cast<TiffMemory*>(user);
    if (memory->error.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof(text), format, args);
        memory->error = text;
    }
    return 1;
}

int tiffWarning(TIFF*, void*, const char*, const char*, va_list)
{
    // A non-zero result marks the warning as handled, which keeps libtiff's global handler from
    // printing it.
    return 1;
}

} // namespace

std::unique_ptr<TIFF, TiffCloser> OpenTiffMemory(TiffMemory& memory, uint64_t maxSingleAllocation)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, tiffError, &memory);
    TIFFOpenOptionsSetWarningHandlerExtR(options, tiffWarning, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(maxSingleAllocation));
    // In the mode, r is read-only and m turns memory mapping off.
    std::unique_ptr<TIFF, TiffCloser> tiff(TIFFClientOpenExt("memory", "rm", &memory, tiffRead, tiffWrite,
        tiffSeek, tiffClose, tiffSize, tiffMap, tiffUnmap, options));
    TIFFOpenOptionsFree(options);
    return tiff;
}

} // namespace Solvarin
