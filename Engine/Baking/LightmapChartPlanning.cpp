#include "Baking/LightmapChartPlanning.h"

#include "Baking/StaticLightingLayout.h"
#include "Core/Log.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/SceneSettings.h"

#include <algorithm>
#include <cmath>
#include <charconv>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace Solvarin {

namespace {

constexpr int kMaxPasses = 8;
constexpr int kMaxSinglePageTrials = 20;
constexpr int kMaxMultiPageAttempts = 8;
constexpr float kMinChartTexels = 1.1920929e-7f;

int32_t ceil4(int64_t x)
{
    const int64_t r = x >= 0 ? (x + 3) / 4 * 4 : -((-x) / 4 * 4);
    return static_cast<int32_t>(std::clamp<int64_t>(r, INT32_MIN, INT32_MAX));
}

int32_t ceilToInt(double x)
{
    return static_cast<int32_t>(std::clamp(std::ceil(x), double(INT32_MIN), double(INT32_MAX)));
}

std::string meshName(const StaticLightingLayoutCandidate& c)
{
    return c.mesh ? c.mesh->name : std::string("<null>");
}

/// Where a recorded line takes the receiver's entity id.
struct EntityHole {
};

/// One log line built like a default-formatted stream (floats as "%.6g"), without a stream's setup
/// cost: planning prints several lines for every receiver. It starts with the component's prefix, so
/// the finished line goes to the log as it stands. A line of an unwrap search leaves a hole for the
/// entity id, so that receivers sharing the search print it with their own id.
class Line {
public:
    Line()
    {
        m_text.reserve(320);
        m_text.append("[StaticLighting] ");
    }
    Line& operator<<(std::string_view text)
    {
        m_text.append(text);
        return *this;
    }
    Line& operator<<(const char* text) { return *this << std::string_view(text); }
    Line& operator<<(const std::string& text) { return *this << std::string_view(text); }
    Line& operator<<(int32_t value) { return number(value); }
    Line& operator<<(int64_t value) { return number(value); }
    Line& operator<<(uint32_t value) { return number(value); }
    Line& operator<<(uint64_t value) { return number(value); }
    Line& operator<<(float value) { return *this << double(value); }
    Line& operator<<(double value)
    {
        char digits[32];
        const auto end = std::to_chars(digits, digits + sizeof(digits), value, std::chars_format::general, 6).ptr;
        m_text.append(digits, end);
        return *this;
    }
    Line& operator<<(EntityHole)
    {
        m_hole = m_text.size();
        return *this;
    }
    const std::string& str() const { return m_text; }
    size_t hole() const { return m_hole; }

private:
    template<typename T>
    Line& number(T value)
    {
        char digits[24];
        m_text.append(digits, std::to_chars(digits, digits + sizeof(digits), value).ptr);
        return *this;
    }
    std::string m_text;
    size_t m_hole = 0;
};

void printLine(const Line& line)
{
    Log::write(LogLevel::Error, line.str());
}

/// A line of an unwrap search, with the position where the entity id goes.
struct SearchLine {
    std::string text;
    size_t hole = 0;
};

/// Everything an unwrap search decided for a receiver, apart from its entity id: the lines it printed
/// in order and the chart it chose. A search reads only the fields of `SearchKey` and the unwrap cache,
/// whose entries never change within a layout, so receivers with equal keys get equal outcomes.
struct SearchOutcome {
    std::vector<SearchLine> lines;
    /// Null when the multi-page unwrap failed too.
    const LightmapUVAtlasResult* chosen = nullptr;
    int32_t resolution = 0;
    /// The chart is a multi-page unwrap whose page sections the receiver takes.
    bool pages = false;
    /// The resolution exceeds the search's first trial: the receiver's triangle resolution rises.
    bool raises = false;
};

/// What an unwrap search reads of a candidate. Floats compare by their bits. The identity views the
/// first such candidate's text: the candidate list stays in place while it is planned.
struct SearchKey {
    const Mesh* mesh = nullptr;
    std::string_view assetIdentity;
    int32_t resolution = 0;
    uint32_t texelDensity = 0;
    uint32_t worldSurfaceArea = 0;
    uint32_t localSurfaceArea = 0;
    bool operator==(const SearchKey&) const = default;
};

/// Samples the identity instead of hashing all of it: receivers of one mesh share it, and hashing it whole
/// for every receiver costs more than telling apart the rare keys that differ only between the samples.
struct SearchKeyHash {
    size_t operator()(const SearchKey& k) const noexcept
    {
        uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(k.mesh));
        auto fold = [&h](uint64_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
        const std::string_view id = k.assetIdentity;
        fold(id.size());
        // Four eight-byte words spread over the identity (its bytes one by one when shorter), and the four
        // numbers two to a word: few mixing steps.
        if (id.size() >= 8) {
            for (size_t w = 0; w < 4; ++w) {
                uint64_t word = 0;
                std::memcpy(&word, id.data() + (id.size() - 8) * w / 3, sizeof word);
                fold(word);
            }
        } else {
            for (char c : id)
                fold(static_cast<unsigned char>(c));
        }
        fold((uint64_t(uint32_t(k.resolution)) << 32) | k.texelDensity);
        fold((uint64_t(k.worldSurfaceArea) << 32) | k.localSurfaceArea);
        return static_cast<size_t>(h);
    }
};

uint32_t bitsOf(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

/// A generator result with the UV coverage of its mesh, which every receiver sharing it reads again. A
/// trial of the resolution search is only measured: most fail the quality contract, and only the chart
/// a search chooses needs its mesh, built from the measurement when chosen.
struct CachedUnwrap {
    LightmapUVAtlasMeasurement unwrap;
    /// The generator succeeded: the mesh exists or can be built.
    bool unwrapped() const { return unwrap.result.error.empty(); }
};

using UnwrapCache = std::unordered_map<LightmapUnwrapCacheKey, CachedUnwrap, LightmapUnwrapCacheKeyHash>;

bool meetsContract(const LightmapUVAtlasResult& r, bool unwrapped, double coverage, double requiredTexels)
{
    return r.chartCount != 0 && std::isfinite(r.minChartArea) && r.minChartArea > kMinChartTexels && unwrapped
        && coverage > 1e-8 && double(r.totalChartArea) + 0.5 >= requiredTexels;
}

bool meetsContract(const CachedUnwrap& entry, double requiredTexels)
{
    return meetsContract(entry.unwrap.result, entry.unwrapped(), entry.unwrap.coverage, requiredTexels);
}

/// Looks the key up first; generates (or only measures, on the charts of `sameCharts` when given) and
/// inserts only on a miss, never replaces.
CachedUnwrap& unwrap(UnwrapCache& cache, const LightmapUnwrapCacheKey& key, const std::shared_ptr<Mesh>& mesh,
    const LightmapUVAtlasOptions& options, bool measureOnly, const LightmapUVAtlasMeasurement* sameCharts = nullptr)
{
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;
    CachedUnwrap entry;
    if (measureOnly) {
        entry.unwrap = MeasureLightmapUVAtlas(mesh, options, sameCharts);
    } else {
        entry.unwrap.result = GenerateLightmapUVAtlas(mesh, options);
        entry.unwrap.coverage = ComputeLightmapUVCoverage(entry.unwrap.result.mesh.get());
    }
    return cache.emplace(key, std::move(entry)).first->second;
}

/// The entry's mesh, built from its measurement on first use; false when building failed.
bool build(CachedUnwrap& entry)
{
    if (entry.unwrap.result.mesh)
        return true;
    if (!entry.unwrapped())
        return false;
    LightmapUVAtlasResult built = BuildMeasuredLightmapUVAtlas(entry.unwrap);
    if (!built.mesh) {
        Log::error("StaticLighting", "lightmap unwrap could not be built from its measurement: " + built.error);
        return false;
    }
    entry.unwrap.result = std::move(built);
    entry.unwrap.draft.reset();
    return true;
}

class Planner {
public:
    Planner(const SceneStaticLightingSettings& settings, StaticLightingLayoutResult& result)
        : m_settings(settings)
        , m_params(StaticLightingLayoutParameters::from(settings))
        , m_result(result)
    {
    }

    void run(std::vector<StaticLightingLayoutCandidate>& candidates)
    {
        bool raised = false, failed = false;
        for (int pass = 0; pass < kMaxPasses; ++pass) {
            raised = failed = false;
            for (StaticLightingLayoutCandidate& c : candidates)
                plan(c, raised, failed);
            if (!raised || failed)
                return;
        }
        if (raised && !failed && m_result.uvFailedRendererCount == 0) {
            Line line;
            line << "xatlas resolution planning did not converge after " << kMaxPasses << " passes";
            printLine(line);
            m_result.skippedRendererCount += 1;
            m_result.uvFailedRendererCount = 1;
        }
    }

private:
    void countFailure(StaticLightingLayoutCandidate& c, bool& failed)
    {
        m_result.skippedRendererCount += 1;
        m_result.uvFailedRendererCount += 1;
        c.chartResolution = 0;
        c.lightmapMesh.reset();
        failed = true;
    }

    void plan(StaticLightingLayoutCandidate& c, bool& raised, bool& failed)
    {
        if (!c.sections.empty() && c.lightmapMesh)
            return;
        int32_t res = std::min(m_params.innerLimit, std::max({c.areaResolution, c.triangleResolution, 1}));
        const float required = c.worldSurfaceArea * c.texelDensity * c.texelDensity;

        if (c.generateLightmapUVs && !c.needsUnwrap && c.sections.empty() && c.mesh) {
            const uint32_t stored = c.renderer ? c.renderer->getStaticLighting().generatedLightmapInnerResolution : 0;
            c.lightmapMesh = c.mesh;
            c.chartResolution = stored == 0
                ? res
                : static_cast<int32_t>(std::clamp<int64_t>(stored, 1, m_params.maxInner));
            return;
        }

        if (!c.needsUnwrap) {
            const double coverage = ComputeLightmapUVCoverage(c.mesh.get());
            int32_t need = m_params.maxInner;
            if (std::isfinite(required) && required > 0.0f && std::isfinite(coverage) && coverage > 1e-8)
                need = std::min(ceil4(ceilToInt(std::sqrt(required / coverage))), m_params.maxInner);
            res = std::max(res, need);
            const double allocated = coverage * double(res) * double(res);
            if (coverage > 1e-8 && allocated + 0.5 >= required) {
                c.chartResolution = res;
                c.lightmapMesh = c.mesh;
                return;
            }
            if (!m_settings.autoUnwrap) {
                Line line;
                line << "authored UV density cannot satisfy quality contract entity=" << c.entityId << " mesh='"
                     << meshName(c) << "' targetTPU=" << c.texelDensity << " requiredTexels=" << required
                     << " allocatedTexels=" << allocated << " maximumResolution=" << m_params.maxInner;
                printLine(line);
                countFailure(c, failed);
                return;
            }
            c.needsUnwrap = true;
            c.generateLightmapUVs = 1;
        }

        if (c.lightmapMesh && c.chartResolution == res)
            return;

        const SearchOutcome& outcome = searchOutcome(c, res, required);
        print(outcome.lines, c.entityId);
        if (!outcome.chosen) {
            countFailure(c, failed);
            return;
        }
        if (outcome.pages)
            c.sections = outcome.chosen->pageSections;
        c.lightmapMesh = outcome.chosen->mesh;
        c.chartResolution = outcome.resolution;
        if (outcome.raises) {
            c.triangleResolution = std::max(c.triangleResolution, outcome.resolution);
            raised = true;
        }
    }

    /// The search's lines under the receiver's id, handed to the log together, each in pieces around the id.
    void print(const std::vector<SearchLine>& lines, const std::string& entityId)
    {
        m_pieces.clear();
        for (const SearchLine& line : lines) {
            const std::string_view text = line.text;
            m_pieces.push_back({text.substr(0, line.hole), entityId, text.substr(line.hole)});
        }
        Log::writePieces(LogLevel::Error, m_pieces);
    }

    /// The search of a candidate, run once for every distinct `SearchKey` of the layout and replayed for
    /// the receivers that share it.
    const SearchOutcome& searchOutcome(const StaticLightingLayoutCandidate& c, int32_t res, float required)
    {
        // A candidate that arrives with sections does not raise its resolution; it is never shared.
        if (!c.sections.empty()) {
            m_unshared = search(c, res, required, false);
            return m_unshared;
        }
        SearchKey key;
        key.mesh = c.mesh.get();
        key.assetIdentity = c.assetIdentity;
        key.resolution = res;
        key.texelDensity = bitsOf(c.texelDensity);
        key.worldSurfaceArea = bitsOf(c.worldSurfaceArea);
        key.localSurfaceArea = bitsOf(c.localSurfaceArea);
        // Scenes repeat a few searches over many receivers: those are found in a short list first.
        for (const auto& [known, outcome] : m_recent)
            if (known == key)
                return *outcome;
        auto [it, fresh] = m_searches.try_emplace(key);
        if (fresh)
            it->second = search(c, res, required, true);
        if (m_recent.size() < kRecentSearches)
            m_recent.emplace_back(key, &it->second);
        return it->second;
    }

    SearchOutcome search(const StaticLightingLayoutCandidate& c, int32_t res, float required, bool noSections)
    {
        SearchOutcome outcome;
        int32_t chosenResolution = 0;
        const LightmapUVAtlasResult* chosen = nullptr;
        if (CachedUnwrap* best = searchSinglePage(c, res, required, chosenResolution, outcome.lines)) {
            if (!build(*best))
                return outcome;
            chosen = &best->unwrap.result;
        } else {
            chosen = unwrapPages(c, required, outcome.lines);
            if (!chosen)
                return outcome;
            chosenResolution = m_params.atlasResolution;
            outcome.pages = true;
        }
        outcome.chosen = chosen;
        outcome.resolution = chosenResolution;
        record(outcome.lines, qualityLine(c, *chosen, chosenResolution));
        if (noSections && !outcome.pages && chosenResolution > res) {
            Line line;
            line << "xatlas minimum resolution entity=" << EntityHole {} << " mesh='" << meshName(c)
                 << "' requested=" << res << " resolved=" << chosenResolution;
            record(outcome.lines, line);
            outcome.raises = true;
        }
        return outcome;
    }

    static void record(std::vector<SearchLine>& lines, const Line& line) { lines.push_back({line.str(), line.hole()}); }

    LightmapUnwrapCacheKey keyFor(const StaticLightingLayoutCandidate& c, int32_t resolution) const
    {
        LightmapUnwrapCacheKey key;
        key.assetIdentity = c.assetIdentity;
        key.mesh = c.assetIdentity.empty() ? c.mesh.get() : nullptr;
        key.resolution = resolution;
        key.padding = m_params.unwrapPad;
        return key;
    }

    /// The smallest single-page chart found within the trial budget, or null.
    CachedUnwrap* searchSinglePage(const StaticLightingLayoutCandidate& c, int32_t res, float required,
        int32_t& bestResolution, std::vector<SearchLine>& lines)
    {
        int32_t trial = res, lower = res - 4, upper = 0;
        CachedUnwrap* best = nullptr;
        bool probed = false;
        auto midpoint = [&] {
            const int32_t mid = ceil4((int64_t(upper) + lower) / 2);
            return mid < lower + 4 ? lower + 4 : std::min(mid, upper - 4);
        };
        // One key for the whole search: only its resolution changes from trial to trial. Nothing edits a
        // mesh during the layout, so the trials share the charts of the first measurement.
        LightmapUnwrapCacheKey key = keyFor(c, 0);
        const LightmapUVAtlasMeasurement* charts = nullptr;
        for (int t = 0; t < kMaxSinglePageTrials; ++t) {
            const int32_t resolution = std::max(trial, 32);
            key.resolution = resolution;
            LightmapUVAtlasOptions options;
            options.resolution = static_cast<uint32_t>(resolution);
            options.padding = static_cast<uint32_t>(m_params.unwrapPad);
            options.useSourceUVs = false;
            options.blockAlign = true;
            options.bruteForce = false;
            options.texelsPerUnit = 0.0f;
            options.allowMultiplePages = false;
            CachedUnwrap& cached = unwrap(m_cache, key, c.mesh, options, true, charts);
            if (!charts && cached.unwrap.draft)
                charts = &cached.unwrap;
            const LightmapUVAtlasResult& r = cached.unwrap.result;
            const bool unwrapped = cached.unwrapped();
            int32_t next = 0;
            if (meetsContract(cached, required)) {
                best = &cached;
                bestResolution = trial;
                upper = trial;
                if (!probed || upper - lower < 5)
                    break;
                next = midpoint();
            } else {
                probed = true;
                lower = std::max(lower, trial);
                if (best) {
                    if (upper - lower < 5)
                        break;
                    next = midpoint();
                } else {
                    if (trial >= m_params.maxInner)
                        break;
                    const double coverage = cached.unwrap.coverage;
                    int32_t estimate = m_params.maxInner;
                    if (!unwrapped || !(coverage > 1e-8))
                        estimate = std::min(2 * trial, m_params.maxInner);
                    else if (std::isfinite(required) && required > 0.0f && std::isfinite(coverage))
                        estimate = std::min(ceil4(ceilToInt(std::sqrt(required / coverage))), m_params.maxInner);
                    next = estimate > trial ? estimate : std::min(std::max(trial + 4, 2 * trial), m_params.maxInner);
                    Line line;
                    line << "xatlas density expansion entity=" << EntityHole {} << " mesh='" << meshName(c)
                         << "' targetTPU=" << c.texelDensity << " resolution=" << trial
                         << " chartTexels=" << (unwrapped ? r.totalChartArea : 0.0f) << " requiredTexels=" << required
                         << " charts=" << r.chartCount << " singleTriangleCharts=" << r.singleTriangleChartCount
                         << " minChartTexels=" << r.minChartArea << " chartsBelowOneTexel=" << r.tinyChartCount
                         << " upperProbe=" << next;
                    record(lines, line);
                }
            }
            trial = next;
        }
        return best;
    }

    /// A multi-page unwrap meeting the required texels, or null after the failure line.
    const LightmapUVAtlasResult* unwrapPages(
        const StaticLightingLayoutCandidate& c, float required, std::vector<SearchLine>& lines)
    {
        const float ratio = c.localSurfaceArea > 1e-8f ? c.worldSurfaceArea / c.localSurfaceArea : 1.0f;
        const float requested = c.texelDensity * std::sqrt(std::max(ratio, 1e-8f));
        const float ceiling = 64.0f * requested;
        float density = requested;
        const LightmapUVAtlasResult* last = nullptr;
        for (int attempt = 1; attempt <= kMaxMultiPageAttempts; ++attempt) {
            LightmapUnwrapCacheKey key = keyFor(c, m_params.atlasResolution);
            key.texelDensityKey = std::llround(double(density) * 1000000.0);
            key.usesTexelDensity = true;
            LightmapUVAtlasOptions options;
            options.resolution = static_cast<uint32_t>(m_params.atlasResolution);
            options.padding = static_cast<uint32_t>(m_params.unwrapPad);
            options.blockAlign = true;
            options.texelsPerUnit = density;
            options.allowMultiplePages = true;
            const LightmapUVAtlasResult& r = unwrap(m_cache, key, c.mesh, options, false).unwrap.result;
            last = &r;
            if (!r.mesh || !r.error.empty())
                break;
            if (r.chartCount != 0 && r.totalChartArea + 0.5f >= required && std::isfinite(r.minChartArea)
                && r.minChartArea > kMinChartTexels && !r.pageSections.empty()) {
                Line line;
                line << "xatlas multi-page quality entity=" << EntityHole {} << " mesh='" << meshName(c)
                     << "' pages=" << r.pageCount << " targetTPU=" << c.texelDensity << " chartTexels="
                     << r.totalChartArea << " requiredTexels=" << required;
                record(lines, line);
                return &r;
            }
            if (r.chartCount == 0 || r.pageSections.empty())
                break;
            float growth = r.totalChartArea > 1e-8f ? std::max(std::sqrt(required / r.totalChartArea), 1.0f) * 1.05f : 2.1f;
            growth = std::clamp(growth, 1.05f, 8.0f);
            const float next = std::min(density * growth, ceiling);
            if (!std::isfinite(next) || next <= density + 1e-4f)
                break;
            Line line;
            line << "xatlas multi-page density expansion entity=" << EntityHole {} << " mesh='" << meshName(c)
                 << "' targetTPU=" << c.texelDensity << " requestedLocalTPU=" << density << " nextLocalTPU=" << next
                 << " chartTexels=" << r.totalChartArea << " requiredTexels=" << required
                 << " minChartTexels=" << r.minChartArea << " pages=" << r.pageCount;
            record(lines, line);
            density = next;
        }
        Line line;
        line << "xatlas multi-page unwrap cannot satisfy quality contract for mesh '" << meshName(c)
             << "' entity=" << EntityHole {} << " targetTPU=" << c.texelDensity << " requiredTexels=" << required
             << " chartTexels=" << last->totalChartArea << " minChartTexels=" << last->minChartArea
             << " chartsBelowOneTexel=" << last->tinyChartCount << " pages=" << last->pageCount << " error='"
             << last->error << "'";
        record(lines, line);
        return nullptr;
    }

    static Line qualityLine(const StaticLightingLayoutCandidate& c, const LightmapUVAtlasResult& r, int32_t resolution)
    {
        Line line;
        line << "xatlas quality entity=" << EntityHole {} << " mesh='" << meshName(c) << "' resolution=" << resolution
             << " targetTPU=" << c.texelDensity << " effectiveTPU="
             << std::sqrt(std::max(r.totalChartArea, 0.0f) / std::max(c.worldSurfaceArea, 1e-8f))
             << " charts=" << r.chartCount << " minChartTexels=" << r.minChartArea
             << " chartsBelowOneTexel=" << r.tinyChartCount;
        return line;
    }

    const SceneStaticLightingSettings& m_settings;
    const StaticLightingLayoutParameters m_params;
    StaticLightingLayoutResult& m_result;
    UnwrapCache m_cache;
    std::unordered_map<SearchKey, SearchOutcome, SearchKeyHash> m_searches;
    /// The first searches of the layout, pointing into `m_searches` (whose entries stay in place).
    static constexpr size_t kRecentSearches = 8;
    std::vector<std::pair<SearchKey, const SearchOutcome*>> m_recent;
    SearchOutcome m_unshared;
    std::vector<LogLinePieces> m_pieces;
};

} // namespace

StaticLightingLayoutParameters StaticLightingLayoutParameters::from(const SceneStaticLightingSettings& settings)
{
    StaticLightingLayoutParameters p;
    p.atlasResolution = std::max(settings.atlasSize, 256);
    p.pad = std::max(settings.unwrapPadding, 1);
    p.innerLimit = static_cast<int32_t>(std::max<int64_t>(int64_t(p.atlasResolution) - 2 * int64_t(p.pad), INT32_MIN));
    p.maxInner = std::max(p.innerLimit, 1);
    p.unwrapPad = std::clamp(settings.unwrapPadding, 2, 4);
    p.capPerCell = std::max(settings.maxAtlasCount, 1);
    return p;
}

double ComputeLightmapUVCoverage(const Mesh* mesh)
{
    if (!mesh || mesh->indices.size() < 3)
        return 0.0;
    const size_t n = mesh->vertices.size();
    double sum = 0.0;
    for (size_t i = 0; i + 2 < mesh->indices.size(); i += 3) {
        const uint32_t a = mesh->indices[i], b = mesh->indices[i + 1], c = mesh->indices[i + 2];
        if (a >= n || b >= n || c >= n)
            continue;
        const Math::Vector2& u0 = mesh->vertices[a].uv1;
        const Math::Vector2& u1 = mesh->vertices[b].uv1;
        const Math::Vector2& u2 = mesh->vertices[c].uv1;
        const double area = 0.5
            * std::fabs((double(u1.x) - u0.x) * (double(u2.y) - u0.y) - (double(u2.x) - u0.x) * (double(u1.y) - u0.y));
        if (std::isfinite(area))
            sum += area;
    }
    return std::clamp(sum, 0.0, 1.0);
}

bool MeetsLightmapQualityContract(const LightmapUVAtlasResult& result, double requiredTexels)
{
    return meetsContract(result, result.mesh != nullptr, ComputeLightmapUVCoverage(result.mesh.get()), requiredTexels);
}

void PlanLightmapChartResolutions(std::vector<StaticLightingLayoutCandidate>& candidates,
    const SceneStaticLightingSettings& settings, StaticLightingLayoutResult& result)
{
    Planner(settings, result).run(candidates);
}

} // namespace Solvarin
