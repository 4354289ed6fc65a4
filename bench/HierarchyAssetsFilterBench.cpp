// The asset explorer's filter and sort, compiled into bench_HierarchyAssets beside the hierarchy's rebuild.
#include "UI/Assets/AssetFilter.h"
#include "Widgets/Assets/QtAssetCollation.h"

#include <benchmark/benchmark.h>

#include <QCollator>
#include <QString>

#include <algorithm>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

// Has no trailing slash; code that needs a folder prefix adds one itself.
constexpr const char* kBase = "/projects/Game/Assets";

/// 5,000 assets: four in five under the assets folder (in a few subfolders), the rest in the scenes
/// folder; names from a small vocabulary, so many compare close and some differ only in letter case.
const std::vector<AssetInfo>& fiveThousand()
{
    static const std::vector<AssetInfo> list = [] {
        const char* words[] = {"Rock", "tree", "Ground", "prop", "Crate", "wall", "Roof", "metal", "rope", "Brick"};
        const char* folders[] = {"Textures", "Models", "Props/Outdoor", "Audio", "Textures/Rocks"};
        const std::pair<const char*, AssetInfo::AssetType> kinds[] = {{"png", AssetInfo::AssetType::Texture},
            {"fbx", AssetInfo::AssetType::Model}, {"wav", AssetInfo::AssetType::Audio},
            {"jpg", AssetInfo::AssetType::Texture}, {"smat", AssetInfo::AssetType::Material}};
        std::vector<AssetInfo> assets;
        assets.reserve(5000);
        for (int i = 0; i < 5000; ++i) {
            AssetInfo asset;
            // Steps through the kinds in the order 0, 2, 4, 1, 3, so the type is fixed by i % 5,
            // just as the folder is.
            const auto& [extension, type] = kinds[(i * 7) % 5];
            // For i = 1 this gives "prop_919.wav" in the Audio folder. Word, number and extension
            // all repeat after 1,000 steps, and so does the folder, so each name and path occurs
            // five times and the sort meets true ties.
            asset.name = std::string(words[(i * 13) % 10]) + "_" + std::to_string((i * 7919) % 1000) + "." + extension;
            // Every fifth asset lands outside the base folder, which leaves 4,000 for the folder
            // test to keep.
            const std::string folder = i % 5 == 4 ? std::string("/projects/Game/Scenes")
                                                  : std::string(kBase) + "/" + folders[(i * 3) % 5];
            asset.path = folder + "/" + asset.name;
            // Drops the project root and keeps the top folder, as in "Assets/Audio/prop_919.wav".
            asset.relativePath = asset.path.substr(std::string("/projects/Game/").size());
            asset.type = type;
            assets.push_back(asset);
        }
        return assets;
    }();
    return list;
}

/// Range 0: textures containing "ro" (about 500 listed); range 1: every type, no search, 4,000 listed (the
/// sort dominates).
AssetFilter filterOf(const benchmark::State& state)
{
    return state.range(0) == 0 ? AssetFilter::Texture : AssetFilter::All;
}
std::string searchOf(const benchmark::State& state)
{
    // The spaces are deliberate input for filterAssets. The bare loop searches for plain "ro", so
    // the two listed counts agree only when the padding is ignored.
    return state.range(0) == 0 ? "  ro " : "";
}

void BM_AssetFilterSort(benchmark::State& state)
{
    const std::vector<AssetInfo>& assets = fiveThousand();
    const QtAssetCollation collation;
    const std::optional<std::string> base = std::string(kBase);
    size_t kept = 0;
    for (auto _ : state) {
        // The result points into the static asset list, so no AssetInfo is copied.
        std::vector<const AssetInfo*> listed = filterAssets(assets, base, filterOf(state), searchOf(state), collation);
        kept = listed.size();
        benchmark::DoNotOptimize(listed.data());
    }
    // Reported by both benchmarks so that their counts can be compared: 500 for range 0 and 4,000
    // for range 1.
    state.counters["listed"] = double(kept);
}
BENCHMARK(BM_AssetFilterSort)->ArgName("sortOnly")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

/// The same three tests in one bare loop, then a stable sort of the survivors with the same collator.
void BM_AssetFilterSortBare(benchmark::State& state)
{
    const std::vector<AssetInfo>& assets = fiveThousand();
    // The added slash keeps a sibling folder whose name merely begins with "Assets" from passing
    // the prefix test.
    const std::string prefix = std::string(kBase) + "/";
    const AssetInfo::AssetType wanted = AssetInfo::AssetType::Texture;
    const bool byType = state.range(0) == 0;
    // The needle and the searched texts are brought to the same composed form, so an accented
    // letter matches however it was encoded.
    const QString needle = QString("ro").normalized(QString::NormalizationForm_C);
    size_t kept = 0;
    for (auto _ : state) {
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        // Keeps the converted name beside the pointer, so the conversion happens once per survivor
        // and not in each comparison of the sort.
        std::vector<std::pair<QString, const AssetInfo*>> survivors;
        for (const AssetInfo& asset : assets) {
            // A path shorter than the prefix simply compares unequal. This cheap test and the type
            // test come first, so the Unicode conversions below run for few assets.
            if (asset.path.compare(0, prefix.size(), prefix) != 0)
                continue;
            if (byType && asset.type != wanted)
                continue;
            // Searches the relative path, not the full one: "/projects/" itself contains "ro", so
            // the full path would match for all assets. Of the 1,000 textures that get here, the
            // 500 "Rock" names match and the 500 "wall" names do not.
            if (byType
                && !QString::fromStdString(asset.name).normalized(QString::NormalizationForm_C).contains(needle, Qt::CaseInsensitive)
                && !QString::fromStdString(asset.relativePath).normalized(QString::NormalizationForm_C).contains(needle, Qt::CaseInsensitive))
                continue;
            survivors.emplace_back(QString::fromStdString(asset.name), &asset);
        }
        // Names the collator finds equal, such as the fivefold repeats, keep their order from the
        // asset list.
        std::stable_sort(survivors.begin(), survivors.end(),
            [&](const auto& a, const auto& b) { return collator.compare(a.first, b.first) < 0; });
        kept = survivors.size();
        benchmark::DoNotOptimize(survivors.data());
    }
    state.counters["listed"] = double(kept);
}
BENCHMARK(BM_AssetFilterSortBare)->ArgName("sortOnly")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
