/*
 * Reads a JSON dictionary of render statistics into a flat record and formats that record as short
 * overlay texts and one long log line. `fromStats` fills every field, with zero for what is
 * missing or not a number, and derives the frame rate; the text methods only read the record. They
 * show a dash or "OFF" where a zero means there is no data. Counts of triangles and vertices go
 * through `compactCount`, while draw calls are printed in full.
 */
#include "Player/RuntimePerformanceMetrics.h"

#include "Core/CompactCount.h"

#include <nlohmann/json.hpp>

#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace Solvarin {

namespace {

using json = nlohmann::json;

std::string format(const char* pattern, ...)
{
    // Output beyond 2047 characters is cut, not overrun. The compiler does not check these
    // arguments against the pattern, so each must match its specifier in type and order: `PRId64`
    // for `int64_t`, `PRIu64` for `uint64_t`, and a `c_str()` for `%s`.
    char buffer[2048];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(buffer, sizeof buffer, pattern, args);
    va_end(args);
    return buffer;
}

const json* find(const json& stats, const char* key)
{
    // Lets the readers accept any JSON value: with null statistics each field becomes zero. The
    // returned pointer points into `stats` and is valid only while that lives unchanged.
    if (!stats.is_object())
        return nullptr;
    const auto it = stats.find(key);
    return it == stats.end() ? nullptr : &*it;
}

double readDouble(const json& stats, const char* key)
{
    const json* v = find(stats, key);
    return v && v->is_number() ? v->get<double>() : 0.0;
}

int64_t readInt(const json& stats, const char* key)
{
    const json* v = find(stats, key);
    if (!v || !v->is_number())
        return 0;
    // A float loses its fraction toward zero: 3.9 becomes 3.
    return v->is_number_float() ? static_cast<int64_t>(v->get<double>()) : v->get<int64_t>();
}

uint64_t readUInt(const json& stats, const char* key)
{
    const json* v = find(stats, key);
    if (!v || !v->is_number())
        return 0;
    // Unsigned values are taken directly, so one above the signed 64-bit maximum keeps its value.
    if (v->is_number_unsigned())
        return v->get<uint64_t>();
    return v->is_number_float() ? static_cast<uint64_t>(v->get<double>()) : static_cast<uint64_t>(v->get<int64_t>());
}

bool readBool(const json& stats, const char* key)
{
    // The flag has to arrive as a number: 1 is true, 0 or a missing key is false.
    return readInt(stats, key) != 0;
}

} // namespace

int64_t roundedRate(double value)
{
    // Halves round away from zero: 59.5 becomes 60.
    return static_cast<int64_t>(std::round(value));
}

RuntimePerformanceMetrics::Cascades RuntimePerformanceMetrics::intArray(const json* value)
{
    Cascades out {};
    if (!value || !value->is_array())
        return out;
    // One element that is no number leaves the whole result zero, so a cascade is never shown with
    // half of its data. Elements past the fourth are checked too, though not copied.
    for (const json& element : *value)
        if (!element.is_number())
            return out;
    // Missing entries stay zero: [5, 7] gives 5, 7, 0, 0.
    for (size_t i = 0; i < 4 && i < value->size(); ++i) {
        const json& e = (*value)[i];
        out[i] = e.is_number_float() ? static_cast<int64_t>(e.get<double>()) : e.get<int64_t>();
    }
    return out;
}

RuntimePerformanceMetrics RuntimePerformanceMetrics::fromStats(const json& s)
{
    RuntimePerformanceMetrics m;
// `#f` turns the field's name into the JSON key, so field and key are always spelled alike;
// renaming a field also changes the key it is read from. The macro must fit the field's type, as
// it picks the reader.
#define SV_D(f) m.f = readDouble(s, #f)
#define SV_I(f) m.f = readInt(s, #f)
#define SV_U(f) m.f = readUInt(s, #f)
#define SV_B(f) m.f = readBool(s, #f)
#define SV_A(f) m.f = intArray(find(s, #f))
    SV_D(frameTimeMs); SV_D(gpuFrameTimeMs); SV_D(inFlightWaitMs); SV_D(drawableWaitMs);
    SV_I(drawCalls); SV_I(triangles); SV_I(vertices);
    SV_I(opaqueDrawCalls); SV_I(opaqueTriangles); SV_I(transparentDrawCalls); SV_I(transparentTriangles);
    SV_I(skinnedDrawCalls); SV_I(skinnedTriangles); SV_I(cutoutDrawCalls); SV_I(cutoutTriangles);
    SV_I(foliageDrawCalls); SV_I(foliageTriangles); SV_I(heightDrawCalls); SV_I(heightTriangles);
    SV_I(terrainDrawCalls); SV_I(terrainTriangles);
    SV_I(shadowDrawCalls); SV_I(shadowTriangles); SV_I(shadowCutoutDrawCalls); SV_I(shadowCutoutTriangles);
    SV_A(shadowCascadeDrawCalls); SV_A(shadowCascadeTriangles); SV_A(shadowCascadeCutoutDrawCalls);
    SV_A(shadowCascadeCutoutTriangles); SV_A(shadowCascadeCasterCounts); SV_A(shadowCascadeStaticCasterCounts);
    SV_A(shadowCascadeDynamicCasterCounts); SV_A(shadowCascadeMovedCasterCounts); SV_A(shadowCascadeUpdated);
    SV_A(shadowCascadeRestored); SV_A(shadowCascadeCaptured); SV_A(shadowCascadeDynamicOverlay);
    SV_I(prepassDrawCalls); SV_I(prepassTriangles); SV_I(prepassCutoutDrawCalls); SV_I(prepassCutoutTriangles);
    SV_B(prepassForcedByCutout); SV_I(prepassReasonMask); SV_I(localFogVolumes);
    SV_I(instanceInput); SV_I(instanceVisible);
    SV_B(portalActive); SV_I(portalTotalCells); SV_I(portalVisibleCells); SV_I(portalTotalPortals);
    SV_I(portalHiddenEntities); SV_I(portalTraversals); SV_I(portalEvictedMeshes); SV_I(portalEvictedTextures);
    SV_I(pendingTextureResidency); SV_U(gpuAllocatedBytes); SV_U(gpuMemoryBudgetBytes);
    SV_I(renderWidth); SV_I(renderHeight); SV_I(outputWidth); SV_I(outputHeight);
    SV_I(shadowTileResolution); SV_I(shadowAtlasResolution); SV_I(shadowCascadeCount);
    SV_B(gpuPassTiming); SV_U(frameCounter); SV_U(gpuTimingFrameCounter);
    SV_D(setupMs); SV_D(shadowMs); SV_D(prepassMs); SV_D(hzbCullingMs); SV_D(mainMs); SV_D(ssaoMs); SV_D(ssrMs);
    SV_D(fogAtmosphereMs); SV_D(bloomMs); SV_D(postBlitMs); SV_D(metalFXMs); SV_B(metalFXActive);
#undef SV_D
#undef SV_I
#undef SV_U
#undef SV_B
#undef SV_A
    // Must follow the reading of `frameTimeMs`. The limit avoids a division by zero when no time
    // is known; 16.67 ms gives 59.99, rounded to 60.
    m.fps = m.frameTimeMs > 0.001 ? roundedRate(1000.0 / m.frameTimeMs) : 0;
    return m;
}

std::string RuntimePerformanceMetrics::compactCount(int64_t n)
{
    return CompactCount(n);
}

std::string RuntimePerformanceMetrics::renderTargetText() const
{
    if (renderWidth < 1 || renderHeight < 1)
        return "RT -";
    const std::string rt = "RT " + std::to_string(renderWidth) + "x" + std::to_string(renderHeight);
    // The output size is added only when known and different: rendering 1920x1080 for a 3840x2160
    // output gives "RT 1920x1080 -> 3840x2160", and equal sizes show one.
    if (outputWidth < 1 || outputHeight < 1 || (outputWidth == renderWidth && outputHeight == renderHeight))
        return rt;
    return rt + " -> " + std::to_string(outputWidth) + "x" + std::to_string(outputHeight);
}

std::string RuntimePerformanceMetrics::geometryText() const
{
    return "Draw " + std::to_string(drawCalls) + "  Tri " + compactCount(triangles) + "  Vert "
        + compactCount(vertices) + "  Inst " + std::to_string(instanceVisible) + "/" + std::to_string(instanceInput);
}

std::string RuntimePerformanceMetrics::portalText() const
{
    // Bytes are shown in units of 2^30, so 3221225472 bytes print as 3.00. The "Portal" pair is
    // traversals over total portals.
    constexpr double gib = 1024.0 * 1024.0 * 1024.0;
    return format("CELL %s  Visible %" PRId64 "/%" PRId64 "  Portal %" PRId64 "/%" PRId64 "  Hidden %" PRId64
                  "  Evict M%" PRId64 " T%" PRId64 "  VRAM %.2f/%.2fG Q%" PRId64,
        portalActive ? "ON" : "OFF", portalVisibleCells, portalTotalCells, portalTraversals, portalTotalPortals,
        portalHiddenEntities, portalEvictedMeshes, portalEvictedTextures, static_cast<double>(gpuAllocatedBytes) / gib,
        static_cast<double>(gpuMemoryBudgetBytes) / gib, pendingTextureResidency);
}

std::string RuntimePerformanceMetrics::materialText() const
{
    // Draw calls in full, then compact triangles: each group below is one such pair.
    const auto pair = [](int64_t draws, int64_t tris) { return std::to_string(draws) + "/" + compactCount(tris); };
    return "Mat O" + pair(opaqueDrawCalls, opaqueTriangles) + " T" + pair(transparentDrawCalls, transparentTriangles)
        + " S" + pair(skinnedDrawCalls, skinnedTriangles) + "  Alpha " + pair(cutoutDrawCalls, cutoutTriangles)
        + "  Fol " + pair(foliageDrawCalls, foliageTriangles) + "  Ter " + pair(terrainDrawCalls, terrainTriangles)
        + "  POM " + pair(heightDrawCalls, heightTriangles);
}

std::string RuntimePerformanceMetrics::passText() const
{
    // The label starts with "G" when `gpuPassTiming` is set; `postText` marks its labels by the
    // same flag.
    return std::string(gpuPassTiming ? "GSh" : "Sh") + format(" %.1f", shadowMs) + " tile"
        + std::to_string(shadowTileResolution) + " atlas" + std::to_string(shadowAtlasResolution) + " c"
        + std::to_string(shadowCascadeCount) + " d" + std::to_string(shadowDrawCalls) + "/"
        + compactCount(shadowTriangles) + " a" + std::to_string(shadowCutoutDrawCalls) + "/"
        + compactCount(shadowCutoutTriangles);
}

std::string RuntimePerformanceMetrics::shadowCascadeText() const
{
    if (shadowCascadeCount < 1)
        return "ShC -";
    std::string text = "ShC";
    // Capped at 4 because the arrays have four entries; a count of 6 prints C0 to C3.
    for (int64_t i = 0; i < std::min<int64_t>(shadowCascadeCount, 4); ++i) {
        // The first flag set wins: a cascade both restored and overlaid shows "O", and an updated
        // one shows "R" whatever else is set.
        const char* state = shadowCascadeUpdated[i] ? "R"
            : shadowCascadeDynamicOverlay[i]        ? "O"
            : shadowCascadeRestored[i]              ? "C"
                                                    : "-";
        text += " C" + std::to_string(i) + state + " d" + std::to_string(shadowCascadeDrawCalls[i]) + "/"
            + compactCount(shadowCascadeTriangles[i]) + " a" + std::to_string(shadowCascadeCutoutDrawCalls[i]) + "/"
            + compactCount(shadowCascadeCutoutTriangles[i]) + " n" + std::to_string(shadowCascadeCasterCounts[i])
            + " st" + std::to_string(shadowCascadeStaticCasterCounts[i]) + " dy"
            + std::to_string(shadowCascadeDynamicCasterCounts[i]) + " mv"
            + std::to_string(shadowCascadeMovedCasterCounts[i]);
    }
    return text;
}

std::string RuntimePerformanceMetrics::prepassReasonText() const
{
    // With no reason bits, a prepass forced by cutout geometry is still explained, as "Alpha".
    if (prepassReasonMask == 0)
        return prepassForcedByCutout ? "Alpha" : "-";
    static const char* const names[] = {"AO", "SSR", "MB", "DOF", "Fog", "MFX", "Decal", "Base", "Depth"};
    std::string text;
    // Bit n stands for `names[n]`, so the table's order has to follow the mask's. A mask of 5 has
    // bits 0 and 2 set and gives "AO+MB". Bits from 9 up are not shown.
    for (int bit = 0; bit < 9; ++bit) {
        if (!(prepassReasonMask & (int64_t {1} << bit)))
            continue;
        if (!text.empty())
            text += "+";
        text += names[bit];
    }
    return text;
}

std::string RuntimePerformanceMetrics::postText() const
{
    const bool g = gpuPassTiming;
    // HZB, Fog and MFX keep the same label with and without GPU timing; the other passes switch to
    // their "G" form.
    return std::string(g ? "GPre" : "Pre") + format(" %.1f ", prepassMs) + prepassReasonText() + " d"
        + std::to_string(prepassDrawCalls) + "/" + compactCount(prepassTriangles) + " a"
        + std::to_string(prepassCutoutDrawCalls) + "/" + compactCount(prepassCutoutTriangles)
        + format("  HZB %.1f  ", hzbCullingMs) + (g ? "GMain" : "Main") + format(" %.1f  ", mainMs)
        + (g ? "GAO" : "AO") + format(" %.1f  ", ssaoMs) + (g ? "GSSR" : "SSR") + format(" %.1f", ssrMs)
        + format("  Fog %.1f V", fogAtmosphereMs) + std::to_string(localFogVolumes) + "  "
        + (g ? "GBloomP" : "Bloom") + format(" %.1f", bloomMs) + "  MFX " + (metalFXActive ? "ON" : "OFF")
        + format(" %.1f  ", metalFXMs) + (g ? "GPost" : "Post") + format(" %.1f", postBlitMs);
}

std::string RuntimePerformanceMetrics::logLine() const
{
    const auto c = [](int64_t n) { return compactCount(n); };
    // The line is built from four `format` calls, each with its own buffer limit; this one also
    // carries the whole cascade text. The strings behind the `c_str()` calls are temporaries that
    // live until the call has returned, so they must not be taken out into stored pointers.
    std::string line = format("[RuntimePerf] fps=%" PRId64 " cpu=%.2f gpu=%.2f gFrame=%" PRIu64 " gTimingFrame=%" PRIu64
                              " wait=%.2f drawable=%.2f setup=%.2f shadow=%.2f tile=%" PRId64 " atlas=%" PRId64
                              " casc=%" PRId64 " shDraw=%" PRId64 " shTri=%s shAlpha=%" PRId64 "/%s shC=%s",
        fps, frameTimeMs, gpuFrameTimeMs, frameCounter, gpuTimingFrameCounter, inFlightWaitMs, drawableWaitMs, setupMs,
        shadowMs, shadowTileResolution, shadowAtlasResolution, shadowCascadeCount, shadowDrawCalls,
        c(shadowTriangles).c_str(), shadowCutoutDrawCalls, c(shadowCutoutTriangles).c_str(),
        shadowCascadeText().c_str());
    // The reason goes out as the raw mask number, unlike the names `postText` shows: 5 here is
    // "AO+MB" there.
    line += format(" pre=%.2f preReason=%" PRId64 " preForced=%d preDraw=%" PRId64 " preTri=%s preAlpha=%" PRId64
                   "/%s hzb=%.2f main=%.2f ssao=%.2f ssr=%.2f fog=%.2f bloom=%.2f post=%.2f mfx=%.2f",
        prepassMs, prepassReasonMask, prepassForcedByCutout ? 1 : 0, prepassDrawCalls, c(prepassTriangles).c_str(),
        prepassCutoutDrawCalls, c(prepassCutoutTriangles).c_str(), hzbCullingMs, mainMs, ssaoMs, ssrMs,
        fogAtmosphereMs, bloomMs, postBlitMs, metalFXMs);
    line += format(" draw=%" PRId64 " tri=%s vert=%s opaque=%" PRId64 "/%s transparent=%" PRId64 "/%s skinned=%" PRId64
                   "/%s alpha=%" PRId64 "/%s foliage=%" PRId64 "/%s pom=%" PRId64 "/%s terrain=%" PRId64
                   "/%s inst=%" PRId64 "/%" PRId64 " rt=%" PRId64 "x%" PRId64 " out=%" PRId64 "x%" PRId64,
        drawCalls, c(triangles).c_str(), c(vertices).c_str(), opaqueDrawCalls, c(opaqueTriangles).c_str(),
        transparentDrawCalls, c(transparentTriangles).c_str(), skinnedDrawCalls, c(skinnedTriangles).c_str(),
        cutoutDrawCalls, c(cutoutTriangles).c_str(), foliageDrawCalls, c(foliageTriangles).c_str(), heightDrawCalls,
        c(heightTriangles).c_str(), terrainDrawCalls, c(terrainTriangles).c_str(), instanceVisible, instanceInput,
        renderWidth, renderHeight, outputWidth, outputHeight);
    line += format(" cell=%s visible=%" PRId64 "/%" PRId64 " portals=%" PRId64 "/%" PRId64 " hidden=%" PRId64
                   " evict=%" PRId64 "/%" PRId64,
        portalActive ? "on" : "off", portalVisibleCells, portalTotalCells, portalTraversals, portalTotalPortals,
        portalHiddenEntities, portalEvictedMeshes, portalEvictedTextures);
    return line;
}

std::array<std::string, 7> RuntimePerformanceMetrics::headlineTexts() const
{
    // Shows how many frames the GPU timings trail the current frame: 1203 against 1200 gives
    // "GDelta 3". Both counters are unsigned, so without the comparison a timing counter that is
    // ahead would wrap to a huge number.
    const std::string lag = gpuPassTiming && frameCounter >= gpuTimingFrameCounter
        ? "GDelta " + std::to_string(frameCounter - gpuTimingFrameCounter)
        : "GDelta -";
    // The order is fixed, as callers get the seven texts by position only. A rate of zero shows as
    // "- FPS".
    return {fps < 1 ? "- FPS" : std::to_string(fps) + " FPS", format("CPU %.1f", frameTimeMs),
        format("GPU %.1f", gpuFrameTimeMs), lag, format("Wait %.1f", inFlightWaitMs),
        format("Drawable %.1f", drawableWaitMs), renderTargetText()};
}

} // namespace Solvarin
