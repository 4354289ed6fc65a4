/*
 * Starts a renderer for each test and checks the built-in GPU pipelines it makes: which exist,
 * what they report when a shader is absent or does not compile, and what their descriptors hold.
 * Faults come from editing the text of the engine shader library in memory and running the
 * builders again with the edited copy, after which the tests compare the captured error text and a
 * name-to-presence map with a table of cases. Later tests cover the prepass and water pipelines
 * made on request, the rebuilds after a change of target, the shader interfaces, and real draws
 * read back from the GPU. The fixture's renderer is shared state within a test, so a case that
 * damages the pipelines rebuilds them from the engine library before the next case runs.
 */
#include "Rendering/Renderer.h"

#include "Core/Log.h"
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/Pipelines/BuiltinPipelines.h"
#include "Rendering/DebugRenderer.h"
#include "Rendering/Pipelines/RendererPipelines.h"
#include "Rendering/Targets/RenderSurfaceLayer.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/CommandQueue.h"
#include "Rendering/GPU/ComputePipelineState.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/GPU/RenderPassDescriptor.h"
#include "Rendering/GPU/RenderPipelineState.h"
#include "Rendering/GPU/Texture.h"
#include "Support/GPUTestContext.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace Solvarin;
using GPU::PixelFormat;

namespace {

/// The engine shader library file with the `removed` functions left out and the `broken` ones replaced by
/// source that does not compile.
std::string libraryWithout(
    const std::string& bytes, const std::set<std::string>& removed, const std::set<std::string>& broken = {})
{
    // The replacement keeps the function's name and stage, so a lookup by name still succeeds and
    // the failure comes later, when the source is compiled. That is what separates a broken
    // function from a removed one.
    const std::string brokenSource = "#version 450\nvoid main() { not glsl }\n";
    std::istringstream in(bytes);
    std::string out, line;
    // The first line of the library is a header and is copied untouched. The loop below then reads
    // either a plain line, which is kept, or a "function" line followed by its source.
    std::getline(in, line);
    out += line + "\n";
    while (std::getline(in, line)) {
        // Lines outside a function's source pass through as they are. Only a line that begins with
        // "function " announces source to be read by length.
        if (line.rfind("function ", 0) != 0) {
            out += line + "\n";
            continue;
        }
        // "function " is nine characters long, so the rest of the line is the name, the stage and
        // the source size in bytes.
        std::istringstream header(line.substr(9));
        std::string name, stage;
        size_t size = 0;
        header >> name >> stage >> size;
        // The source is read by its byte count and not line by line, because it has line breaks of
        // its own. The extra byte takes the newline that follows it; without it the next getline
        // would return an empty line and the output would gain a blank line per function.
        std::string source(size + 1, '\0');
        in.read(source.data(), static_cast<std::streamsize>(source.size()));
        // Broken is tested before removed, so a name in both sets is replaced and not dropped. The
        // new header carries the size of the replacement source, since the old size would make a
        // reader run into the following function. A removed function loses both its header and its
        // source.
        if (broken.count(name))
            out += "function " + name + " " + stage + " " + std::to_string(brokenSource.size()) + "\n"
                + brokenSource + "\n";
        else if (!removed.count(name))
            out += line + "\n" + source;
    }
    return out;
}

// Splits text at newlines. A final newline adds no empty entry, so "a\nb\n" and "a\nb" both give
// two lines, and empty text gives none.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

/// The renderer's own report lines; the "Error: " lines and the compiler log lines they carry are left
/// out.
std::vector<std::string> reportLines(const std::string& errors)
{
    std::vector<std::string> out;
    // The comparison is case-sensitive and anchored at the start of the line: "ERROR creating grid
    // pipeline" is a report, while "Error: ..." is not and is left to errorLineCount.
    for (const std::string& line : lines(errors))
        for (const char* prefix : {"Missing", "Failed", "ERROR", "Blit", "[Water]"})
            if (line.rfind(prefix, 0) == 0) {
                // A line is added once and the prefix loop ends, so the result keeps the order of
                // printing and its size equals the number of report lines.
                out.push_back(line);
                break;
            }
    return out;
}

// Counts the lines that begin with "Error: ", which reportLines leaves out. Together the two let a
// test check the reports and the causes printed after them separately.
size_t errorLineCount(const std::string& errors)
{
    size_t count = 0;
    for (const std::string& line : lines(errors))
        count += line.rfind("Error: ", 0) == 0 ? 1 : 0;
    return count;
}

/// Whether each member (array entries by index) holds an object.
std::map<std::string, bool> presence(const BuiltinPipelines& p)
{
    // The keys are the member names used in the "empty" sets of the case tables, so a spelling
    // must agree in both places. A pipeline added to BuiltinPipelines needs a row here, or the
    // presence loops do not look at it. The debug library reference and the water slots are not in
    // the map; the start-up test checks them by themselves.
    std::map<std::string, bool> out {{"blitPipeline", p.blitPipeline != nullptr},
        {"instanceCullPipeline", p.instanceCullPipeline != nullptr},
        {"instanceCullHzbPipeline", p.instanceCullHzbPipeline != nullptr},
        {"instanceBuildIndirectPipeline", p.instanceBuildIndirectPipeline != nullptr},
        {"hzbInitPipeline", p.hzbInitPipeline != nullptr},
        {"hzbDownsamplePipeline", p.hzbDownsamplePipeline != nullptr},
        {"cameraVelocityPipeline", p.cameraVelocityPipeline != nullptr},
        {"velocityPipeline", p.velocityPipeline != nullptr},
        {"velocitySkinnedPipeline", p.velocitySkinnedPipeline != nullptr},
        {"ssaoPipeline", p.ssaoPipeline != nullptr}, {"ssaoBlurPipeline", p.ssaoBlurPipeline != nullptr},
        {"ssaoContactPipeline", p.ssaoContactPipeline != nullptr},
        {"ssaoContactBlurPipeline", p.ssaoContactBlurPipeline != nullptr},
        {"ssaoNoiseTexture", p.ssaoNoiseTexture != nullptr},
        {"impostorBakePipeline", p.impostorBakePipeline != nullptr},
        {"ssrPipeline", p.ssrPipeline != nullptr}, {"ssrTemporalPipeline", p.ssrTemporalPipeline != nullptr},
        {"ssrResolvePipeline", p.ssrResolvePipeline != nullptr},
        {"motionBlurPipeline", p.motionBlurPipeline != nullptr},
        {"bloomPrefilterPipeline", p.bloomPrefilterPipeline != nullptr},
        {"bloomDownsamplePipeline", p.bloomDownsamplePipeline != nullptr},
        {"bloomUpsamplePipeline", p.bloomUpsamplePipeline != nullptr},
        {"bloomCombinePipeline", p.bloomCombinePipeline != nullptr},
        {"bloomPrefilterHalvesPipeline", p.bloomPrefilterHalvesPipeline != nullptr},
        {"bloomUpsampleHalvesPipeline", p.bloomUpsampleHalvesPipeline != nullptr},
        {"dofDefaultFocusPipeline", p.dofDefaultFocusPipeline != nullptr},
        {"dofPipeline", p.dofPipeline != nullptr}, {"fogPipeline", p.fogPipeline != nullptr},
        {"fogWithoutHeightPipeline", p.fogWithoutHeightPipeline != nullptr},
        {"localFogPipeline", p.localFogPipeline != nullptr},
        {"fogVolumePipeline", p.fogVolumePipeline != nullptr},
        {"ambientDustPipeline", p.ambientDustPipeline != nullptr},
        {"debugLinePipeline", p.debugLinePipeline != nullptr}, {"gridPipeline", p.gridPipeline != nullptr}};
    // Array members become one key per element, such as "fixedPrepassPipelines0", in the same form
    // that entries() produces.
    for (size_t i = 0; i < p.fixedPrepassPipelines.size(); ++i)
        out["fixedPrepassPipelines" + std::to_string(i)] = p.fixedPrepassPipelines[i] != nullptr;
    for (size_t i = 0; i < p.decalPipelines.size(); ++i)
        out["decalPipelines" + std::to_string(i)] = p.decalPipelines[i] != nullptr;
    return out;
}

// Names the first `count` elements of an array member as presence() does:
// entries("decalPipelines", 8) gives "decalPipelines0" to "decalPipelines7". A count of 0 gives an
// empty set.
std::set<std::string> entries(const std::string& array, size_t count)
{
    std::set<std::string> out;
    for (size_t i = 0; i < count; ++i)
        out.insert(array + std::to_string(i));
    return out;
}

// Union of two sets, so a case can join single members with a run of array entries. The left set
// is taken by value and extended, and a name in both appears once.
std::set<std::string> operator+(std::set<std::string> a, const std::set<std::string>& b)
{
    a.insert(b.begin(), b.end());
    return a;
}

// The library file is read on the first call and kept for the life of the process, because many
// cases make their own edited copy from the same bytes. Callers get a reference and must copy
// before changing anything, which libraryWithout does by building a new string.
const std::string& engineLibraryBytes()
{
    static const std::string bytes = readFile(SOLVARIN_BINARY_DIR "/lib/SolvarinShaders.metallib");
    return bytes;
}

// Uses EXPECT and not ASSERT because a function that returns a value cannot hold a fatal
// assertion. On a load failure the test is marked failed with the loader's message and the null
// library is still handed to the caller.
GPU::Ref<GPU::Library> libraryFrom(const std::string& bytes)
{
    std::string error;
    auto library = GPU::Library::loadFromMemory(bytes, &error);
    EXPECT_TRUE(library) << error;
    return library;
}

/// A renderer started on the machine's device with the engine shader library.
class BuiltinPipelinesTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so the tests can use the renderer
    // without checking that it started. TearDown still runs in that case.
    void SetUp() override
    {
        // The capture has to exist before initialize so that the builders' start-up output lands
        // in it. It ends with this function, so its text is copied into the members for the
        // start-up test.
        LogCapture log;
        ASSERT_TRUE(renderer.initialize(nullptr)) << log.errors();
        startOut = log.info();
        startErr = log.errors();
        // A second library object loaded from the engine's bytes, apart from the one the renderer
        // loaded for itself. It is what the tests put back after they have used an edited library.
        realLibrary = libraryFrom(engineLibraryBytes());
    }

    // The start-up test has already shut the renderer down when this runs, so shutdown must accept
    // a second call. The capture keeps its messages out of the test output.
    void TearDown() override
    {
        LogCapture log;
        renderer.shutdown();
    }

    /// Runs every builder with `library`, then puts the engine library back; the standard error text.
    std::string buildAllWith(const GPU::Ref<GPU::Library>& library)
    {
        // The library is swapped before the builders run and put back before returning, but the
        // pipelines made from the given library stay in place. That is why callers look at
        // presence() next, and then call this again with realLibrary to refill the members they
        // emptied.
        renderer.setShaderLibrary(library);
        LogCapture log;
        renderer.pipelines().buildBuiltinPipelines();
        // The debug pipelines have a builder of their own, and it runs second. The expected
        // message lists rely on this order, with the debug reports at the end.
        renderer.pipelines().buildDebugPipelines();
        renderer.setShaderLibrary(realLibrary);
        // The text is taken while the capture is alive, and it covers both builders but not the
        // library swap before them.
        return log.errors();
    }

    Renderer renderer;
    // Progress text and error text of the fixture's own initialize call, kept apart because the
    // start-up test expects certain lines in the first and no reports in the second.
    std::string startOut, startErr;
    // Built from the unedited library bytes. Tests that leave an edited library in the renderer
    // set this one again before they expect a build to succeed.
    GPU::Ref<GPU::Library> realLibrary;
};

TEST_F(BuiltinPipelinesTest, StartUpBuildsEveryPipelineAndReportsTheDebugPipelines)
{
    // Progress lines of the debug builder, in order.
    size_t at = 0;
    // Each search starts where the previous line was found, so a line printed too early is not
    // found and the assertion fails. Other output may stand between the lines.
    for (const char* line : {"Building debug pipelines...\n", "Loading debugLineVertexShader...\n",
             "Debug line pipeline created\n", "Loading gridVertexShader...\n", "Grid pipeline created\n"}) {
        const size_t found = startOut.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << startOut;
        at = found;
    }
    // Only lines that begin like a failure report are refused. Anything else in the error text,
    // such as a note from the driver, does not fail the test.
    for (const std::string& line : lines(startErr)) {
        EXPECT_NE(line.rfind("Missing", 0), 0u) << line;
        EXPECT_NE(line.rfind("Failed", 0), 0u) << line;
        EXPECT_NE(line.rfind("ERROR", 0), 0u) << line;
    }
    for (const auto& [member, present] : presence(renderer.pipelines().builtin()))
        EXPECT_TRUE(present) << member;
    // The pointers are compared, so the debug builder must keep a reference to the renderer's own
    // library object and not load another.
    EXPECT_EQ(renderer.pipelines().builtin().debugShaderLibrary.get(), renderer.getShaderLibrary());

    // Shutdown lets go of every state, the water slots and the debug library reference; without a device
    // the builders then do nothing.
    ASSERT_NE(renderer.pipelines().getWaterPipelineState(false, false, false), nullptr);
    // The water and prepass states are made on request, so one of each is asked for now. Without
    // that, the null results after shutdown would say nothing about letting go of cached states.
    ASSERT_NE(
        renderer.pipelines().getPrepassPipeline(false, false, false, false, false, false, 0, false), nullptr);
    {
        // Calling the builders after shutdown shows that they leave quietly when there is no
        // device: no crash and no error text.
        LogCapture log;
        renderer.shutdown();
        renderer.pipelines().buildBuiltinPipelines();
        renderer.pipelines().buildDebugPipelines();
        EXPECT_EQ(log.errors(), "");
    }
    for (const auto& [member, present] : presence(renderer.pipelines().builtin()))
        EXPECT_FALSE(present) << member;
    EXPECT_EQ(renderer.pipelines().builtin().debugShaderLibrary, nullptr);
    EXPECT_EQ(renderer.pipelines().builtin().waterPipelineStates[0], nullptr);
    // Requests after shutdown must return null as well. They may neither hand out an old state nor
    // try to make a new one.
    EXPECT_EQ(renderer.pipelines().getWaterPipelineState(false, false, false), nullptr);
    EXPECT_EQ(
        renderer.pipelines().getPrepassPipeline(false, false, false, false, false, false, 0, false), nullptr);
}

// Breaks one shader per case so that it is found but cannot be compiled, and checks that just the
// pipelines built from it are empty and that each failure is reported.
TEST_F(BuiltinPipelinesTest, FailedCreationsReportTheirStateAndTheError)
{
    struct Case {
        const char* builder;
        std::set<std::string> broken;
        std::vector<std::string> prefixes; // each report line starts with one, in order
        // Some builders put the cause in the report line itself and add no such line; others print
        // one for each failed state.
        size_t errorLines; // "Error: " lines that follow reports
        // Names as presence() spells them. The loop reads this in both directions: a listed member
        // must be null and an unlisted one must not.
        std::set<std::string> empty;
    };
    // fragment_prepass serves the first four of the seven flag sets, and each set has three vertex
    // functions, so 4 x 3 = 12 pipelines fail. They are elements 0 to 11 of the array; the
    // depth-only ones after them stay.
    std::vector<std::string> prepassFailures(12, "Failed to create prepass pipeline state");
    std::vector<std::string> decalFailures;
    // The number in the report is the index in decalPipelines, and the variants are built in
    // ascending order, so the eight lines must appear as 0 to 7.
    for (int i = 0; i < 8; ++i)
        decalFailures.push_back("Failed to create Decal pipeline variant " + std::to_string(i));
    // In the SSR case a single function of three is broken and the other two pipelines survive.
    // The missing-function test removes all three instead, and there the builder reports once for
    // the whole group.
    const std::vector<Case> cases = {
        {"blit", {"blit_fragment"},
            {"Failed to create blit pipeline: Function 'blit_fragment' failed to compile"}, 0,
            {"blitPipeline"}},
        {"prepass normals", {"fragment_prepass"}, prepassFailures, 12, entries("fixedPrepassPipelines", 12)},
        {"HZB", {"hzb_init"}, {"Failed to create HZB init pipeline: Function 'hzb_init' failed to compile"},
            0, {"hzbInitPipeline"}},
        {"SSR", {"ssr_temporal_fragment"}, {"Failed to create SSR temporal pipeline state"}, 1,
            {"ssrTemporalPipeline"}},
        {"decal", {"decal_fragment"}, decalFailures, 8, entries("decalPipelines", 8)},
        {"fog volume", {"fog_volume_build"}, {"Failed to create fog volume pipeline state"}, 1,
            {"fogVolumePipeline"}},
        {"debug", {"gridFragmentShader"},
            {"ERROR creating grid pipeline: Function 'gridFragmentShader' failed"}, 0, {"gridPipeline"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.builder);
        // Nothing is removed, only broken, so the builders get past their lookup of the functions
        // and fail when they create the state.
        const std::string errors
            = buildAllWith(libraryFrom(libraryWithout(engineLibraryBytes(), {}, c.broken)));
        const std::vector<std::string> reports = reportLines(errors);
        // The counts must agree before the loop below indexes the prefixes by report number; a
        // fatal assertion keeps that index in range.
        ASSERT_EQ(reports.size(), c.prefixes.size()) << errors;
        for (size_t i = 0; i < reports.size(); ++i)
            EXPECT_EQ(reports[i].rfind(c.prefixes[i], 0), 0u) << reports[i];
        EXPECT_EQ(errorLineCount(errors), c.errorLines) << errors;
        for (const auto& [member, present] : presence(renderer.pipelines().builtin()))
            EXPECT_EQ(present, !c.empty.count(member)) << member;
        // Refills what this case emptied. Otherwise the next case would depend on the builders
        // clearing and remaking members that an earlier case left null.
        buildAllWith(realLibrary);
    }

    // The water slot reports the layer's error with its prefix and stays empty.
    renderer.setShaderLibrary(libraryFrom(libraryWithout(engineLibraryBytes(), {}, {"water_fragment"})));
    // The capture starts after the edited library is set, so the first error text in it comes from
    // the water request.
    LogCapture log;
    // This slot has not been asked for earlier in the test, so the request has to build it from
    // the broken library and cannot return a cached state.
    EXPECT_EQ(renderer.pipelines().getWaterPipelineState(true, false, false), nullptr);
    EXPECT_EQ(log.errors().rfind("[Water] Function 'water_fragment' failed to compile", 0), 0u)
        << log.errors();
}

// Removes whole groups of functions in turn and compares the complete list of messages, then the
// set of empty members. It shows that one builder's missing shaders do not stop the others.
TEST_F(BuiltinPipelinesTest, EachBuilderReportsItsMissingFunctionsAndLeavesOnlyItsMembersEmpty)
{
    struct Case {
        const char* builder;
        std::set<std::string> removed;
        // Whole lines in the order of printing, compared for equality. An extra, missing or
        // reordered message fails the case.
        std::vector<std::string> messages;
        std::set<std::string> empty;
    };
    // Seven flag sets with three vertex functions each give 21 messages. The text names
    // fragment_prepass for each set, including the depth-only ones that use another fragment
    // function or none.
    std::vector<std::string> prepassMessages;
    for (int set = 0; set < 7; ++set)
        for (const char* vertex : {"vertex_prepass", "vertex_prepass_skinned", "vertex_prepass_instanced"})
            prepassMessages.push_back(
                std::string("Missing prepass shader functions: ") + vertex + " / fragment_prepass");
    // With decal_fragment gone, each of the eight variants fails when it is specialised and
    // reports for itself. With blit_vertex gone the decal builder prints one "Missing" line
    // instead, as the last case shows.
    std::vector<std::string> decalMessages;
    for (int i = 0; i < 8; ++i)
        decalMessages.push_back("Failed to specialize Decal shader variant " + std::to_string(i));

    // The number of messages need not match the number of empty members. Bloom prints four lines
    // but leaves six members empty, and the same holds on a smaller scale for DOF and fog, where
    // one line stands for two pipelines. The occlusion-culling shader is optional: its pipeline is
    // empty without a message. The last case removes the vertex function that many full-screen
    // passes share, so its list also fixes the order in which the builders run.
    const std::vector<Case> cases = {
        {"blit", {"blit_fragment"}, {"Blit shaders not found in library!"}, {"blitPipeline"}},
        {"prepass",
            {"vertex_prepass", "vertex_prepass_skinned", "vertex_prepass_instanced", "fragment_prepass",
                "fragment_prepass_depth_only", "fragment_prepass_spatial", "fragment_prepass_depth_spatial"},
            prepassMessages, entries("fixedPrepassPipelines", 21)},
        {"instance culling", {"instance_cull", "instance_cull_hzb", "instance_build_indirect"},
            {"Missing instance culling shaders (instance_cull / instance_build_indirect)"},
            {"instanceCullPipeline", "instanceCullHzbPipeline", "instanceBuildIndirectPipeline"}},
        {"optional occlusion culling", {"instance_cull_hzb"}, {}, {"instanceCullHzbPipeline"}},
        {"HZB", {"hzb_init", "hzb_downsample"}, {"Missing HZB shaders (hzb_init / hzb_downsample)"},
            {"hzbInitPipeline", "hzbDownsamplePipeline"}},
        {"velocity",
            {"fragment_velocity_camera", "vertex_velocity", "vertex_velocity_skinned", "fragment_velocity"},
            {"Missing camera velocity shader functions: blit_vertex / fragment_velocity_camera",
                "Missing velocity shader functions: vertex_velocity / fragment_velocity",
                "Missing velocity shader functions: vertex_velocity_skinned / fragment_velocity"},
            {"cameraVelocityPipeline", "velocityPipeline", "velocitySkinnedPipeline"}},
        {"SSAO",
            {"ssao_fragment", "ssao_blur_fragment", "ssao_contact_fragment", "ssao_contact_blur_fragment"},
            {"Missing SSAO shader functions: blit_vertex / ssao_fragment",
                "Missing SSAO shader functions: blit_vertex / ssao_blur_fragment",
                "Missing SSAO shader functions: blit_vertex / ssao_contact_fragment",
                "Missing SSAO shader functions: blit_vertex / ssao_contact_blur_fragment"},
            {"ssaoPipeline", "ssaoBlurPipeline", "ssaoContactPipeline", "ssaoContactBlurPipeline"}},
        {"impostor", {"impostor_bake_vertex", "impostor_bake_fragment"},
            {"Missing impostor bake shader functions"}, {"impostorBakePipeline"}},
        {"SSR", {"ssr_fragment", "ssr_temporal_fragment", "ssr_resolve_fragment"},
            {"Missing SSR shader functions: blit_vertex / ssr_fragment / ssr_temporal_fragment / "
             "ssr_resolve_fragment"},
            {"ssrPipeline", "ssrTemporalPipeline", "ssrResolvePipeline"}},
        {"decal", {"decal_fragment"}, decalMessages, entries("decalPipelines", 8)},
        {"motion blur", {"motion_blur_fragment"},
            {"Missing motion blur shader functions: blit_vertex / motion_blur_fragment"},
            {"motionBlurPipeline"}},
        {"bloom",
            {"bloom_prefilter_fragment", "bloom_downsample_fragment", "bloom_upsample_fragment",
                "bloom_combine_fragment"},
            {"Missing bloom shader functions: blit_vertex / bloom_prefilter_fragment",
                "Missing bloom shader functions: blit_vertex / bloom_downsample_fragment",
                "Missing bloom shader functions: blit_vertex / bloom_upsample_fragment",
                "Missing bloom shader functions: blit_vertex / bloom_combine_fragment"},
            {"bloomPrefilterPipeline", "bloomDownsamplePipeline", "bloomUpsamplePipeline",
                "bloomCombinePipeline", "bloomPrefilterHalvesPipeline", "bloomUpsampleHalvesPipeline"}},
        {"DOF", {"dof_fragment"}, {"Missing DOF shader functions: blit_vertex / dof_fragment"},
            {"dofPipeline", "dofDefaultFocusPipeline"}},
        {"fog", {"fog_fragment"}, {"Missing fog shader functions: blit_vertex / fog_fragment"},
            {"fogPipeline", "fogWithoutHeightPipeline"}},
        {"local fog", {"local_fog_volume_vertex", "local_fog_volume_fragment"},
            {"Missing local fog shader functions"}, {"localFogPipeline"}},
        {"fog volume", {"fog_volume_build"}, {"Missing fog volume shader function: fog_volume_build"},
            {"fogVolumePipeline"}},
        {"ambient dust", {"ambient_dust_vertex", "ambient_dust_fragment"},
            {"Missing ambient dust shader functions"}, {"ambientDustPipeline"}},
        {"debug",
            {"debugLineVertexShader", "debugLineFragmentShader", "gridVertexShader", "gridFragmentShader"},
            {"ERROR: debugLineVertexShader NOT FOUND in library!",
                "ERROR: debugLineFragmentShader NOT FOUND in library!",
                "ERROR: gridVertexShader NOT FOUND in library!",
                "ERROR: gridFragmentShader NOT FOUND in library!"},
            {"debugLinePipeline", "gridPipeline"}},
        {"shared full-screen vertex", {"blit_vertex"},
            {"Blit shaders not found in library!",
                "Missing camera velocity shader functions: blit_vertex / fragment_velocity_camera",
                "Missing SSAO shader functions: blit_vertex / ssao_fragment",
                "Missing SSAO shader functions: blit_vertex / ssao_blur_fragment",
                "Missing SSAO shader functions: blit_vertex / ssao_contact_fragment",
                "Missing SSAO shader functions: blit_vertex / ssao_contact_blur_fragment",
                "Missing SSR shader functions: blit_vertex / ssr_fragment / ssr_temporal_fragment / "
                "ssr_resolve_fragment",
                "Missing Decal shader functions: blit_vertex / decal_fragment",
                "Missing motion blur shader functions: blit_vertex / motion_blur_fragment",
                "Missing bloom shader functions: blit_vertex / bloom_prefilter_fragment",
                "Missing bloom shader functions: blit_vertex / bloom_downsample_fragment",
                "Missing bloom shader functions: blit_vertex / bloom_upsample_fragment",
                "Missing bloom shader functions: blit_vertex / bloom_combine_fragment",
                "Missing DOF shader functions: blit_vertex / dof_fragment",
                "Missing fog shader functions: blit_vertex / fog_fragment"},
            std::set<std::string> {"blitPipeline", "cameraVelocityPipeline", "ssaoPipeline",
                "ssaoBlurPipeline", "ssaoContactPipeline", "ssaoContactBlurPipeline", "ssrPipeline",
                "ssrTemporalPipeline", "ssrResolvePipeline", "motionBlurPipeline", "bloomPrefilterPipeline",
                "bloomDownsamplePipeline",
                "bloomUpsamplePipeline", "bloomCombinePipeline", "bloomPrefilterHalvesPipeline",
                "bloomUpsampleHalvesPipeline", "dofDefaultFocusPipeline", "dofPipeline", "fogPipeline",
                "fogWithoutHeightPipeline"}
                + entries("decalPipelines", 8)},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.builder);
        // Holding the engine-built states keeps their compiled programs cached for the rebuild.
        const BuiltinPipelines previous = renderer.pipelines().builtin();
        // The edited library lacks the functions altogether, so the builders fail at the lookup
        // and nothing is sent to the compiler for them.
        const std::string errors = buildAllWith(libraryFrom(libraryWithout(engineLibraryBytes(), c.removed)));
        EXPECT_EQ(reportLines(errors), c.messages) << errors;
        // count() is 0 or 1 for a set, so a member named in `empty` is expected to be absent and
        // any other to be present.
        for (const auto& [member, present] : presence(renderer.pipelines().builtin()))
            EXPECT_EQ(present, !c.empty.count(member)) << member;
        // Restores the full set, which the next pass of the loop copies into `previous`.
        buildAllWith(realLibrary);
    }
}

// Reads the descriptors the finished states keep and compares formats, blend factors, vertex
// layouts, decal constants and write masks with fixed values. Nothing is drawn here.
TEST_F(BuiltinPipelinesTest, BuiltinPipelinesUseTheirFormatsBlendingAndLayouts)
{
    const BuiltinPipelines& p = renderer.pipelines().builtin();
    // Returns a copy of one colour attachment's description, the first unless another index is
    // given. The state must not be null.
    const auto attachment = [](const BuiltinPipelines::RenderRef& state, size_t i = 0) {
        return state->descriptor().colorAttachments[i];
    };
    struct FormatCase {
        const char* member;
        // A reference into the renderer's pipeline struct, so the table is valid only while that
        // struct lives. It follows a rebuild, though this test makes none.
        const BuiltinPipelines::RenderRef& state;
        PixelFormat format;
        PixelFormat depth;
        GPU::BlendFactor sourceRGB, destinationRGB, sourceAlpha, destinationAlpha;
        bool blending;
    };
    using F = GPU::BlendFactor;
    // One/Zero replaces the target, One/One adds to it. One/OneMinusSourceAlpha expects colour
    // already multiplied by alpha: 0.4 with alpha 0.25 over 0.8 gives 0.4 + 0.75 x 0.8 = 1.0.
    // SourceAlpha/OneMinusSourceAlpha multiplies it here: 0.25 x 0.4 + 0.75 x 0.8 = 0.7. Local
    // fog, ambient dust and debug lines show BGRA8Unorm because no other target has been asked for
    // yet; the target-change test sees them switch to RGBA16Float.
    const FormatCase cases[] = {
        {"blit", p.blitPipeline, PixelFormat::BGRA8Unorm, PixelFormat::Invalid, F::One, F::Zero, F::One,
            F::Zero, false},
        {"camera velocity", p.cameraVelocityPipeline, PixelFormat::RG16Float, PixelFormat::Invalid, F::One,
            F::Zero, F::One, F::Zero, false},
        {"velocity", p.velocityPipeline, PixelFormat::RG16Float, PixelFormat::Depth32Float, F::One, F::Zero,
            F::One, F::Zero, false},
        {"ssao", p.ssaoPipeline, PixelFormat::RG8Unorm, PixelFormat::Invalid, F::One, F::Zero, F::One,
            F::Zero, false},
        {"ssao contact", p.ssaoContactPipeline, PixelFormat::RG8Unorm, PixelFormat::Invalid, F::One, F::Zero,
            F::One, F::Zero, false},
        {"impostor", p.impostorBakePipeline, PixelFormat::RGBA8Unorm, PixelFormat::Depth32Float, F::One,
            F::Zero, F::One, F::Zero, false},
        {"bloom prefilter", p.bloomPrefilterPipeline, PixelFormat::RG11B10Float, PixelFormat::Invalid, F::One,
            F::Zero, F::One, F::Zero, false},
        {"bloom upsample", p.bloomUpsamplePipeline, PixelFormat::RG11B10Float, PixelFormat::Invalid, F::One,
            F::One, F::One, F::One, true},
        {"bloom prefilter halves", p.bloomPrefilterHalvesPipeline, PixelFormat::RG11B10Float,
            PixelFormat::Invalid, F::One, F::Zero, F::One, F::Zero, false},
        {"bloom upsample halves", p.bloomUpsampleHalvesPipeline, PixelFormat::RG11B10Float, PixelFormat::Invalid,
            F::One, F::One, F::One, F::One, true},
        {"local fog", p.localFogPipeline, PixelFormat::BGRA8Unorm, PixelFormat::Invalid, F::One,
            F::OneMinusSourceAlpha, F::One, F::OneMinusSourceAlpha, true},
        {"ambient dust", p.ambientDustPipeline, PixelFormat::BGRA8Unorm, PixelFormat::Depth32Float, F::One,
            F::OneMinusSourceAlpha, F::One, F::OneMinusSourceAlpha, true},
        {"debug line", p.debugLinePipeline, PixelFormat::BGRA8Unorm, PixelFormat::Depth32Float,
            F::SourceAlpha, F::OneMinusSourceAlpha, F::One, F::Zero, true},
        {"decal normal", p.decalPipelines[1], PixelFormat::RGBA8Unorm, PixelFormat::Invalid, F::SourceAlpha,
            F::OneMinusSourceAlpha, F::One, F::OneMinusSourceAlpha, true},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.member);
        // The lines below read through the state, so a null one must end the test here.
        ASSERT_TRUE(c.state);
        const auto a = attachment(c.state);
        EXPECT_EQ(a.pixelFormat, c.format);
        EXPECT_EQ(c.state->descriptor().depthAttachmentPixelFormat, c.depth);
        EXPECT_EQ(a.blendingEnabled, c.blending);
        EXPECT_EQ(a.sourceRGBBlendFactor, c.sourceRGB);
        EXPECT_EQ(a.destinationRGBBlendFactor, c.destinationRGB);
        EXPECT_EQ(a.sourceAlphaBlendFactor, c.sourceAlpha);
        EXPECT_EQ(a.destinationAlphaBlendFactor, c.destinationAlpha);
    }
    EXPECT_EQ(p.ambientDustPipeline->label(), "Stateless Ambient Dust");

    // Vertex layouts: the mesh vertex (skinned adds buffer 4), the impostor without the second uv, lines.
    const auto& mesh = *p.velocityPipeline->descriptor().vertexDescriptor;
    // Attributes are indexed by shader location, and offsets are bytes within one vertex. The
    // numbers must agree with the memory layout of the mesh's vertex buffer, or the shader reads
    // the wrong fields.
    EXPECT_EQ(mesh.layouts[0].stride, 80u);
    EXPECT_EQ(mesh.attributes[6].offset, 32u);
    EXPECT_EQ(mesh.attributes[6].format, GPU::VertexFormat::Float2);
    EXPECT_EQ(mesh.attributes[5].offset, 64u);
    // A stride of 0 means that the unskinned layout does not use vertex buffer 4.
    EXPECT_EQ(mesh.layouts[4].stride, 0u);
    const auto& skinned = *p.velocitySkinnedPipeline->descriptor().vertexDescriptor;
    // Skinning data comes from its own buffer. A UInt4 takes 16 bytes, which fits attribute 8
    // starting at byte 16 of the 32-byte stride.
    EXPECT_EQ(skinned.layouts[4].stride, 32u);
    EXPECT_EQ(skinned.attributes[7].format, GPU::VertexFormat::UInt4);
    EXPECT_EQ(skinned.attributes[8].offset, 16u);
    EXPECT_EQ(skinned.attributes[8].bufferIndex, 4u);
    const auto& impostor = *p.impostorBakePipeline->descriptor().vertexDescriptor;
    // An Invalid format marks an attribute that the layout does not supply.
    EXPECT_EQ(impostor.attributes[6].format, GPU::VertexFormat::Invalid);
    EXPECT_EQ(impostor.attributes[3].offset, 40u);
    const auto& line = *p.gridPipeline->descriptor().vertexDescriptor;
    // Three position floats take 12 bytes and four colour floats take 16, which gives the offset
    // of 12 and the stride of 28. The draw test further down builds its line vertices in this
    // layout.
    EXPECT_EQ(line.layouts[0].stride, 28u);
    EXPECT_EQ(line.attributes[1].offset, 12u);
    EXPECT_EQ(line.attributes[1].format, GPU::VertexFormat::Float4);
    // The full-screen vertex function takes no vertex attributes, so its pipeline has no vertex
    // layout at all.
    EXPECT_FALSE(p.blitPipeline->descriptor().vertexDescriptor.has_value());

    // Decal variant i: constants 13-15 are its bits; attachments 1 and 2 write only with bits 0 and 1.
    for (uint32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE("decal variant " + std::to_string(i));
        const auto& desc = p.decalPipelines[i]->descriptor();
        EXPECT_EQ(desc.label, "Decal DBuffer");
        // The text is compared whole, so the order of the constants and the line breaks count.
        // Variant 5 is binary 101: constants 13, 14 and 15 are 1, 0 and 1, attachment 1 is written
        // and attachment 2 is masked.
        EXPECT_EQ(desc.fragmentFunction->defines(),
            std::string("#define SV_FC_13 ") + ((i & 1) ? "1" : "0") + "\n#define SV_FC_14 "
                + ((i & 2) ? "1" : "0") + "\n#define SV_FC_15 " + ((i & 4) ? "1" : "0") + "\n");
        EXPECT_EQ(desc.colorAttachments[0].writeMask, GPU::ColorWriteMask::All);
        EXPECT_EQ(desc.colorAttachments[1].writeMask,
            (i & 1) ? GPU::ColorWriteMask::All : GPU::ColorWriteMask::None);
        EXPECT_EQ(desc.colorAttachments[2].writeMask,
            (i & 2) ? GPU::ColorWriteMask::All : GPU::ColorWriteMask::None);
        // A masked attachment keeps its format. All eight variants therefore describe the same set
        // of targets and can be used in one render pass, where a pipeline's formats have to match
        // the attachments.
        EXPECT_EQ(desc.colorAttachments[2].pixelFormat, PixelFormat::RGBA8Unorm);
        EXPECT_EQ(desc.colorAttachments[3].pixelFormat, PixelFormat::Invalid);
    }
}

// Checks the array of prebuilt prepass pipelines against a table of seven flag sets. The position
// in the array is what identifies a pipeline, so the order of the table is part of the rule.
TEST_F(BuiltinPipelinesTest, TheTwentyOneFixedPrepassPipelinesFollowTheFlagTable)
{
    struct FlagSet {
        bool reflections, foliage, depthOnly, alphaTested;
        const char* fragment; // empty: no fragment stage
    };
    // Element i uses set i / 3 and vertex function i % 3. Element 16, for example, is set 5 with
    // vertex function 1: the skinned, depth-only, alpha-tested pipeline.
    const FlagSet sets[7]
        = {{true, false, false, false, "fragment_prepass"}, {false, false, false, false, "fragment_prepass"},
            {true, true, false, false, "fragment_prepass"}, {false, true, false, false, "fragment_prepass"},
            {false, false, true, false, ""}, {false, false, true, true, "fragment_prepass_depth_only"},
            {false, true, true, true, "fragment_prepass_depth_only"}};
    const char* vertices[3] = {"vertex_prepass", "vertex_prepass_skinned", "vertex_prepass_instanced"};
    const auto& pipelines = renderer.pipelines().builtin().fixedPrepassPipelines;
    for (size_t i = 0; i < pipelines.size(); ++i) {
        SCOPED_TRACE("prepass pipeline " + std::to_string(i));
        const FlagSet& set = sets[i / 3];
        ASSERT_TRUE(pipelines[i]);
        const auto& desc = pipelines[i]->descriptor();
        EXPECT_EQ(desc.vertexFunction->name(), vertices[i % 3]);
        // Vertex effects left unset: only the reflection and foliage constants.
        EXPECT_EQ(desc.vertexFunction->defines(),
            std::string("#define SV_FC_1 ") + (set.reflections ? "1" : "0") + "\n#define SV_FC_3 "
                + (set.foliage ? "1" : "0") + "\n");
        // Depth alone needs no fragment shader, so the opaque depth-only set has none. The
        // alpha-tested sets need one even without a colour target, because it decides which pixels
        // are discarded.
        EXPECT_EQ(desc.fragmentFunction ? desc.fragmentFunction->name() : "", set.fragment);
        // A depth-only pipeline declares no colour attachment, since the pass it is used in has
        // none.
        EXPECT_EQ(desc.colorAttachments[0].pixelFormat,
            set.depthOnly ? PixelFormat::Invalid : PixelFormat::RGBA8Unorm);
        EXPECT_EQ(desc.colorAttachments[1].pixelFormat, PixelFormat::Invalid);
        EXPECT_EQ(desc.depthAttachmentPixelFormat, PixelFormat::Depth32Float);
        // Only the skinned variant of each set reads the second vertex stream, at indices 1, 4, 7
        // and so on up to 19.
        EXPECT_EQ(desc.vertexDescriptor->layouts[4].stride, i % 3 == 1 ? 32u : 0u);
        EXPECT_EQ(desc.vertexDescriptor->attributes[6].offset, 32u);
        EXPECT_EQ(desc.rasterSampleCount, 1u);
        EXPECT_FALSE(desc.colorAttachments[0].blendingEnabled);
        EXPECT_EQ(desc.label, "");
    }
}

// Asks for prepass variants by flags and compares the returned pointers: equal pointers mean that
// two requests share one cache entry. The last part shows that a failure is cached too.
TEST_F(BuiltinPipelinesTest, KeyedPrepassVariantsNormaliseTheirFlagsAndCacheFailures)
{
    struct AttachmentCase {
        const char* name;
        bool depthOnly, alphaTested, spatial;
        const char* fragment;
        PixelFormat first, second;
    };
    // The spatial output is an RGBA32Uint target. It is the first colour attachment when depth is
    // the only other output and moves to the second when normals take the first. It also forces a
    // fragment stage on a depth-only draw, which otherwise has none.
    const AttachmentCase cases[] = {
        {"depth only", true, false, false, "", PixelFormat::Invalid, PixelFormat::Invalid},
        {"depth only, alpha tested", true, true, false, "fragment_prepass_depth_only", PixelFormat::Invalid,
            PixelFormat::Invalid},
        {"depth only, spatial", true, false, true, "fragment_prepass_depth_spatial", PixelFormat::RGBA32Uint,
            PixelFormat::Invalid},
        {"normals, spatial", false, false, true, "fragment_prepass_spatial", PixelFormat::RGBA8Unorm,
            PixelFormat::RGBA32Uint},
        {"normals", false, false, false, "fragment_prepass", PixelFormat::RGBA8Unorm, PixelFormat::Invalid},
    };
    for (const AttachmentCase& c : cases) {
        SCOPED_TRACE(c.name);
        // As the checks in this test show, the first two arguments choose the skinned and the
        // instanced vertex function, the third asks for reflections, then come depth only and
        // alpha tested at five and six, the vertex effects and the spatial output.
        GPU::RenderPipelineState* state = renderer.pipelines().getPrepassPipeline(
            false, false, false, false, c.depthOnly, c.alphaTested, 255, c.spatial);
        ASSERT_NE(state, nullptr);
        const auto& desc = state->descriptor();
        EXPECT_EQ(desc.fragmentFunction ? desc.fragmentFunction->name() : "", c.fragment);
        EXPECT_EQ(desc.colorAttachments[0].pixelFormat, c.first);
        EXPECT_EQ(desc.colorAttachments[1].pixelFormat, c.second);
    }

    // Skinned draws share one entry whatever vertex effects they ask for; others get one per value.
    GPU::RenderPipelineState* skinned
        = renderer.pipelines().getPrepassPipeline(true, false, false, false, false, false, 3, false);
    // Effects 3 and 5 return the same pointer, so the effects value is dropped from the key when
    // the draw is skinned.
    EXPECT_EQ(
        renderer.pipelines().getPrepassPipeline(true, false, false, false, false, false, 5, false), skinned);
    EXPECT_EQ(skinned->descriptor().vertexFunction->name(), "vertex_prepass_skinned");
    // The shared entry is built with the effect constants at 0 and not with the value of whichever
    // request came first. Otherwise the result would depend on the order of the draws.
    EXPECT_NE(
        skinned->descriptor().vertexFunction->defines().find("#define SV_FC_16 0\n"), std::string::npos);
    GPU::RenderPipelineState* wind
        = renderer.pipelines().getPrepassPipeline(false, true, false, false, false, false, 1, false);
    EXPECT_NE(
        renderer.pipelines().getPrepassPipeline(false, true, false, false, false, false, 2, false), wind);
    EXPECT_EQ(wind->descriptor().vertexFunction->name(), "vertex_prepass_instanced");
    // Effects value 1 switches constant 16 on and leaves constant 17 off. Searching for both lines
    // together also fixes their order.
    EXPECT_NE(wind->descriptor().vertexFunction->defines().find("#define SV_FC_16 1\n#define SV_FC_17 0\n"),
        std::string::npos);
    // Reflections only count with normals; alpha testing only for depth-only draws without identifiers.
    EXPECT_EQ(renderer.pipelines().getPrepassPipeline(false, false, true, false, true, false, 255, false),
        renderer.pipelines().getPrepassPipeline(false, false, false, false, true, false, 255, false));
    EXPECT_EQ(renderer.pipelines().getPrepassPipeline(false, false, false, false, true, true, 255, true),
        renderer.pipelines().getPrepassPipeline(false, false, false, false, true, false, 255, true));
    // With normals, draws that cannot discard get a fragment function without the coverage test; cutout draws
    // and the fixed fallbacks (which also serve cutout draws) keep it.
    GPU::RenderPipelineState* solid
        = renderer.pipelines().getPrepassPipeline(false, true, false, false, false, false, 0, false);
    GPU::RenderPipelineState* cutout
        = renderer.pipelines().getPrepassPipeline(false, true, false, false, false, true, 0, false);
    ASSERT_NE(solid, nullptr);
    ASSERT_NE(cutout, nullptr);
    // The two requests differ only in the alpha-tested flag, so with normals that flag is part of
    // the key.
    EXPECT_NE(solid, cutout);
    EXPECT_NE(solid->descriptor().fragmentFunction->defines().find("#define SV_FC_23 1\n"), std::string::npos);
    EXPECT_NE(cutout->descriptor().fragmentFunction->defines().find("#define SV_FC_23 0\n"), std::string::npos);
    // The flag changes only the fragment stage. Equal vertex constants mean that both variants
    // compute positions from the same source.
    EXPECT_EQ(solid->descriptor().vertexFunction->defines(), cutout->descriptor().vertexFunction->defines());
    // Elements without a fragment stage are skipped. The search refuses only the value 1, so a
    // fallback may set the constant to 0 or leave it undefined.
    for (const auto& fallback : renderer.pipelines().builtin().fixedPrepassPipelines) {
        if (fallback && fallback->descriptor().fragmentFunction) {
            EXPECT_EQ(fallback->descriptor().fragmentFunction->defines().find("#define SV_FC_23 1\n"),
                std::string::npos);
        }
    }

    // A failed variant is remembered as empty: one message, however often it is asked for.
    renderer.setShaderLibrary(libraryFrom(libraryWithout(engineLibraryBytes(), {"vertex_prepass"})));
    // Empties the cache so that no earlier entry can answer and the next request has to build from
    // the reduced library.
    renderer.pipelines().clearPrepassPipelines();
    LogCapture log;
    EXPECT_EQ(
        renderer.pipelines().getPrepassPipeline(false, false, false, true, false, false, 0, false), nullptr);
    EXPECT_EQ(
        renderer.pipelines().getPrepassPipeline(false, false, false, true, false, false, 0, false), nullptr);
    // Two requests, one message: the second got its null from the cache and did not run the lookup
    // again. A draw that asks every frame therefore does not fill the log.
    EXPECT_EQ(reportLines(log.errors()),
        std::vector<std::string> {"Missing prepass shader functions: vertex_prepass / fragment_prepass"});
    renderer.setShaderLibrary(realLibrary);
    EXPECT_EQ(
        renderer.pipelines().getPrepassPipeline(false, false, false, true, false, false, 0, false), nullptr)
        << "not retried until the cache is cleared";
    // Clearing forgets the failed entries together with the good ones. Code that replaces the
    // shader library has to do this before it can expect new prepass variants.
    renderer.pipelines().clearPrepassPipelines();
    EXPECT_NE(
        renderer.pipelines().getPrepassPipeline(false, false, false, true, false, false, 0, false), nullptr);
}

// Water slots treat failure differently from the prepass cache: a failed slot stays open and is
// tried again at each request. Successful states are cached.
TEST_F(BuiltinPipelinesTest, WaterPipelinesAreMadeOnRequestAndFailuresAreRetried)
{
    renderer.setShaderLibrary(libraryFrom(libraryWithout(engineLibraryBytes(), {"water_fragment"})));
    {
        LogCapture log;
        EXPECT_EQ(renderer.pipelines().getWaterPipelineState(false, false, false), nullptr);
        EXPECT_EQ(renderer.pipelines().getWaterPipelineState(false, false, false), nullptr);
        // Only the exact line is counted, so other error text does not matter. Two requests must
        // give two messages, which shows that the second one tried again.
        size_t missing = 0;
        for (const std::string& line : lines(log.errors()))
            missing += line == "[Water] Missing optical shader functions" ? 1 : 0;
        EXPECT_EQ(missing, 2u) << log.errors();
    }
    // No cache is cleared here. The first case below repeats the flags that have just failed and
    // must now succeed with the library alone put back.
    renderer.setShaderLibrary(realLibrary);

    struct WaterCase {
        bool hdr, ocean, velocity;
        PixelFormat format;
        const char* label;
        const char* fragment;
    };
    // The first flag chooses the colour format and the second sets constant 40. The third selects
    // another fragment function, label and format, and RG16Float then wins over the HDR format.
    const WaterCase cases[] = {
        {false, false, false, PixelFormat::BGRA8Unorm, "Water optical composite", "water_fragment"},
        {true, false, false, PixelFormat::RGBA16Float, "Water optical composite", "water_fragment"},
        {false, true, false, PixelFormat::BGRA8Unorm, "Water optical composite", "water_fragment"},
        {true, true, false, PixelFormat::RGBA16Float, "Water optical composite", "water_fragment"},
        {true, true, true, PixelFormat::RG16Float, "Ocean surface motion", "water_velocity_fragment"},
    };
    // Collects the pointers to show that the five flag combinations do not share a state. A set
    // drops duplicates, so any sharing would leave fewer than five.
    std::set<GPU::RenderPipelineState*> distinct;
    for (const WaterCase& c : cases) {
        SCOPED_TRACE(std::string(c.label) + (c.hdr ? " hdr" : "") + (c.ocean ? " ocean" : ""));
        GPU::RenderPipelineState* state
            = renderer.pipelines().getWaterPipelineState(c.hdr, c.ocean, c.velocity);
        ASSERT_NE(state, nullptr);
        distinct.insert(state);
        // The same request again must return the same object, so a state is built once and not per
        // draw.
        EXPECT_EQ(renderer.pipelines().getWaterPipelineState(c.hdr, c.ocean, c.velocity), state);
        const auto& desc = state->descriptor();
        EXPECT_EQ(desc.label, c.label);
        EXPECT_EQ(desc.fragmentFunction->name(), c.fragment);
        EXPECT_EQ(
            desc.fragmentFunction->defines(), std::string("#define SV_FC_40 ") + (c.ocean ? "1\n" : "0\n"));
        EXPECT_EQ(desc.colorAttachments[0].pixelFormat, c.format);
        EXPECT_EQ(desc.depthAttachmentPixelFormat, PixelFormat::Depth32Float);
        // Attribute 1 is a Float4 at byte 64, and 64 + 16 = 80 is the stride, so it fills the end
        // of the vertex.
        EXPECT_EQ(desc.vertexDescriptor->attributes[1].offset, 64u);
        EXPECT_EQ(desc.vertexDescriptor->attributes[1].format, GPU::VertexFormat::Float4);
        EXPECT_EQ(desc.vertexDescriptor->layouts[0].stride, 80u);
    }
    EXPECT_EQ(distinct.size(), 5u);
    // One velocity slot serves every target and surface.
    EXPECT_EQ(renderer.pipelines().getWaterPipelineState(false, false, true),
        renderer.pipelines().getWaterPipelineState(true, true, true));
}

// Recomputes the noise texels in the test and compares them byte for byte with the texture. The
// builder then runs with texture allocation failing, to see the member become empty.
TEST_F(BuiltinPipelinesTest, SsaoNoiseIsTheSameSixtyFourBytesEverywhere)
{
    // Unit vectors from MT19937 seeded with 1337, two outputs per texel, packed as (v * 0.5 + 0.5) * 255.
    std::mt19937 random(1337);
    std::array<uint8_t, 64> expected {};
    for (int texel = 0; texel < 16; ++texel) {
        float v[2];
        // A 32-bit output divided by 2^32 lies between 0 and 1, and the scale and offset move it
        // to -1 to 1. The x component takes the first draw and y the second, so swapping the order
        // would change every texel after it is packed.
        for (float& component : v)
            component = static_cast<float>(random()) * (1.0f / 4294967296.0f) * 2.0f - 1.0f;
        const float length = std::sqrt(v[0] * v[0] + v[1] * v[1]);
        // A vector of length zero has no direction, so it becomes (1, 0) and the division by zero
        // is avoided.
        const float x = length > 0.0f ? v[0] / length : 1.0f;
        const float y = length > 0.0f ? v[1] / length : 0.0f;
        // The cast drops the fraction and does not round: -1 becomes 0, 0 becomes 127 (from 127.5)
        // and 1 becomes 255. Rounding here would no longer match the builder's bytes.
        expected[texel * 4 + 0] = static_cast<uint8_t>((x * 0.5f + 0.5f) * 255.0f);
        expected[texel * 4 + 1] = static_cast<uint8_t>((y * 0.5f + 0.5f) * 255.0f);
        expected[texel * 4 + 2] = 0;
        expected[texel * 4 + 3] = 255;
    }
    // A reference to the renderer's member and not a copy, so it turns null when the builder fails
    // further down. The texels are read out before that.
    const auto& noise = renderer.pipelines().builtin().ssaoNoiseTexture;
    ASSERT_TRUE(noise);
    EXPECT_EQ(noise->width(), 4u);
    EXPECT_EQ(noise->height(), 4u);
    EXPECT_EQ(noise->pixelFormat(), PixelFormat::RGBA8Unorm);
    EXPECT_EQ(noise->storageMode(), GPU::StorageMode::Shared);
    EXPECT_EQ(noise->usage(), GPU::TextureUsage::ShaderRead);
    std::array<uint8_t, 64> bytes {};
    // A row of four texels of four bytes is 16 bytes, which is the row pitch given here.
    ASSERT_TRUE(noise->getBytes(bytes.data(), 16, GPU::Region::make2D(0, 0, 4, 4), 0));
    EXPECT_EQ(bytes, expected);
    // The first and last texel as plain numbers. They would still catch a change made to both the
    // builder and the formula above.
    EXPECT_EQ((std::array<uint8_t, 8> {
                  bytes[0], bytes[1], bytes[2], bytes[3], bytes[60], bytes[61], bytes[62], bytes[63]}),
        (std::array<uint8_t, 8> {3, 158, 0, 255, 217, 217, 0, 255}));
    // A device that refuses the texture leaves the member empty, silently.
    renderer.getDevice()->setFaultInjector(
        {.failAllocation = [](GPU::AllocationKind kind, size_t) { return kind == GPU::AllocationKind::Texture; }});
    {
        LogCapture log;
        renderer.pipelines().buildSSAONoiseTexture();
        EXPECT_EQ(log.errors(), "");
    }
    // The injector is removed before anything else asks for a texture, so the failure is limited
    // to this one call.
    renderer.getDevice()->setFaultInjector({});
    EXPECT_EQ(renderer.pipelines().builtin().ssaoNoiseTexture, nullptr);
    // Unpacks the bytes and looks for unit length, with room for the lost fractions. The first
    // texel, 3 and 158, gives about -0.976 and 0.239, whose squares add up to 1.011, inside the
    // tolerance of 0.02.
    for (int texel = 0; texel < 16; ++texel) {
        const float x = bytes[texel * 4] / 255.0f * 2.0f - 1.0f,
                    y = bytes[texel * 4 + 1] / 255.0f * 2.0f - 1.0f;
        EXPECT_NEAR(x * x + y * y, 1.0f, 0.02f) << texel;
    }
}

// Changes the colour format first and the sample count second, and tells from object identity
// which pipelines were remade each time.
TEST_F(BuiltinPipelinesTest, TargetFormatAndSampleCountChangesRebuildOnlyTheirPipelines)
{
    renderer.ensureRenderTargets(32, 32, 1, 80);
    // A copy that holds references to the old states. They stay alive, so a new state cannot be
    // given an old one's address and pointer comparison is reliable.
    const BuiltinPipelines before = renderer.pipelines().builtin();
    {
        LogCapture log;
        renderer.ensureRenderTargets(32, 32, 1, 115);
        EXPECT_EQ(log.errors(), "");
    }
    // A reference, unlike `before`, so it also shows the states after the later sample count
    // change.
    const BuiltinPipelines& after = renderer.pipelines().builtin();
    struct Target {
        const char* member;
        const BuiltinPipelines::RenderRef& state;
        PixelFormat format;
    };
    // Passes that draw into the scene's colour target follow its new format. The blit and the
    // bloom combine keep BGRA8Unorm.
    for (const Target& t : {Target {"ssr", after.ssrPipeline, PixelFormat::RGBA16Float},
             {"ssr temporal", after.ssrTemporalPipeline, PixelFormat::RGBA16Float},
             {"ssr resolve", after.ssrResolvePipeline, PixelFormat::RGBA16Float},
             {"motion blur", after.motionBlurPipeline, PixelFormat::RGBA16Float},
             {"dof", after.dofPipeline, PixelFormat::RGBA16Float},
             {"dof default focus", after.dofDefaultFocusPipeline, PixelFormat::RGBA16Float},
             {"fog", after.fogPipeline, PixelFormat::RGBA16Float},
             {"fog without height", after.fogWithoutHeightPipeline, PixelFormat::RGBA16Float},
             {"local fog", after.localFogPipeline, PixelFormat::RGBA16Float},
             {"ambient dust", after.ambientDustPipeline, PixelFormat::RGBA16Float},
             {"debug line", after.debugLinePipeline, PixelFormat::RGBA16Float},
             {"grid", after.gridPipeline, PixelFormat::RGBA16Float},
             {"blit", after.blitPipeline, PixelFormat::BGRA8Unorm},
             {"bloom combine", after.bloomCombinePipeline, PixelFormat::BGRA8Unorm}}) {
        SCOPED_TRACE(t.member);
        ASSERT_TRUE(t.state);
        EXPECT_EQ(t.state->descriptor().colorAttachments[0].pixelFormat, t.format);
    }
    // The decal and fog volume pipelines are remade by the format change as well, though the table
    // above does not list them. The three after them must be the same objects as before.
    EXPECT_NE(after.decalPipelines[0], before.decalPipelines[0]);
    EXPECT_NE(after.fogVolumePipeline, before.fogVolumePipeline);
    EXPECT_EQ(after.blitPipeline, before.blitPipeline);
    EXPECT_EQ(after.bloomCombinePipeline, before.bloomCombinePipeline);
    EXPECT_EQ(after.velocityPipeline, before.velocityPipeline);

    // A sample count change alone remakes the debug and ambient dust pipelines.
    const BuiltinPipelines formatOnly = renderer.pipelines().builtin();
    // The colour format stays as it was, so whatever changes now is due to the sample count.
    renderer.ensureRenderTargets(32, 32, 4, 115);
    // Makes sure that the targets really took four samples; if they had fallen back to fewer, the
    // counts below would fail for another reason.
    ASSERT_EQ(renderer.renderTargets().sampleCount(), 4u);
    EXPECT_EQ(after.ambientDustPipeline->descriptor().rasterSampleCount, 4u);
    EXPECT_EQ(after.debugLinePipeline->descriptor().rasterSampleCount, 4u);
    EXPECT_EQ(after.gridPipeline->descriptor().rasterSampleCount, 4u);
    // The SSR pipeline stays at one sample and is the same object, so it is not remade for a
    // multisampled target.
    EXPECT_EQ(after.ssrPipeline, formatOnly.ssrPipeline);
    EXPECT_EQ(after.ssrPipeline->descriptor().rasterSampleCount, 1u);
    EXPECT_EQ(after.fogVolumePipeline, formatOnly.fogVolumePipeline);
    // The pipelines remember the format and sample count they were built for, and both must follow
    // the last request.
    EXPECT_EQ(renderer.pipelines().targetSampleCount(), 4u);
    EXPECT_EQ(renderer.pipelines().targetColorFormat(), 115);
}

/// Every render pipeline the renderer makes: the built-in ones, each prepass flag combination and each
/// water slot (made here on request).
std::vector<std::pair<std::string, const GPU::RenderPipelineState*>> everyRenderPipeline(Renderer& renderer)
{
    const BuiltinPipelines& p = renderer.pipelines().builtin();
    // Raw pointers that the renderer owns. They are valid until the pipelines are rebuilt, cleared
    // or shut down, so callers use the list at once. A pipeline that failed to build appears as
    // null, and callers check for that.
    std::vector<std::pair<std::string, const GPU::RenderPipelineState*>> out {{"blit", p.blitPipeline.get()},
        {"camera velocity", p.cameraVelocityPipeline.get()}, {"velocity", p.velocityPipeline.get()},
        {"velocity skinned", p.velocitySkinnedPipeline.get()}, {"ssao", p.ssaoPipeline.get()},
        {"ssao blur", p.ssaoBlurPipeline.get()}, {"ssao contact", p.ssaoContactPipeline.get()},
        {"ssao contact blur", p.ssaoContactBlurPipeline.get()},
        {"impostor", p.impostorBakePipeline.get()},
        {"ssr", p.ssrPipeline.get()}, {"ssr temporal", p.ssrTemporalPipeline.get()},
        {"ssr resolve", p.ssrResolvePipeline.get()}, {"motion blur", p.motionBlurPipeline.get()},
        {"bloom prefilter", p.bloomPrefilterPipeline.get()},
        {"bloom downsample", p.bloomDownsamplePipeline.get()},
        {"bloom upsample", p.bloomUpsamplePipeline.get()}, {"bloom combine", p.bloomCombinePipeline.get()},
        {"bloom prefilter halves", p.bloomPrefilterHalvesPipeline.get()},
        {"bloom upsample halves", p.bloomUpsampleHalvesPipeline.get()},
        {"dof default focus", p.dofDefaultFocusPipeline.get()},
        {"dof", p.dofPipeline.get()}, {"fog", p.fogPipeline.get()}, {"local fog", p.localFogPipeline.get()},
        {"ambient dust", p.ambientDustPipeline.get()}, {"debug line", p.debugLinePipeline.get()},
        {"grid", p.gridPipeline.get()}};
    for (size_t i = 0; i < p.decalPipelines.size(); ++i)
        out.emplace_back("decal " + std::to_string(i), p.decalPipelines[i].get());
    // Bit 0 is skinned, bit 1 instanced, bit 2 reflections, bit 3 the fourth argument, bit 4 depth
    // only and bit 5 the spatial output. Flags 34 = 32 + 2 thus asks for an instanced draw with
    // the spatial output. With six effect values and two alpha settings this gives 64 x 6 x 2 =
    // 768 entries; since the cache normalises its flags, many of them point to the same state.
    for (uint32_t flags = 0; flags < 64; ++flags) {
        for (int effects : {255, 0, 1, 2, 4, 7}) {
            for (bool alphaTested : {false, true}) {
                out.emplace_back("prepass flags " + std::to_string(flags) + " effects "
                        + std::to_string(effects) + (alphaTested ? " alpha tested" : ""),
                    renderer.pipelines().getPrepassPipeline(flags & 1, flags & 2, flags & 4, flags & 8,
                        flags & 16, alphaTested, static_cast<uint8_t>(effects), flags & 32));
            }
        }
    }
    // Bit 0 is HDR, bit 1 ocean and bit 2 velocity. Slots 4 to 7 return the one velocity state, so
    // it is listed four times.
    for (int slot = 0; slot < 8; ++slot)
        out.emplace_back("water " + std::to_string(slot),
            renderer.pipelines().getWaterPipelineState(slot & 1, (slot & 2) != 0, (slot & 4) != 0));
    return out;
}

// Adds up what each shader stage binds, from the reflection data of the built pipelines, and holds
// it to fixed limits per kind of resource.
TEST_F(BuiltinPipelinesTest, NoStageExceedsTheBindingBudget)
{
    size_t checked = 0;
    // Counts one stage. An array of textures uses one unit per element, so its length is added,
    // while a buffer counts once. Read-only buffers count as uniform blocks and buffers with any
    // other access as storage blocks; arguments of other types are passed over.
    const auto check = [&](const std::string& name, const std::vector<GPU::Argument>& arguments) {
        uint32_t textures = 0, uniformBlocks = 0, storageBlocks = 0;
        for (const GPU::Argument& argument : arguments) {
            if (argument.type == GPU::ArgumentType::Texture)
                textures += argument.arrayLength;
            else if (argument.type == GPU::ArgumentType::Buffer)
                ++(argument.access == GPU::ArgumentAccess::ReadOnly ? uniformBlocks : storageBlocks);
        }
        EXPECT_LE(textures, 32u) << name;
        EXPECT_LE(uniformBlocks, 15u) << name;
        EXPECT_LE(storageBlocks, 16u) << name;
        ++checked;
    };
    // Vertex and fragment stages are held to the limits separately, so a pipeline may use more in
    // total than either limit.
    for (const auto& [name, state] : everyRenderPipeline(renderer)) {
        ASSERT_NE(state, nullptr) << name;
        check(name + " vertex", state->reflection().vertexArguments);
        check(name + " fragment", state->reflection().fragmentArguments);
    }
    const BuiltinPipelines& p = renderer.pipelines().builtin();
    // Compute pipelines have a single stage and a single argument list, so they are not part of
    // everyRenderPipeline and are listed here.
    for (const auto& [name, state] : std::vector<std::pair<std::string, const GPU::ComputePipelineState*>> {
             {"instance cull", p.instanceCullPipeline.get()},
             {"instance cull hzb", p.instanceCullHzbPipeline.get()},
             {"instance build indirect", p.instanceBuildIndirectPipeline.get()},
             {"hzb init", p.hzbInitPipeline.get()}, {"hzb downsample", p.hzbDownsamplePipeline.get()},
             {"fog volume", p.fogVolumePipeline.get()}}) {
        ASSERT_NE(state, nullptr) << name;
        check(name, state->reflection().arguments);
    }
    // Guards against a loop that passes because its list is short. There are 26 named pipelines, 8
    // decals, 768 prepass entries and 8 water slots, which makes 810; two stages each and six
    // compute pipelines give 1626 checks.
    EXPECT_GT(checked, 1000u);
}

/// `layout(location = N) <in|out> <type>` declarations of a stage's source, location -> type.
std::map<uint32_t, std::string> interfaceOf(const std::string& source, const std::string& direction)
{
    // Works on text, one line at a time. A declaration is found only if it stands on one line with
    // exactly this spacing, and a second one for the same location replaces the first.
    std::map<uint32_t, std::string> out;
    std::istringstream in(source);
    const std::string marker = "layout(location = ";
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find(marker);
        if (at == std::string::npos)
            continue;
        // For "3) flat in uvec4 ids;" the stream gives location 3, then ")", then "flat", then
        // "in" and the type "uvec4".
        std::istringstream rest(line.substr(at + marker.size()));
        uint32_t location = 0;
        std::string close, word, type;
        rest >> location >> close >> word;
        // "flat" is the one qualifier stepped over. With any other word before the direction, the
        // comparison below fails and the line is left out.
        if (word == "flat")
            rest >> word;
        if (word != direction)
            continue;
        rest >> type;
        out[location] = type;
    }
    return out;
}

// Compares the declarations in the shader source with the pipeline descriptors, since a mismatch
// between the two can pass creation and show only as wrong vertices or colours.
TEST_F(BuiltinPipelinesTest, ShaderInterfacesMatchTheVertexLayoutsAndAttachments)
{
    using VF = GPU::VertexFormat;
    // The attribute formats that the test knows and the GLSL types they feed. A layout that uses a
    // new format needs a row here, or the assertion on the attribute fails.
    const std::map<VF, std::string> attributeTypes {
        {VF::Float2, "vec2"}, {VF::Float3, "vec3"}, {VF::Float4, "vec4"}, {VF::UInt4, "uvec4"}};
    for (const auto& [name, state] : everyRenderPipeline(renderer)) {
        SCOPED_TRACE(name);
        ASSERT_NE(state, nullptr);
        const auto& desc = state->descriptor();
        // Every attribute the vertex function reads is in the layout with a matching type; a layout
        // attribute it does not read is harmless.
        const auto inputs = interfaceOf(desc.vertexFunction->specialisedSource(), "in");
        // Goes from the shader to the layout. A vertex function without inputs, such as the
        // full-screen one, does not enter the loop and so may lack a layout.
        for (const auto& [location, type] : inputs) {
            ASSERT_TRUE(desc.vertexDescriptor.has_value()) << "attribute " << location << " without a layout";
            const VF format = desc.vertexDescriptor->attributes[location].format;
            ASSERT_TRUE(attributeTypes.count(format)) << "attribute " << location;
            // A float3 position may be read as vec3 or vec4.
            EXPECT_TRUE(attributeTypes.at(format) == type || (format == VF::Float3 && type == "vec4"))
                << "attribute " << location << ": " << type;
        }
        // Every colour attachment gets an output of its kind, and no output lacks an attachment.
        const auto outputs = desc.fragmentFunction
            ? interfaceOf(desc.fragmentFunction->specialisedSource(), "out")
            : std::map<uint32_t, std::string> {};
        // Visits each possible attachment slot, not only those in use, so that an output written
        // to an unused slot is found as well.
        for (uint32_t i = 0; i < GPU::RenderPipelineDescriptor::MaxColorAttachments; ++i) {
            const PixelFormat format = desc.colorAttachments[i].pixelFormat;
            const auto output = outputs.find(i);
            if (format == PixelFormat::Invalid) {
                EXPECT_EQ(output, outputs.end()) << "output " << i << " without an attachment";
                continue;
            }
            ASSERT_NE(output, outputs.end()) << "attachment " << i << " without an output";
            // RGBA32Uint is the one integer format expected here. It needs an unsigned vector
            // output, and other formats must not have one, because the kinds do not convert into
            // each other.
            const bool integer = format == PixelFormat::RGBA32Uint;
            EXPECT_EQ(output->second.rfind("uvec", 0) == 0, integer)
                << "attachment " << i << ": " << output->second;
        }
    }
}

/// Draws `count` debug vertices (28 bytes each) with the debug uniforms in vertex and fragment buffer 1
/// into a cleared black BGRA8 target of `size` x `size` with a depth buffer.
GPU::Ref<GPU::Texture> drawDebug(Renderer& renderer, const BuiltinPipelines::RenderRef& pipeline,
    const GPU::Ref<GPU::Buffer>& vertices, uint32_t count, GPU::PrimitiveType primitive,
    const std::array<float, 32>& uniforms, uint32_t size)
{
    auto device = renderer.getDeviceRef();
    auto colorDesc = GPU::TextureDescriptor::texture2D(PixelFormat::BGRA8Unorm, size, size, false);
    colorDesc.usage = GPU::TextureUsage::RenderTarget | GPU::TextureUsage::ShaderRead;
    auto depthDesc = GPU::TextureDescriptor::texture2D(PixelFormat::Depth32Float, size, size, false);
    depthDesc.usage = GPU::TextureUsage::RenderTarget;
    auto color = device->newTexture(colorDesc);
    auto depth = device->newTexture(depthDesc);
    // The function returns a value, so it cannot assert fatally. It records the failure and
    // returns null, and the callers stop on that.
    EXPECT_TRUE(color && depth && pipeline && vertices);
    if (!color || !depth || !pipeline || !vertices)
        return nullptr;

    auto commands = renderer.getCommandQueue()->commandBuffer();
    GPU::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = color;
    pass.colorAttachments[0].loadAction = GPU::LoadAction::Clear;
    pass.colorAttachments[0].clearColor = {0, 0, 0, 1};
    pass.depthAttachment.texture = depth;
    pass.depthAttachment.loadAction = GPU::LoadAction::Clear;
    auto* encoder = commands->renderCommandEncoder(pass);
    encoder->setRenderPipelineState(pipeline);
    encoder->setVertexBuffer(vertices, 0, 0);
    // Both stages receive the same 32 floats (128 bytes) at index 1. Vertex index 0 is taken by
    // the vertex buffer.
    encoder->setVertexBytes(uniforms.data(), sizeof(uniforms), 1);
    encoder->setFragmentBytes(uniforms.data(), sizeof(uniforms), 1);
    encoder->drawPrimitives(primitive, 0, count);
    // Encoding has to end before the commands are committed, and the wait has to finish before a
    // caller reads the texels back.
    encoder->endEncoding();
    commands->commit();
    commands->waitUntilCompleted();
    EXPECT_EQ(commands->status(), GPU::CommandBufferStatus::Completed);
    return color;
}

// Draws real lines and the real grid quad with hand-made camera values and reads pixels back,
// which shows that the uniform block and the vertex layout reach the shaders as intended.
TEST_F(BuiltinPipelinesTest, DebugLinesAndTheGridDrawThroughTheCameraBlock)
{
    // Uniforms: column-major view-projection, camera position, grid colour, grid cell size and fade range.
    struct LineVertex {
        float position[3];
        float color[4];
    };
    // A line vertex has to match the 28-byte stride of the debug pipelines; padding would shift
    // the second vertex.
    static_assert(sizeof(LineVertex) == 28);

    // A horizontal red line across the middle; the camera block quarters x, so it spans the centre half.
    const LineVertex line[2] = {{{-2.0f, 0.0f, 0.5f}, {1, 0, 0, 1}}, {{2.0f, 0.0f, 0.5f}, {1, 0, 0, 1}}};
    std::array<float, 32> uniforms {};
    // Elements 0, 5, 10 and 15 are the diagonal of the matrix. x = -2 and 2 become clip -0.5 and
    // 0.5, which are columns 4 and 12 of a 16-pixel target.
    uniforms[0] = 0.25f;
    uniforms[5] = 1.0f;
    uniforms[10] = 1.0f;
    uniforms[15] = 1.0f;
    auto lineBuffer
        = renderer.getDeviceRef()->newBuffer(line, sizeof(line), GPU::ResourceOptions::StorageModeShared);
    // Clip y = 0 falls on the edge between rows 7 and 8, so the test accepts the line in either.
    // The local name hides the lines() helper for the rest of this test.
    auto lines = drawDebug(renderer, renderer.pipelines().builtin().debugLinePipeline, lineBuffer, 2,
        GPU::PrimitiveType::Line, uniforms, 16);
    ASSERT_TRUE(lines);
    // BGRA: red is the third byte.
    EXPECT_TRUE(GPU::Test::readTexel(lines, 8, 7)[2] > 200 || GPU::Test::readTexel(lines, 8, 8)[2] > 200);
    // Column 1 lies left of column 4, where the scaled line begins. Without the factor 0.25 the
    // line would cover this pixel too.
    EXPECT_LT(GPU::Test::readTexel(lines, 1, 8)[2], 50u) << "outside the scaled line";
    EXPECT_LT(GPU::Test::readTexel(lines, 8, 2)[2], 50u);

    // The debug renderer's grid quad seen from above: world x and z in -8..8 fill 64 x 64 pixels, a
    // quarter unit each, so pixel centres sit an eighth of a unit (half a pixel) beside the cell lines
    // or three eighths (a pixel and a half) away from them. White grid, fading out from 1 to 2 units.
    uniforms = {};
    uniforms[0] = 1.0f / 8.0f; // clip x = x / 8
    // In column-major order element 9 is column 2, row 1, so world z feeds clip y: z = 2 gives
    // -0.25. World y has no factor in any row, which is what makes this a view from above.
    uniforms[9] = -1.0f / 8.0f; // clip y = -z / 8
    // Element 14 is column 3, row 2, a constant. The whole quad gets depth 0.5, inside the clip
    // range whatever its world position.
    uniforms[14] = 0.5f; // clip z = 0.5
    uniforms[15] = 1.0f;
    for (int i = 16; i < 20; ++i)
        uniforms[i] = 1.0f; // grid colour; the camera stands at the origin
    uniforms[24] = 400.0f; // grid size
    uniforms[25] = 1.0f; // fade start
    uniforms[26] = 2.0f; // fade end
    uniforms[27] = 1.0f; // cell size
    DebugRenderer* debug = renderer.getDebugRenderer();
    ASSERT_NE(debug, nullptr);
    GPU::Buffer* quad = debug->getGridBuffer(0);
    ASSERT_NE(quad, nullptr);
    // getGridBuffer returns a plain pointer, while drawDebug takes a counted reference, so the
    // vertices are copied into a buffer that the test owns.
    auto quadCopy = renderer.getDeviceRef()->newBuffer(
        quad->contents(), quad->length(), GPU::ResourceOptions::StorageModeShared);
    auto grid = drawDebug(renderer, renderer.pipelines().builtin().gridPipeline, quadCopy,
        static_cast<uint32_t>(debug->getGridVertexCount()), GPU::PrimitiveType::Triangle, uniforms, 64);
    ASSERT_TRUE(grid);
    // World coordinate of a pixel's centre: pixel 32 is at -7.875 + 8 = 0.125 and pixel 33 at
    // 0.375.
    const auto pixelCentre = [](uint32_t i) { return -7.875f + 0.25f * static_cast<float>(i); };
    EXPECT_NEAR(pixelCentre(32), 0.125f, 1e-6);
    EXPECT_GT(GPU::Test::readTexel(grid, 32, 33)[1], 60u) << "beside the line x = 0, near the camera";
    // Pixel 33 is 0.375 from the nearest line on both axes, a pixel and a half, so next to no grid
    // colour may reach it.
    EXPECT_LT(GPU::Test::readTexel(grid, 33, 33)[1], 5u) << "between lines";
    // Column 32 is still beside the line x = 0, but row 45 is at 3.375 units, past the fade end of
    // 2.
    EXPECT_LT(GPU::Test::readTexel(grid, 32, 45)[1], 5u) << "on a line beyond the fade";
}

// Renders frames with the final blit pipeline missing and checks that the renderer reports it once
// per frame and still submits the frame.
TEST_F(BuiltinPipelinesTest, WithoutTheBlitPipelineEachFrameReportsTheSkippedCompositeAndStillSubmits)
{
    Scene scene {"Composite"};
    Entity* eye = scene.createEntity("Main Camera");
    Camera* camera = eye->addComponent<Camera>();
    eye->getTransform()->setLocalPosition({0.0f, 1.0f, 4.0f});
    scene.getSettings().postProcess.toneMapping = true; // the frame needs an intermediate target
    // The renderer is given a plain pointer, so this variable has to keep the layer alive while
    // frames are drawn.
    auto layer = std::make_shared<RenderSurfaceLayer>();
    layer->setDrawableSize(16, 16);
    renderer.setMetalLayer(layer.get());
    renderer.renderTargets().setCurrent(Renderer::RenderTargetPool::Game);
    renderer.setViewportSize(16.0f, 16.0f, true);

    // The call puts the engine library back before it returns, but the blit pipeline stays empty,
    // because the frame does not rebuild it.
    buildAllWith(libraryFrom(libraryWithout(engineLibraryBytes(), {"blit_fragment"})));
    ASSERT_EQ(renderer.pipelines().builtin().blitPipeline, nullptr);
    LogCapture log;
    for (int i = 0; i < 2; ++i)
        renderer.renderScene(&scene, camera, RenderOptions::forGameView(false), nullptr);
    const std::string line = "Blit pass skipped: missing pipeline or source texture\n";
    size_t count = 0;
    // Each search begins one character after the last match, so every occurrence in the text is
    // counted once.
    for (size_t at = log.errors().find(line); at != std::string::npos; at = log.errors().find(line, at + 1))
        ++count;
    EXPECT_EQ(count, 2u) << log.errors();
    // The renderer is new for this test, so its count begins at zero and the two frames account
    // for all of it.
    EXPECT_EQ(renderer.frameDriver().getSubmittedFrameCount(), 2u);
    // The layer is destroyed at the end of this body, before TearDown shuts the renderer down, so
    // the renderer must let go of the pointer first.
    renderer.setMetalLayer(nullptr);
}

} // namespace
