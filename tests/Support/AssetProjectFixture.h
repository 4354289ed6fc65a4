/*
 * Gives each asset test a temporary project and points the shared asset database at it. The
 * database is a singleton, so it is cleared before and after each test to keep entries from
 * crossing over.
 */
#pragma once

#include "Assets/AssetDatabase.h"
#include "Assets/Images/PngWriter.h"
#include "Support/TempFolder.h"
#include "Support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// A project folder with "Assets" as the registry root and "Library" as its
// library folder; the registry is reset afterwards.
class AssetProjectTest : public ::testing::Test {
protected:
    // The folders are created before the database receives their paths, and old entries are
    // cleared before the new root is set.
    void SetUp() override
    {
        SetSwitch("SOLVARIN_SKIP_ASSET_RESCAN", "1");
        SetSwitch("SOLVARIN_REQUIRE_COOKED_TEXTURES", nullptr);
        std::filesystem::create_directories(project.path() / "Assets");
        std::filesystem::create_directories(project.path() / "Library");
        auto& db = Solvarin::AssetDatabase::getInstance();
        db.clear();
        db.setReadOnly(false);
        db.setRootPath(root());
        db.setLibraryPath(project / "Library");
    }
    // Empties the paths too, so the database no longer refers to this test's folder.
    void TearDown() override
    {
        auto& db = Solvarin::AssetDatabase::getInstance();
        db.clear();
        db.setRootPath({});
        db.setLibraryPath({});
        SetSwitch("SOLVARIN_SKIP_ASSET_RESCAN", nullptr);
        SetSwitch("SOLVARIN_REQUIRE_COOKED_TEXTURES", nullptr);
    }

    std::string root() const { return project / "Assets"; }
    std::string asset(const std::string& name) const { return project / ("Assets/" + name); }

    // A 2 x 2 PNG of one colour.
    std::string png(const std::string& name, uint8_t r = 255, uint8_t g = 128, uint8_t b = 0) const
    {
        const std::string path = asset(name);
        // Lets `name` contain subfolders.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // Four pixels of four bytes, 16 in all, with alpha fixed at 255.
        std::vector<uint8_t> pixels;
        for (int i = 0; i < 4; ++i)
            pixels.insert(pixels.end(), {r, g, b, 255});
        EXPECT_TRUE(Solvarin::WriteRGBA8PNG(path, pixels.data(), 2, 2));
        return path;
    }

    TempFolder project;
};
