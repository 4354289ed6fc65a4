#include "Import/ModelImporter.h"
#include "Import/ModelSceneReader.h"
#include "Scene/Scene.h"
#include "Support/CapturedLog.h"
#include "Support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace Solvarin;

namespace {

std::string regression(const char* name)
{
    return std::string(SOLVARIN_FIXTURES_DIR) + "/../fuzz/regressions/model_import/" + name;
}

} // namespace

TEST(ModelSceneReader, AReaderThatHangsOrCrashesFailsOnlyTheImport)
{
    const struct Case {
        const char* file;
        const char* timeout;
        const char* problem;
    } cases[] = {
        {"mangled_header_hangs_assimp.ply", "1", "(Import timed out after 1 s)"},
        {"mangled_header_hangs_assimp.ply", "0.5", "(Import timed out after 0.5 s)"},
        {"binary_without_end_header_crashes_assimp.ply", nullptr, "(the model reader crashed (Segmentation fault, signal 11))"},
    };
    // The reader's crash is the point: a sanitized worker must die of the signal, not report it and exit 1.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string dieOfSignals = std::string(sanitizer ? sanitizer : "") + (sanitizer ? ":" : "") + "handle_segv=0";
    ScopedEnv signals("ASAN_OPTIONS", dieOfSignals.c_str());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + (c.timeout ? c.timeout : "default"));
        ScopedEnv timeout("SOLVARIN_MODEL_IMPORT_TIMEOUT", c.timeout);
        Scene scene("Import");
        CapturedLog::beginErrors();
        Entity* root = ModelImporter::importModel(&scene, regression(c.file), {}, "");
        const std::string errors = CapturedLog::endErrors();
        EXPECT_EQ(root, nullptr);
        EXPECT_TRUE(scene.getEntities().empty());
        EXPECT_NE(errors.find("Failed to read: " + regression(c.file) + " " + c.problem), std::string::npos) << errors;
    }
}

TEST(ModelSceneReader, TimeoutSetting)
{
    const std::pair<const char*, double> cases[] = {
        {nullptr, 60.0}, {"2.5", 2.5}, {"1", 1.0}, {"0", 60.0}, {"-3", 60.0}, {"ten", 60.0}, {"5s", 60.0}};
    for (const auto& [text, seconds] : cases) {
        SCOPED_TRACE(text ? text : "unset");
        ScopedEnv timeout("SOLVARIN_MODEL_IMPORT_TIMEOUT", text);
        EXPECT_EQ(ModelSceneReader::timeoutSeconds(), seconds);
    }
}

TEST(ModelSceneReader, RequestCrossesToTheWorkerUnchanged)
{
    ModelReadRequest request;
    request.path = "/models/a b.fbx";
    request.allowedRoot = "/models";
    request.modelFolder = "/models/";
    request.scale = 0.1f;
    request.flattenFbxPivots = true;
    request.readFlags = 0x400;
    request.postProcess = true;
    request.postProcessFlags = 0x80000009u;
    ModelReadRequest back;
    std::string problem;
    ASSERT_TRUE(ModelReadRequest::fromArguments(request.arguments(), back, problem)) << problem;
    EXPECT_EQ(back.path, request.path);
    EXPECT_EQ(back.allowedRoot, request.allowedRoot);
    EXPECT_EQ(back.modelFolder, request.modelFolder);
    EXPECT_EQ(back.scale, request.scale);
    EXPECT_TRUE(back.flattenFbxPivots);
    EXPECT_EQ(back.readFlags, request.readFlags);
    EXPECT_TRUE(back.postProcess);
    EXPECT_EQ(back.postProcessFlags, request.postProcessFlags);

    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>> {
             {}, {"--path"}, {"--path", "a", "--scale", "1x"}, {"--path", "a", "--other", "1"}}) {
        SCOPED_TRACE(bad.size());
        EXPECT_FALSE(ModelReadRequest::fromArguments(bad, back, problem));
    }
}
