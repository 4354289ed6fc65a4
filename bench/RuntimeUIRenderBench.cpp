// The runtime UI's drawing side: a cached image load beside the source work it cannot skip.

#include "BenchSupport.h"

#include "Rendering/GPU/Device.h"
#include "UI/RuntimeUIRenderInterface.h"

#include <stb_image_write.h>

#include <cstdio>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace {

using Solvarin::SolvarinUIRenderInterface;

/// A 256 x 256 icon in a fresh folder, removed at exit.
struct IconFolder {
    std::filesystem::path folder;
    std::string icon;
    IconFolder()
    {
        folder = std::filesystem::temp_directory_path() / ("solvarin_ui_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder / "icons");
        icon = (folder / "icons/key.png").string();
        std::vector<uint8_t> pixels(256 * 256 * 4);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<uint8_t>(i * 7);
        stbi_write_png(icon.c_str(), 256, 256, 4, pixels.data(), 256 * 4);
    }
    ~IconFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

IconFolder& icons()
{
    static IconFolder folder;
    return folder;
}

Solvarin::GPU::Ref<Solvarin::GPU::Device>& device()
{
    static auto made = Solvarin::GPU::Device::createSystemDefaultDevice();
    return made;
}

// Baseline: what a load of a cached image still has to do, normalise the source and check it is allowed.
void BM_TextureSourceNormaliseAndConfine(benchmark::State& state)
{
    SolvarinUIRenderInterface ui(nullptr, {{icons().folder.string()}});
    const std::string source = "icons/key.png";
    for (auto _ : state) {
        auto normalized = SolvarinUIRenderInterface::normalizeTextureSource(source);
        auto confined = ui.confine(normalized.path);
        benchmark::DoNotOptimize(normalized);
        benchmark::DoNotOptimize(confined);
    }
}
BENCHMARK(BM_TextureSourceNormaliseAndConfine);

// The second load of an icon that is loaded already (its texture is shared), then its release.
void BM_LoadTextureSecondLoad(benchmark::State& state)
{
    if (!device()) {
        state.SkipWithError("no GPU device");
        return;
    }
    SolvarinUIRenderInterface ui(device(), {{icons().folder.string()}});
    const std::string source = "icons/key.png";
    int32_t width = 0, height = 0;
    const auto first = ui.LoadTexture(width, height, source);
    if (first == 0 || width != 256) {
        state.SkipWithError("the icon did not load");
        return;
    }
    for (auto _ : state) {
        const auto again = ui.LoadTexture(width, height, source);
        benchmark::DoNotOptimize(again);
        ui.ReleaseTexture(again);
    }
    ui.ReleaseTexture(first);
}
BENCHMARK(BM_LoadTextureSecondLoad);

} // namespace

BENCHMARK_MAIN();
