#pragma once

#include "Assets/AssetDatabase.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureLoader.h"
#include "Support/GPUTestContext.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

/// A texture loader on the shared headless device, a scratch folder and a clean asset registry. The texture
/// switches are unset for each test and get back what they held before afterwards.
class TextureLoaderFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto& ctx = Solvarin::GPU::Test::GPUTestContext::get();
        if (!ctx.device)
            GTEST_SKIP() << "no GPU device";
        m_Loader = std::make_unique<Solvarin::TextureLoader>(ctx.device.get(), ctx.queue.get(), false);
    }

    void TearDown() override
    {
        m_Loader.reset();
        auto& registry = Solvarin::AssetDatabase::getInstance();
        registry.setRootPath("");
        registry.setLibraryPath("");
        registry.clear();
    }

    /// Opens a project in the scratch folder: Assets/ as the registry root, Library/ as its library.
    void openProject()
    {
        SetSwitch("SOLVARIN_SKIP_ASSET_RESCAN", "1");
        std::filesystem::create_directories(m_Dir / "Assets" / "Textures");
        Solvarin::AssetDatabase::getInstance().setRootPath((m_Dir / "Assets").string());
        Solvarin::AssetDatabase::getInstance().setLibraryPath((m_Dir / "Library").string());
    }

    /// The texture's pixel format as its numeric value, 0 without a texture.
    static uint32_t format(const std::shared_ptr<Solvarin::Texture2D>& texture)
    {
        return texture && texture->handle ? uint32_t(texture->handle->pixelFormat()) : 0;
    }

    ScopedUnsetEnv m_Switches {"SOLVARIN_DISABLE_KTX2", "SOLVARIN_KTX2_DEBUG",
        "SOLVARIN_REQUIRE_COOKED_TEXTURES", "SOLVARIN_BASISU_PATH", "SOLVARIN_SKIP_ASSET_RESCAN"};
    TempFolder m_Temp;
    std::filesystem::path m_Dir = m_Temp.path();
    std::unique_ptr<Solvarin::TextureLoader> m_Loader;
};
