/*
 * Turns the chart sizes chosen by planning into places in lightmap atlases and writes them to the
 * renderers' static lighting records. Candidates without a planned chart are erased, the rest are
 * visited through a sorted list of pointers, and each then takes either one whole atlas per page
 * section or one square slot on a shelf. Both routes append to the same atlas list and share the
 * per-group counts, so an atlas index is a position in one list that spans the groups. Planning
 * has to run first, because its resolution, mesh and sections are the input here.
 */
#include "Baking/LightmapAtlasPacking.h"

#include "Baking/LightmapChartPlanning.h"
#include "Baking/StaticLightingLayout.h"
#include "Core/Log.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/SceneSettings.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <charconv>
#include <type_traits>
#include <map>
#include <sstream>
#include <string_view>
#include <unordered_map>

namespace Solvarin {

namespace {

std::string entityName(const StaticLightingLayoutCandidate& c)
{
    return c.entity ? c.entity->getName() : std::string("<null>");
}

void printLine(const std::ostringstream& line)
{
    Log::error("StaticLighting", line.str());
}

/// Appends a number as a default-formatted stream writes it (floats with six significant digits), without
/// a stream: the two summary lines are printed on every layout.
template<typename T>
void appendNumber(std::string& text, T value)
{
    // Room for 20 digits of a 64-bit integer or six significant digits with sign and exponent, so
    // the conversion's error code is not looked at.
    char digits[32];
    char* end = nullptr;
    if constexpr (std::is_floating_point_v<T>)
        end = std::to_chars(digits, digits + sizeof(digits), double(value), std::chars_format::general, 6).ptr;
    else
        end = std::to_chars(digits, digits + sizeof(digits), value).ptr;
    text.append(digits, end);
}

void clearPaths(StaticLightingData& data)
{
    data.lightmap.clear();
    data.directionalLightmap.clear();
    data.shadowmask.clear();
}

// Planning reads the inner resolution back on a later layout: for generated UVs that need no new
// unwrap, a stored 0 means "use the planned size". Without generated UVs the fields are zeroed so
// that no older values survive.
void writeGenerated(StaticLightingData& data, const StaticLightingLayoutCandidate& c, int32_t innerResolution)
{
    data.generatedLightmapUVs = c.generateLightmapUVs != 0;
    data.generatedLightmapUVVersion = data.generatedLightmapUVs ? 2u : 0u;
    data.generatedLightmapTexelsPerUnit = data.generatedLightmapUVs ? c.texelDensity : 0.0f;
    data.generatedLightmapInnerResolution = data.generatedLightmapUVs ? static_cast<uint32_t>(innerResolution) : 0u;
    // Set for authored and generated UVs alike; planning measures coverage on `uv1` too.
    data.lightmapUVChannel = 1;
}

} // namespace

// Sort keys and visiting order point into `candidates`, so the vector must not grow, shrink or be
// reordered after the erase below. The counters in `result` are added to, keeping what planning
// counted; only `atlasCount` is overwritten.
void PackStaticLightingAtlases(std::vector<StaticLightingLayoutCandidate>& candidates,
    const SceneStaticLightingSettings& settings, StaticLightingLayoutResult& result)
{
    // Derived by the same function as in planning, so a chart of the largest planned size fits
    // with its padding: atlas 1024 and pad 4 allow 1016, and 1016 + 2 * 4 = 1024.
    const StaticLightingLayoutParameters params = StaticLightingLayoutParameters::from(settings);
    const int32_t atlasResolution = params.atlasResolution;
    const int32_t pad = params.pad;

    // Planning marks a failure with resolution 0 and no mesh, and has already counted it as
    // skipped, so it is dropped without counting.
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                         [](const StaticLightingLayoutCandidate& c) { return !(c.chartResolution > 0) || !c.lightmapMesh; }),
        candidates.end());
    // Done before packing, so a candidate that finds no room below has its mesh replaced as well.
    for (StaticLightingLayoutCandidate& c : candidates) {
        c.mesh = c.lightmapMesh;
        if (c.renderer)
            c.renderer->setMesh(c.mesh);
    }
    // Visited through a sorted list of small keys (groups ranked once); the candidates stay in place.
    std::vector<const StaticLightingLayoutCandidate*> order;
    // Each candidate's group as its rank among the groups: atlases are matched by rank, not by text.
    std::vector<uint32_t> orderGroup;
    {
        std::vector<std::string_view> groups;
        // Skipping equal neighbours keeps the list short before sorting; `unique` removes the
        // rest. Groups A, A, B, A are collected as A, B, A and end as A, B with ranks 0 and 1.
        for (const StaticLightingLayoutCandidate& c : candidates)
            if (groups.empty() || groups.back() != c.group)
                groups.push_back(c.group);
        std::sort(groups.begin(), groups.end());
        groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
        struct Key {
            // The group's rank above, then the chart resolution turned so that larger ones order first.
            uint64_t major;
            // The id's first eight bytes, big-endian: equal prefixes fall back to the whole text.
            uint64_t idPrefix;
            std::string_view entityId;
            const StaticLightingLayoutCandidate* candidate;
        };
        std::vector<Key> keys;
        keys.reserve(candidates.size());
        for (const StaticLightingLayoutCandidate& c : candidates) {
            // Finds an exact match, since each candidate's group was collected above.
            const auto rank = std::lower_bound(groups.begin(), groups.end(), std::string_view(c.group));
            uint64_t prefix = 0;
            if (c.entityId.size() >= 8) {
                std::memcpy(&prefix, c.entityId.data(), sizeof prefix);
                // Swapped so that comparing the numbers gives the same order as comparing the
                // bytes of the text.
                if constexpr (std::endian::native == std::endian::little)
                    prefix = __builtin_bswap64(prefix);
            } else {
                // Short ids are filled with zero bytes on the right: "ab" becomes
                // 0x6162000000000000 and sorts before "abc".
                for (size_t i = 0; i < 8; ++i)
                    prefix = (prefix << 8) | (i < c.entityId.size() ? static_cast<unsigned char>(c.entityId[i]) : 0u);
            }
            // Offset so that unsigned order is signed order, then inverted for the descending resolution.
            const uint32_t resolution = ~(static_cast<uint32_t>(c.chartResolution) ^ 0x80000000u);
            const uint64_t major = (uint64_t(rank - groups.begin()) << 32) | resolution;
            keys.push_back({major, prefix, c.entityId, &c});
        }
        // Both words compared as one number: random ids make a branch per word a coin toss.
        std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
            const unsigned __int128 left = (static_cast<unsigned __int128>(a.major) << 64) | a.idPrefix;
            const unsigned __int128 right = (static_cast<unsigned __int128>(b.major) << 64) | b.idPrefix;
            if (left != right)
                return left < right;
            return a.entityId < b.entityId;
        });
        order.reserve(keys.size());
        orderGroup.reserve(keys.size());
        for (const Key& key : keys) {
            order.push_back(key.candidate);
            orderGroup.push_back(static_cast<uint32_t>(key.major >> 32));
        }
    }
    {
        std::string line = "Deterministic layout candidates=";
        appendNumber(line, candidates.size());
        line += " scale=";
        appendNumber(line, 1.0f);
        line += " atlas=";
        appendNumber(line, atlasResolution);
        line += " padding=";
        appendNumber(line, pad);
        line += " capPerCell=";
        appendNumber(line, params.capPerCell);
        Log::error("StaticLighting", line);
    }

    std::vector<ShelfAtlasState> atlases;
    // Runs parallel to `atlases`: whoever appends to one must append to the other.
    std::vector<uint32_t> atlasGroup;
    std::unordered_map<std::string, int32_t> perGroup;
    // Stored generated UVs that needed no new unwrap count as reused.
    auto countPlaced = [&](const StaticLightingLayoutCandidate& c) {
        result.rendererCount += 1;
        if (c.needsUnwrap)
            result.generatedUVRendererCount += 1;
        else
            result.reusedUVRendererCount += 1;
    };

    for (size_t n = 0; n < order.size(); ++n) {
        const StaticLightingLayoutCandidate& c = *order[n];
        const uint32_t group = orderGroup[n];
        // The record is changed where it lives, and only on the paths that keep a change; without a
        // renderer nothing is kept.
        StaticLightingData unkept;
        auto edit = [&]() -> StaticLightingData& { return c.renderer ? c.renderer->editStaticLighting() : unkept; };
        if (!c.sections.empty()) {
            int32_t& groupCount = perGroup[c.group];
            const int32_t pages = static_cast<int32_t>(c.sections.size());
            // All or nothing, decided before any atlas is opened: with a cap of 4 and 3 atlases in
            // use, two pages are rejected, while a later receiver may still take the fourth. The
            // sum is 64-bit so that it cannot overflow.
            if (int64_t(groupCount) + pages > params.capPerCell) {
                std::ostringstream line;
                line << "multi-page atlas capacity rejected entity=" << c.entityId << " name='" << entityName(c)
                     << "' pages=" << pages << " cell=" << c.group << " cellAtlases=" << groupCount;
                printLine(line);
                result.skippedRendererCount += 1;
                result.atlasCapacityRendererCount += 1;
                continue;
            }
            StaticLightingData& data = edit();
            data.sections.clear();
            writeGenerated(data, c, atlasResolution);
            for (const LightmapUVAtlasPageSection& section : c.sections) {
                ShelfAtlasState atlas;
                atlas.atlasIndex = static_cast<int32_t>(atlases.size());
                atlas.width = atlas.height = atlasResolution;
                atlas.shelfY = atlasResolution; // a page owns its atlas: no slot goes there
                atlas.group = c.group;
                atlases.push_back(atlas);
                atlasGroup.push_back(group);
                groupCount += 1;
                StaticLightingSection out;
                out.indexStart = section.indexStart;
                out.indexCount = section.indexCount;
                out.lightmapIndex = atlas.atlasIndex;
                data.sections.push_back(out);
            }
            // The record's own index and scale-offset mirror the first page; `front()` is valid
            // because the candidate has at least one section.
            data.lightmapIndex = data.sections.front().lightmapIndex;
            data.lightmapScaleOffset = data.sections.front().lightmapScaleOffset;
            countPlaced(c);
            continue;
        }

        // The chart plus padding on both sides: 120 with pad 4 takes 128.
        const int32_t slot = static_cast<int32_t>(
            std::min<int64_t>(int64_t(c.chartResolution) + 2 * int64_t(pad), atlasResolution));
        // Happens when padding eats the atlas: at atlas 256 and pad 200 a chart of 1 wants 401, is
        // capped to 256, and that is not more than the 400 of padding.
        if (slot <= 2 * int64_t(pad)) {
            std::ostringstream line;
            line << "invalid atlas slot fallback entity=" << c.entityId << " name='" << entityName(c)
                 << "' inner=" << c.chartResolution << " slot=" << slot;
            printLine(line);
            result.skippedRendererCount += 1;
            result.atlasCapacityRendererCount += 1;
            continue;
        }
        ShelfAtlasState* target = nullptr;
        int32_t x = 0, y = 0;
        // First fit in order of creation, within the candidate's group only.
        for (size_t a = 0; a < atlases.size(); ++a) {
            ShelfAtlasState& atlas = atlases[a];
            if (atlasGroup[a] != group || slot > atlas.width || slot > atlas.height)
                continue;
            x = atlas.cursorX;
            // The row is full, so a new shelf starts above the tallest slot of the old one. This
            // stays in force even if the slot then fails on height, and later, smaller slots
            // continue from the new shelf.
            if (x + slot > atlas.width) {
                atlas.shelfY += atlas.shelfHeight;
                atlas.cursorX = 0;
                atlas.shelfHeight = 0;
                x = 0;
            }
            y = atlas.shelfY;
            if (y + slot <= atlas.height) {
                target = &atlas;
                break;
            }
        }
        if (!target) {
            int32_t& groupCount = perGroup[c.group];
            // Only opening an atlas is limited; smaller receivers that follow can still fill gaps
            // in the group's existing ones.
            if (groupCount >= params.capPerCell) {
                std::ostringstream line;
                line << "atlas capacity rejected entity=" << c.entityId << " name='" << entityName(c)
                     << "' cell=" << c.group << " inner=" << c.chartResolution << " slot=" << slot
                     << " cellAtlases=" << groupCount;
                printLine(line);
                StaticLightingData& data = edit();
                data.lightmapIndex = -1;
                data.lightmapScaleOffset = {1.0f, 1.0f, 0.0f, 0.0f};
                result.skippedRendererCount += 1;
                result.atlasCapacityRendererCount += 1;
                continue;
            }
            ShelfAtlasState atlas;
            atlas.atlasIndex = static_cast<int32_t>(atlases.size());
            atlas.width = atlas.height = atlasResolution;
            atlas.group = c.group;
            atlases.push_back(atlas);
            atlasGroup.push_back(group);
            groupCount += 1;
            // Taken after the append, which may move the elements; valid only until the next
            // append, so it must not outlive this iteration.
            target = &atlases.back();
            x = y = 0;
        }
        target->cursorX = x + slot;
        // Slots of a group arrive largest first, so the first one on a shelf normally sets its
        // height.
        target->shelfHeight = std::max(target->shelfHeight, slot);

        StaticLightingData& data = edit();
        writeGenerated(data, c, c.chartResolution);
        data.lightmapIndex = target->atlasIndex;
        const float size = static_cast<float>(atlasResolution);
        // Scale covers the chart without padding, and the offset steps over the padding. In a 1024
        // atlas, chart 120 with pad 4 at x = 128, y = 0 gets scale 0.1171875 and offsets
        // 0.12890625 and 0.00390625.
        data.lightmapScaleOffset = {static_cast<float>(c.chartResolution) / size,
            static_cast<float>(c.chartResolution) / size, static_cast<float>(x + pad) / size,
            static_cast<float>(y + pad) / size};
        clearPaths(data);
        // A single slot is described by the record's own index and scale-offset, so sections from
        // an earlier multi-page layout must go.
        data.sections.clear();
        countPlaced(c);
    }

    result.atlasCount = static_cast<int32_t>(atlases.size());
    int32_t peak = 0;
    for (const auto& [group, count] : perGroup)
        peak = std::max(peak, count);
    std::string line = "Streamed atlas layout total=";
    appendNumber(line, result.atlasCount);
    line += " cells=";
    // Counts groups that asked for an atlas, including one whose pages were all rejected and which
    // holds none.
    appendNumber(line, perGroup.size());
    line += " peakPerCell=";
    appendNumber(line, peak);
    line += " capPerCell=";
    appendNumber(line, params.capPerCell);
    Log::error("StaticLighting", line);
}

} // namespace Solvarin
