/*
 * Runs the Basis Universal command-line encoder through its wrapper and checks the argument list,
 * the cooked KTX2 files, the logged failures and the handling of parallel cooks. The fixture gives
 * each test a temporary folder and an unset encoder path, so a test begins with the default
 * encoder and may swap in another path or a shell script through the environment switch. Cooked
 * files are read back with Ktx2File, which ties the encoder's settings to what the texture reader
 * accepts.
 */
#include "Assets/Textures/BasisuEncoder.h"
#include "Core/Files/FileBytes.h"
#include "Assets/Textures/Ktx2File.h"
#include "Assets/Images/PngWriter.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "Core/Log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace Solvarin;
namespace fs = std::filesystem;

namespace {

class BasisuEncoderTest : public ::testing::Test {
protected:
    std::string writePng(const std::string& name, int w, int h)
    {
        std::vector<uint8_t> pixels(size_t(w) * h * 4);
        // 13 is odd, so the pattern passes through all 256 byte values before it repeats; index 20
        // gives 260, stored as 4.
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint8_t(i * 13);
        const std::string path = (m_Dir / name).string();
        EXPECT_TRUE(WriteRGBA8PNG(path, pixels.data(), w, h));
        return path;
    }

    // A stand-in encoder: a shell script run as the program (never through
    // a shell command line built by us).
    std::string writeScript(const std::string& body)
    {
        const fs::path path = m_Dir / "fake-encoder";
        // The temporary stream closes at the end of this statement, so the script is complete and
        // no longer open for writing when it is run. Linux refuses to execute a file that is still
        // open for writing.
        std::ofstream(path) << "#!/bin/sh\n" << body;
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    }

    size_t entriesIn(const fs::path& dir)
    {
        size_t n = 0;
        for (const auto& e : fs::directory_iterator(dir)) {
            (void)e;
            ++n;
        }
        return n;
    }

    // The encoder's path is unset for each test; a test may point it anywhere.
    ScopedEnv m_Encoder {"SOLVARIN_BASISU_PATH", nullptr};
    // Declared before m_Dir because members are initialised in order and m_Dir takes its value
    // from m_Temp.path().
    TempFolder m_Temp;
    fs::path m_Dir = m_Temp.path();
};

TEST_F(BasisuEncoderTest, CommandLineArguments)
{
    using Args = std::vector<std::string>;
    EXPECT_EQ(BasisuEncoder::arguments("in.png", "out.ktx2", true, false, false),
              (Args{"-ktx2", "-ldr_4x4", "-ktx2_zstandard_level", "6", "-srgb", "-mipmap", "-effort", "4", "-file",
                    "in.png", "-output_file", "out.ktx2", "-no_status_output"}));
    // The quote in the input name stays as it is, since each argument is its own string. The
    // output name that starts with a dash gains "./" so that it cannot be taken for an option.
    EXPECT_EQ(BasisuEncoder::arguments("it's.png", "-o.ktx2", false, true, true),
              (Args{"-ktx2", "-ldr_4x4", "-ktx2_zstandard_level", "6", "-linear", "-y_flip", "-mipmap",
                    "-mip_renorm", "-normal_map", "-effort", "4", "-file", "it's.png", "-output_file",
                    "./-o.ktx2", "-no_status_output"}));
}

TEST_F(BasisuEncoderTest, DefaultLocationIsTheBuiltEncoder)
{
    const BasisuLocation location = BasisuEncoder::locate();
    EXPECT_TRUE(location.found) << location.path;
    EXPECT_EQ(fs::path(location.path).filename(), "basisu");
    EXPECT_EQ(fs::path(location.path).parent_path().filename(), "Resources");
}

TEST_F(BasisuEncoderTest, CooksPngIntoNativeAstcKtx2)
{
    // A name with a quote, spaces and a dollar sign reaches the encoder as one argument.
    const std::string input = writePng("it's a $HOME.png", 19, 10);
    // Neither Library nor ImportCache exists yet, so the encode has to create both.
    const std::string output = (m_Dir / "Library" / "ImportCache" / "guid_srgb_noflip_std_v3a.ktx2").string();
    ASSERT_TRUE(EncodeKtx2WithBasisuCLI(input, output, true, false, false));
    EXPECT_EQ(entriesIn(fs::path(output).parent_path()), 1u); // no temporary left

    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadFileBytes(output, bytes));
    auto file = Ktx2File::open(bytes);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->header().vkFormat, Ktx2VkFormat::Astc4x4Srgb);
    EXPECT_EQ(file->header().supercompressionScheme, 2u);
    EXPECT_EQ(file->header().levelCount, 5u); // 19x10 down to 1x1
    EXPECT_EQ(file->validateLayout(output), "");
    // Of the five levels, 2 to 4 are left; the first of them is 19 >> 2 = 4 texels wide.
    auto levels = file->readResidentLevels(2, output);
    ASSERT_TRUE(levels.ok()) << levels.error;
    EXPECT_EQ(levels.levels.size(), 3u);
    EXPECT_EQ(levels.levels[0].width, 4u);

    // Linear normal map.
    const std::string normals = (m_Dir / "n.ktx2").string();
    ASSERT_TRUE(EncodeKtx2WithBasisuCLI(input, normals, false, true, true));
    ASSERT_TRUE(ReadFileBytes(normals, bytes));
    EXPECT_EQ(Ktx2File::open(bytes)->header().vkFormat, Ktx2VkFormat::Astc4x4Unorm);
}

TEST_F(BasisuEncoderTest, FailuresAreReportedAndKeepTheOldFile)
{
    const std::string output = (m_Dir / "out.ktx2").string();
    std::ofstream(output) << "old";
    const std::string notAnImage = (m_Dir / "broken.png").string();
    std::ofstream(notAnImage) << "not a png";

    Solvarin::LogCapture capture;
    EXPECT_FALSE(EncodeKtx2WithBasisuCLI(notAnImage, output, true, false, false));
    SetSwitch("SOLVARIN_BASISU_PATH", (m_Dir / "nowhere" / "basisu").c_str());
    EXPECT_FALSE(EncodeKtx2WithBasisuCLI(notAnImage, output, true, false, false));
    SetSwitch("SOLVARIN_BASISU_PATH", "basisu"); // never looked up in the working folder
    EXPECT_FALSE(EncodeKtx2WithBasisuCLI(notAnImage, output, true, false, false));
    SetSwitch("SOLVARIN_BASISU_PATH", writeScript("exit 0\n").c_str()); // "succeeds" without output
    EXPECT_FALSE(EncodeKtx2WithBasisuCLI(notAnImage, output, true, false, false));
    const std::string log = capture.errors();

    // An exit code fits in one byte, so 256 is the raw wait status of a program that ended with
    // code 1, that is 1 << 8.
    EXPECT_NE(log.find("[TextureLoader] BasisU encode failed (256): " + notAnImage), std::string::npos) << log;
    EXPECT_NE(log.find("[TextureLoader] BasisU CLI not found: \"" + (m_Dir / "nowhere" / "basisu").string() + "\""),
              std::string::npos);
    EXPECT_NE(log.find("[TextureLoader] BasisU CLI not found: \"basisu\""), std::string::npos);
    EXPECT_NE(log.find("[TextureLoader] BasisU encode wrote no output: " + notAnImage), std::string::npos);
    std::vector<uint8_t> kept;
    ReadDiskFileBytes(output, kept);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "old");
    EXPECT_EQ(entriesIn(m_Dir), 3u); // out.ktx2, broken.png, fake-encoder
}

TEST_F(BasisuEncoderTest, CooksOfOnePathDoNotOverlap)
{
    // The stand-in fails when another run of it is busy with the same output.
    const std::string script = writeScript(
        "while [ \"$1\" != -output_file ]; do shift; done\n"
        "out=\"$2\"; busy=\"" + (m_Dir / "busy").string() + "\"\n"
        "[ -e \"$busy\" ] && exit 3\n"
        ": > \"$busy\"; sleep 0.2; echo ktx > \"$out\"; rm -f \"$busy\"\n");
    SetSwitch("SOLVARIN_BASISU_PATH", script.c_str());
    const std::string output = (m_Dir / "shared.ktx2").string();
    // Each thread writes its own bool object; a std::vector<bool> would pack the three into shared
    // bits.
    bool results[3] = {false, false, false};
    std::vector<std::thread> threads;
    for (bool& result : results)
        threads.emplace_back([&result, &output] { result = EncodeKtx2WithBasisuCLI("in.png", output, true, false, false); });
    // The results may be read only after the joins, which also make the threads' writes visible
    // here.
    for (std::thread& t : threads)
        t.join();
    for (bool result : results)
        EXPECT_TRUE(result);
    EXPECT_TRUE(fs::exists(output));
}

} // namespace
