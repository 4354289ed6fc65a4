/*
 * Paints and sculpts terrain with a round or square brush whose weight comes from a procedural
 * mask or a grey image. Settings are clamped by MakeTerrainBrushParams, then
 * ConfigureTerrainBrushMaskSampler turns them into a sampler that may point into the caller's mask
 * cache. ApplyBrushSample edits control map texels and ApplyTerrainSculptHeights moves mesh
 * vertices. Both scale positions so that the rim lies at distance 1, skip what is outside the
 * footprint and multiply mask by falloff. The stroke states belong to the caller and carry dirty
 * flags and the flatten height from dab to dab.
 */
#include "Bridge/TerrainBrush.h"

#include "Assets/Images/ImageLimits.h"
#include "Assets/Images/Rgba8Image.h"
#include "Core/Files/FileBytes.h"
#include "Rendering/Meshes/Mesh.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>

namespace Solvarin {

namespace {

/// std::clamp that maps NaN to the low end, so no NaN reaches a brush.
[[gnu::always_inline]] inline float clampf(float value, float low, float high)
{
    return std::isnan(value) ? low : std::clamp(value, low, high);
}

// Expects t in 0..1 and has zero slope at both ends, so a fade shows no crease where it starts or
// stops; 0.25 gives 0.15625.
[[gnu::always_inline]] inline float smooth(float t)
{
    return t * t * (3.0f - 2.0f * t);
}

/// Soft curve: full weight inside the hardness radius, a smooth fade to 0 at the rim.
[[gnu::always_inline]] inline float softCurve(float d, float h)
{
    if (d > 1.0f)
        return 0.0f;
    // A hardness of 1 leaves no fade band, and the division below would be by zero.
    if (h == 1.0f)
        return d < 1.0f ? 1.0f : 0.0f;
    // Inside the hard core the quotient is negative and clamps to 0, which gives weight 1. With h
    // = 0.5 and d = 0.75, t is 0.5 and the weight 0.5.
    const float t = clampf((d - h) / (1.0f - h), 0.0f, 1.0f);
    return 1.0f - smooth(t);
}

// Inlined into the texel loops: the exported forms above cannot be (they may be interposed).
[[gnu::always_inline]] inline std::optional<float> footprint(bool square, float dx, float dy)
{
    // A point outside the unit box is outside the disc as well, so this test rejects it before the
    // square root is needed.
    const float box = std::max(std::fabs(dx), std::fabs(dy));
    if (!(box <= 1.0f))
        return std::nullopt;
    const float d = square ? box : std::sqrt(dx * dx + dy * dy);
    // Written as a negated comparison so that a NaN distance is rejected too.
    if (!(d <= 1.0f))
        return std::nullopt;
    return d;
}

// Applied on top of the mask's own curve, so a soft brush fades twice: at d = 0.75 and hardness
// 0.5 both factors are 0.5 and the weight is 0.25.
[[gnu::always_inline]] inline float falloff(float d, float hardness)
{
    const float hc = clampf(hardness, 0.001f, 1.0f);
    if (d >= 1.0f)
        return 0.0f;
    if (d <= hc)
        return 1.0f;
    const float t = clampf((d - hc) / std::max(1.0f - hc, 1e-6f), 0.0f, 1.0f);
    return 1.0f - smooth(t);
}

// A file that cannot be read or decoded yields the default entry with valid false. The caller
// caches that entry as well, so a bad path costs one attempt.
TerrainBrushMaskImage decodeMask(const std::string& path)
{
    TerrainBrushMaskImage entry;
    const ImageLimits limits;
    std::vector<uint8_t> bytes;
    if (ReadDiskFileBytes(path, bytes, limits.maxDecodedBytes) != FileReadStatus::Read)
        return entry;
    Result<Rgba8Image> image = Rgba8Image::decode(bytes, false, limits);
    if (!image || image->width() < 1 || image->height() < 1)
        return entry;
    // Widened to size_t before the multiplication, so the texel count is not formed in a narrower
    // type.
    const size_t count = size_t(image->width()) * image->height();
    entry.pixels.resize(count);
    const uint8_t* rgba = image->pixels();
    // The grey value as stb's luminance conversion gives it, so grey files keep their bytes.
    for (size_t i = 0; i < count; ++i)
        entry.pixels[i] = uint8_t((rgba[i * 4] * 77u + rgba[i * 4 + 1] * 150u + rgba[i * 4 + 2] * 29u) >> 8);
    entry.width = int32_t(image->width());
    entry.height = int32_t(image->height());
    entry.valid = true;
    return entry;
}

// With an image the value is a bilinear blend of four texels and h plays no part. Without one it
// depends on the kind, and a kind 4 whose image did not load falls to the default soft disc.
[[gnu::always_inline]] inline float sampleMask(
    const TerrainBrushMaskSampler& sampler, float mu, float mv, float dx, float dy, float h)
{
    if (const TerrainBrushMaskImage* image = sampler.image) {
        const int32_t w = image->width;
        const int32_t ht = image->height;
        // Coordinates span texel centres: in a 5-wide mask mu = 0.6 gives fx = 2.4, which blends
        // columns 2 and 3 with 0.4 on the latter. At mu = 1 both columns are the last one, so
        // nothing past the row is read.
        const float fx = clampf(mu, 0.0f, 1.0f) * float(w - 1);
        const float fy = clampf(mv, 0.0f, 1.0f) * float(ht - 1);
        const int32_t x0 = std::clamp(int32_t(std::floor(fx)), 0, w - 1);
        const int32_t y0 = std::clamp(int32_t(std::floor(fy)), 0, ht - 1);
        const int32_t x1 = std::min(x0 + 1, w - 1);
        const int32_t y1 = std::min(y0 + 1, ht - 1);
        auto p = [&](int32_t x, int32_t y) { return float(image->pixels[size_t(y) * w + x]) / 255.0f; };
        const float tx = fx - float(x0);
        const float top = p(x0, y0) + (p(x1, y0) - p(x0, y0)) * tx;
        const float bottom = p(x0, y1) + (p(x1, y1) - p(x0, y1)) * tx;
        return clampf(top + (bottom - top) * (fy - float(y0)), 0.0f, 1.0f);
    }
    const float disc = std::sqrt(dx * dx + dy * dy);
    switch (sampler.kind) {
    case 1:
        return disc <= 1.0f ? 1.0f : 0.0f;
    case 3:
        return softCurve(std::max(std::fabs(dx), std::fabs(dy)), h);
    case 2:
        if (disc > 1.0f)
            return 0.0f;
        // The noise lowers the soft curve to between 65 and 100 percent, so the splat is speckled
        // but has no holes.
        return clampf((0.65f + 0.35f * TerrainBrushNoise(mu, mv)) * softCurve(disc, h), 0.0f, 1.0f);
    default:
        return softCurve(disc, h);
    }
}

} // namespace

// Layer and mask preset pass through unclamped; the functions that use them limit them. A NaN
// radius becomes the minimum, which std::max alone would not ensure.
TerrainBrushParams MakeTerrainBrushParams(int32_t layer, float radius, float hardness, float strength, float spacing,
    int32_t maskPreset, const std::optional<std::string>& maskPath, bool autoNormalize, bool invert)
{
    TerrainBrushParams p;
    p.layer = layer;
    p.radius = std::isnan(radius) ? 0.01f : std::max(radius, 0.01f);
    p.hardness = clampf(hardness, 0.0f, 1.0f);
    p.strength = clampf(strength, 0.0f, 1.0f);
    p.spacing = clampf(spacing, 0.05f, 1.0f);
    p.maskPreset = maskPreset;
    p.maskPath = maskPath.value_or(std::string());
    p.autoNormalize = autoNormalize;
    p.invert = invert;
    return p;
}

void ConfigureTerrainBrushMaskSampler(
    TerrainBrushMaskSampler& sampler, const TerrainBrushParams& params, TerrainBrushMaskCache& cache)
{
    sampler.kind = std::clamp(params.maskPreset, 0, 4);
    // Compared with the raw preset, so an out-of-range number does not turn the footprint square.
    sampler.square = params.maskPreset == 3;
    sampler.image = nullptr;
    if (params.maskPreset < 4 || params.maskPath.empty())
        return;
    // Normalising works on the text alone, so "masks/./a.png" and "masks/a.png" share one cache
    // entry without a disk access.
    const std::string key = std::filesystem::path(params.maskPath).lexically_normal().string();
    if (key.empty())
        return;
    auto found = cache.find(key);
    if (found == cache.end())
        found = cache.emplace(key, decodeMask(key)).first;
    if (found->second.valid) {
        // Inserting further masks into an unordered_map does not move its elements, so this
        // pointer survives that; erasing the entry or clearing the cache ends it.
        sampler.image = &found->second;
        // A picture fills the whole box, so its corners must count as inside the footprint.
        sampler.square = true;
    }
}

float TerrainBrushNoise(float mu, float mv)
{
    // Each axis is cut into steps of 1/63: mu = 0.5 gives 31.5 and so cell 31. The cells follow
    // the brush rather than the terrain, so the same pattern comes with each dab.
    const uint32_t a = uint32_t(int32_t(mu * 63.0f));
    const uint32_t b = uint32_t(int32_t(mv * 63.0f));
    const uint32_t g = (a + 94769770u) ^ 2166136261u;
    const uint32_t k = (b + (g << 6) + (g >> 2) + 15452779u) ^ g;
    // The low 24 bits divided by 2^24 - 1 cover 0..1 with both ends included.
    return float((k * 403u) & 0xFFFFFFu) / 16777215.0f;
}

float SampleTerrainBrushMask(const TerrainBrushMaskSampler& sampler, float mu, float mv, float dx, float dy, float h)
{
    return sampleMask(sampler, mu, mv, dx, dy, h);
}

std::optional<float> TerrainBrushFootprint(const TerrainBrushMaskSampler& sampler, float dx, float dy)
{
    return footprint(sampler.square, dx, dy);
}

float TerrainBrushFalloff(float d, float hardness)
{
    return falloff(d, hardness);
}

namespace {

/// The dab's texel loop for one layer and one mask: `mask(mu, mv, dx, dy, d)` with d the footprint distance.
/// Specialised so that the mask kind and the painted channel are fixed inside the loop.
template<int32_t Layer, typename Mask>
bool paintWindow(TerrainPaintStrokeState& state, float cx, float cy, float rx, float ry, int32_t xBegin,
    int32_t xEnd, int32_t yBegin, int32_t yEnd, float s, const TerrainBrushParams& params,
    const TerrainBrushMaskSampler& sampler, Mask mask)
{
    // The two channels that are not painted: 1 and 2 for layer 0, 0 and 2 for layer 1, 0 and 1 for
    // layer 2.
    constexpr int32_t other1 = Layer == 0 ? 1 : 0;
    constexpr int32_t other2 = Layer == 2 ? 1 : 2;
    const size_t width = size_t(state.width);
    const float hardness = params.hardness;
    const bool normalise = params.autoNormalize;
    const bool square = sampler.square;
    // Every value below is finite (the parameters are clamped), so the loop clamps without NaN tests.
    bool changed = false;
    for (int32_t y = yBegin; y <= yEnd; ++y) {
        const float dy = (float(y) - cy) / ry;
        uint8_t* row = state.pixels.data() + size_t(y) * width * 4;
        int32_t first = xBegin;
        int32_t last = xEnd;
        if (!sampler.square) {
            // Only the chord of the disc can be painted; a texel of margin leaves the exact test to the footprint.
            if (std::fabs(dy) > 1.0f)
                continue;
            // Half the disc's width on this row: with rx = 10 and dy = 0.6 it is 8 texels.
            const float half = rx * std::sqrt(std::max(0.0f, 1.0f - dy * dy));
            first = std::max(xBegin, int32_t(std::floor(cx - half)) - 1);
            last = std::min(xEnd, int32_t(std::ceil(cx + half)) + 1);
        }
        for (int32_t x = first; x <= last; ++x) {
            const float dx = (float(x) - cx) / rx;
            const std::optional<float> d = footprint(square, dx, dy);
            if (!d)
                continue;
            // Brush space -1..1 becomes mask space 0..1, so the brush centre samples the middle of
            // the mask.
            const float m = mask(clampf(dx * 0.5f + 0.5f, 0.0f, 1.0f), clampf(dy * 0.5f + 0.5f, 0.0f, 1.0f), dx, dy, *d);
            if (m <= 1e-6f)
                continue;
            // The weight takes its sign from s: negative values erase.
            const float a = s * m * falloff(*d, hardness);
            if (std::fabs(a) < 1e-6f)
                continue;
            uint8_t* texel = row + size_t(x) * 4;
            float c[3] = {texel[0] / 255.0f, texel[1] / 255.0f, texel[2] / 255.0f};
            const float current = c[Layer];
            // A positive weight moves the value toward 1 and a negative one toward 0, in
            // proportion to what is left: from 0.5, a = 0.2 gives 0.6 and a = -0.2 gives 0.4.
            const float next = std::clamp(a >= 0.0f ? current + a * (1.0f - current) : current + a * current, 0.0f, 1.0f);
            if (normalise) {
                const float rest = std::max(1.0f - next, 0.0f);
                const float sum = c[other1] + c[other2];
                if (sum > 1e-6f) {
                    // The other two layers share the rest in their old ratio. Painting layer 0 of
                    // (0.2, 0.5, 0.3) with a = 0.5 gives 0.6, leaves 0.4 and yields 0.25 and 0.15.
                    // The sum is taken beforehand because this line overwrites one of its terms.
                    c[other1] = std::clamp(rest * c[other1] / sum, 0.0f, 1.0f);
                    c[other2] = std::clamp(rest * c[other2] / sum, 0.0f, 1.0f);
                } else {
                    // With both other layers empty there is no ratio to keep: erasing a full layer
                    // to 0.8 gives them 0.1 each.
                    c[other1] = c[other2] = rest * 0.5f;
                }
            }
            c[Layer] = next;
            for (int i = 0; i < 3; ++i)
                texel[i] = uint8_t(int(std::clamp(c[i], 0.0f, 1.0f) * 255.0f + 0.5f));
            texel[3] = 255;
            // Set for a texel that received weight, even when rounding left its bytes as they
            // were.
            changed = true;
        }
    }
    return changed;
}

// Turns the mask kind, known at run time, into a separate loop instance. The packed arguments are
// forwarded by position, so they must follow paintWindow's order from cx to params.
template<int32_t Layer, typename... Args>
bool paintWithMask(const TerrainBrushMaskSampler& sampler, float h, TerrainPaintStrokeState& state, Args... args)
{
    // Without an image every mask is a function of the footprint distance the loop has already computed.
    if (sampler.image)
        return paintWindow<Layer>(state, args..., sampler,
            [&](float mu, float mv, float dx, float dy, float) { return sampleMask(sampler, mu, mv, dx, dy, h); });
    switch (sampler.kind) {
    case 1:
        // The mask is constant here, but the loop still multiplies by the falloff, so hardness
        // shapes this kind too.
        return paintWindow<Layer>(state, args..., sampler, [](float, float, float, float, float) { return 1.0f; });
    case 2:
        return paintWindow<Layer>(state, args..., sampler, [h](float mu, float mv, float, float, float d) {
            return clampf((0.65f + 0.35f * TerrainBrushNoise(mu, mv)) * softCurve(d, h), 0.0f, 1.0f);
        });
    default:
        // Serves the soft disc and the soft square alike, because d is already the box distance
        // when the sampler is square.
        return paintWindow<Layer>(
            state, args..., sampler, [h](float, float, float, float, float d) { return softCurve(d, h); });
    }
}

} // namespace

void ApplyBrushSample(TerrainPaintStrokeState& state, Math::Vector2 uvRadius, float u, float v,
    const TerrainBrushParams& params, const TerrainBrushMaskSampler& sampler)
{
    const int32_t width = state.width;
    const int32_t height = state.height;
    // The loop indexes the pixels unchecked, so a buffer shorter than the stated size must be
    // turned away here.
    if (width < 1 || height < 1 || state.pixels.size() < size_t(width) * size_t(height) * 4)
        return;
    const float cx = clampf(u, 0.0f, 1.0f) * float(width - 1);
    // Row 0 is the v = 1 edge, so v is flipped: on 513 rows v = 1 gives row 0 and v = 0 gives row
    // 512.
    const float cy = (1.0f - clampf(v, 0.0f, 1.0f)) * float(height - 1);
    // At least half a texel, which also keeps the loop's division by the radius away from zero on
    // a map one texel wide.
    const float rx = std::max(uvRadius.x * float(width - 1), 0.5f);
    const float ry = std::max(uvRadius.y * float(height - 1), 0.5f);
    // Limited to the map while still a float, so a huge radius does not overflow the integer
    // conversion.
    const int32_t xBegin = int32_t(std::max(0.0f, std::floor(cx - rx - 1.0f)));
    const int32_t xEnd = int32_t(std::min(float(width - 1), std::ceil(cx + rx + 1.0f)));
    const int32_t yBegin = int32_t(std::max(0.0f, std::floor(cy - ry - 1.0f)));
    const int32_t yEnd = int32_t(std::min(float(height - 1), std::ceil(cy + ry + 1.0f)));
    const float s = clampf(params.invert ? -params.strength : params.strength, -1.0f, 1.0f);
    const float h = params.hardness;
    bool changed = false;
    switch (std::clamp(params.layer, 0, 2)) {
    case 0:
        changed = paintWithMask<0>(sampler, h, state, cx, cy, rx, ry, xBegin, xEnd, yBegin, yEnd, s, params);
        break;
    case 1:
        changed = paintWithMask<1>(sampler, h, state, cx, cy, rx, ry, xBegin, xEnd, yBegin, yEnd, s, params);
        break;
    default:
        changed = paintWithMask<2>(sampler, h, state, cx, cy, rx, ry, xBegin, xEnd, yBegin, yEnd, s, params);
        break;
    }
    if (changed)
        state.dirty = state.uploadPending = true;
}

int TerrainPaintStrokeDabs(const TerrainPaintStrokeState& state, Math::Vector2 uvRadius, float u, float v, float spacing)
{
    const float rx = std::max(uvRadius.x * float(state.width - 1), 0.5f);
    const float ry = std::max(uvRadius.y * float(state.height - 1), 0.5f);
    const float step = std::max(std::clamp(spacing, 0.05f, 1.0f) * std::min(rx, ry), 0.5f);
    const float du = (u - state.lastU) * float(state.width - 1);
    const float dv = (v - state.lastV) * float(state.height - 1);
    return std::max(1, int(std::ceil(std::sqrt(du * du + dv * dv) / step)));
}

// Hardness is rounded to thousandths, so 0.5 and 0.5004 share a name, and radius, strength and
// spacing do not enter it. std::hash is only guaranteed stable within one run, so the name must
// not be stored.
std::string TerrainBrushPreviewTextureName(const TerrainBrushParams& params)
{
    return "builtin://terrain/brush_preview/" + std::to_string(std::clamp(params.layer, 0, 2)) + "_"
        + std::to_string(std::lround(double(params.hardness) * 1000.0)) + "_"
        + std::to_string(std::clamp(params.maskPreset, 0, 4)) + "_"
        + std::to_string(uint64_t(std::hash<std::string> {}(params.maskPath)));
}

TerrainSculptToolCpp MapTerrainSculptTool(int32_t tool)
{
    if (tool == 1)
        return TerrainSculptToolCpp::Smooth;
    if (tool == 2)
        return TerrainSculptToolCpp::Flatten;
    return TerrainSculptToolCpp::Raise;
}

// Measures the first row and tests divisibility; later rows are not inspected. If 4 vertices share
// the first uv0.y, 12 vertices give 4 while 10 give 0.
uint32_t TerrainSculptRowLength(const Mesh& mesh)
{
    const std::vector<Vertex>& vertices = mesh.vertices;
    if (vertices.empty())
        return 0;
    const float first = vertices[0].uv0.y;
    uint32_t r = 0;
    while (r < vertices.size() && std::fabs(vertices[r].uv0.y - first) <= 1e-4f)
        ++r;
    return vertices.size() % r == 0 ? r : 0;
}

bool ApplyTerrainSculptHeights(Mesh& mesh, Math::Vector2 localRadius, float u, float v,
    const TerrainBrushParams& params, const TerrainBrushMaskSampler& sampler, TerrainSculptToolCpp tool,
    TerrainSculptStrokeState& state, bool first)
{
    const size_t n = mesh.vertices.size();
    const uint32_t r = n >= 4 ? TerrainSculptRowLength(mesh) : 0;
    // The test of r comes first, so a zero row length does not reach the division.
    if (r < 2 || n / r < 2)
        return false;
    const uint32_t rows = uint32_t(n / r);
    const Math::Vector3 lo = mesh.bounds.min;
    const float extentX = std::max(mesh.bounds.max.x - lo.x, 1e-6f);
    const float extentZ = std::max(mesh.bounds.max.z - lo.z, 1e-6f);
    const float cu = clampf(u, 0.0f, 1.0f);
    const float cv = clampf(v, 0.0f, 1.0f);
    const float cx = lo.x + cu * extentX;
    // Unlike the control map, v is not flipped here: it grows with local z.
    const float cz = lo.z + cv * extentZ;
    const float s = clampf(params.strength, 0.0f, 1.0f);
    // The height change of a Raise dab at full weight: radius 2 and strength 0.5 give 0.3 * 0.5 =
    // 0.15. Inverting affects Raise alone, as the other tools use s.
    float step = std::max(params.radius * 0.15f, 0.02f) * s;
    if (params.invert)
        step = -step;
    if (tool == TerrainSculptToolCpp::Flatten && first && !state.hasFlattenHeight) {
        // The vertex nearest the brush centre sets the target height: on a 5 x 5 grid cu = 0.5 and
        // cv = 0.3 give column 2, row 1, index 7. The height stays in the state, so the caller
        // must reset hasFlattenHeight for a new stroke.
        const size_t index = size_t(std::round(cv * float(rows - 1))) * r + size_t(std::round(cu * float(r - 1)));
        if (index < n) {
            state.flattenHeight = mesh.vertices[index].position.y;
            state.hasFlattenHeight = true;
        }
    }
    if (tool == TerrainSculptToolCpp::Flatten && !state.hasFlattenHeight)
        return false;

    // Every read comes from the unchanged copy, so the visiting order does not matter.
    const std::vector<Vertex> source = mesh.vertices;
    std::vector<Vertex> output = source;
    for (uint32_t j = 0; j < rows; ++j) {
        for (uint32_t k = 0; k < r; ++k) {
            const size_t index = size_t(j) * r + k;
            const Math::Vector3& p = source[index].position;
            const float dx = (p.x - cx) / localRadius.x;
            const float dz = (p.z - cz) / localRadius.y;
            const std::optional<float> d = footprint(sampler.square, dx, dz);
            if (!d)
                continue;
            const float mask = sampleMask(sampler, clampf(dx * 0.5f + 0.5f, 0.0f, 1.0f),
                clampf(dz * 0.5f + 0.5f, 0.0f, 1.0f), dx, dz, params.hardness);
            if (mask <= 1e-6f)
                continue;
            const float w = mask * falloff(*d, params.hardness);
            if (w <= 1e-6f)
                continue;
            const float y = p.y;
            float& out = output[index].position.y;
            if (tool == TerrainSculptToolCpp::Smooth) {
                float sum = 0.0f;
                int count = 0;
                // Averages the vertex with its neighbours, cut off at the border: 9 heights
                // inside, 6 on an edge, 4 in a corner.
                for (uint32_t jj = j > 0 ? j - 1 : 0; jj <= std::min(j + 1, rows - 1); ++jj)
                    for (uint32_t kk = k > 0 ? k - 1 : 0; kk <= std::min(k + 1, r - 1); ++kk, ++count)
                        sum += source[size_t(jj) * r + kk].position.y;
                out = y + (sum / float(count) - y) * clampf(s * w, 0.0f, 1.0f);
            } else if (tool == TerrainSculptToolCpp::Flatten) {
                out = y + (state.flattenHeight - y) * clampf(s * w, 0.0f, 1.0f);
            } else {
                out = y + step * w;
            }
        }
    }
    // Reached for a valid grid even if the brush covered no vertex, so true does not prove that a
    // height changed.
    mesh.setVertices(std::move(output));
    return true;
}

} // namespace Solvarin
