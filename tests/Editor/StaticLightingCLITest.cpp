/*
 * These tests drive the command-line static lighting job from argument parsing through to the JSON
 * report and exit status. Arguments become a request, the request is run against a fake engine
 * that records its calls and fails or throws on demand, and the report and call log are then
 * compared with table rows. Real temporary folders back the project and scene paths, because the
 * run checks that those files exist before it goes on. The last test swaps the process's standard
 * output for a file, so a row must restore it before the next one starts.
 */
#include "App/StaticLightingCLI.h"

#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Solvarin;
using namespace Solvarin::StaticLightingCLI;

namespace fs = std::filesystem;

// The arguments are scanned for an option followed by two more values, and the first such option
// wins. Those two values are taken as they stand, so `--bake-static-lighting --project X` gives
// the project path "--project" and the scene path "X".
TEST(StaticLightingCLITest, TheFirstCompleteOptionMakesTheRequest)
{
    using Args = std::vector<std::string>;
    struct Row {
        Args arguments;
        std::optional<Operation> operation;
        std::string project, scene;
    };
    // An option with a single value after it gives no request, and matching is case-sensitive. The
    // row without "app" shows that the first argument is scanned too, so a caller may pass the
    // list with or without the program name.
    const Row rows[] = {
        {{"app", "--layout-static-lighting", "P"}, std::nullopt, "", ""},
        {{"app", "--layout-static-lighting", "P", "S", "--bake-static-lighting", "Q", "T"}, Operation::Layout, "P", "S"},
        {{"app", "--Bake-Static-Lighting", "P", "S"}, std::nullopt, "", ""},
        {{"app", "--bake-static-lighting", "--project", "X"}, Operation::Bake, "--project", "X"},
        {{"app", "-v", "--bake-static-lighting", "P", "--layout-static-lighting", "a", "b"}, Operation::Bake, "P",
            "--layout-static-lighting"},
        {{"app", "--layout-static-lighting", "--bake-static-lighting", "P", "S"}, Operation::Layout,
            "--bake-static-lighting", "P"},
        {{"--bake-static-lighting", "P", "S"}, Operation::Bake, "P", "S"},
        {{"app"}, std::nullopt, "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(nlohmann::json(row.arguments).dump());
        const auto got = request(row.arguments);
        // This is an ASSERT because the lines below dereference `row.operation`, which is empty
        // exactly when no request is expected.
        ASSERT_EQ(got.has_value(), row.operation.has_value());
        if (!got)
            continue;
        EXPECT_EQ(got->operation, *row.operation);
        EXPECT_EQ(got->projectPath, row.project);
        EXPECT_EQ(got->scenePath, row.scene);
    }
}

TEST(StaticLightingCLITest, TheReportUsesSortedKeysSpacedColonsAndEscapedSlashes)
{
    // The keys are given out of order on purpose. A plain `nlohmann::json` object keeps its keys
    // sorted, so "atlasCount" comes out first although "scene" is listed first.
    const nlohmann::json report
        = {{"scene", "/a/b.sscene"}, {"atlasCount", 2}, {"succeeded", true}, {"message", "x \"y\""}};
    // The text is compared byte for byte, because `dump` alone would put no space before a colon
    // and would leave slashes unescaped. There is no newline at the end here; the run's own output
    // does end with one, as the preparation test checks.
    EXPECT_EQ(writeReport(report),
        "{\n"
        "  \"atlasCount\" : 2,\n"
        "  \"message\" : \"x \\\"y\\\"\",\n"
        "  \"scene\" : \"\\/a\\/b.sscene\",\n"
        "  \"succeeded\" : true\n"
        "}");
}

TEST(StaticLightingCLITest, PathsAreReportedAbsoluteAndStandardised)
{
    // A relative path is resolved against the current directory, and the dots are removed by text
    // alone: "a/./b/../c.sscene" becomes "a/c.sscene" though no such folder was created. A
    // trailing slash is dropped as well.
    const std::string cwd = fs::current_path().string();
    EXPECT_EQ(resolvePath("a/./b/../c.sscene"), cwd + "/a/c.sscene");
    EXPECT_EQ(resolvePath("/x/y/../z/"), "/x/z");
}

namespace {

// Stands in for the engine. Calls are logged before they can throw or fail, so `calls` also shows
// the call that ended the run. The flags choose success or failure, and the failure strings are
// the reasons handed back with a failed result.
struct FakeOperations : Operations {
    bool initializes = true, opens = true, loads = true, saves = true;
    std::string openFailure, startFailure, loadFailure;
    /// The call that throws ("initialize", "open", "layout", "shutdown"), and whether with a standard exception.
    std::string throwsIn;
    bool throwsStandard = true;
    nlohmann::json bake = nlohmann::json::object();
    nlohmann::json layout = nlohmann::json::object();
    std::vector<std::string> calls;

    // `call` is the bare name without the path, so `throwsIn = "open"` matches whatever project is
    // opened.
    void maybeThrow(const std::string& call) const
    {
        if (call != throwsIn)
            return;
        if (throwsStandard)
            throw std::runtime_error(call + " threw");
        // An int is not a `std::exception`, so a handler for standard exceptions lets it through.
        throw 42;
    }
    Result<void> initialize() override
    {
        calls.push_back("initialize");
        maybeThrow("initialize");
        return initializes ? Result<void>() : Result<void>::failure(startFailure);
    }
    Result<void> openProjectAtPath(const std::string& path) override
    {
        calls.push_back("open " + path);
        maybeThrow("open");
        return opens ? Result<void>() : Result<void>::failure(openFailure);
    }
    Result<void> loadSceneAtPath(const std::string& path) override
    {
        calls.push_back("load " + path);
        return loads ? Result<void>() : Result<void>::failure(loadFailure);
    }
    // The comma expression logs the call first and then returns the canned answer.
    nlohmann::json bakeSceneStaticLighting() override { return calls.push_back("bake"), bake; }
    bool saveSceneAtPath(const std::string& path) override { return calls.push_back("save " + path), saves; }
    nlohmann::json buildSceneStaticLightingLayout() override
    {
        calls.push_back("layout");
        maybeThrow("layout");
        return layout;
    }
    void shutdown() override
    {
        calls.push_back("shutdown");
        maybeThrow("shutdown");
    }
};

struct RunResult {
    int status;
    nlohmann::json report;
    std::string text;
};

// Runs the request into a string and keeps both the raw text and its parsed form. Parsing is told
// not to throw, so malformed output gives a discarded value that the callers' `is_object` check
// turns into a readable failure.
RunResult runWith(const Request& request, FakeOperations& operations)
{
    std::ostringstream out;
    const int status = run(request, operations, out);
    const std::string text = out.str();
    return {status, nlohmann::json::parse(text, nullptr, false), text};
}

} // namespace

// A step that fails before the lighting work ends the run with status 1 and a report of the
// failure. Shutdown is expected as the last call in these rows, including those where a file is
// missing.
TEST(StaticLightingCLITest, APreparationFailureReportsFourKeysAndStillShutsDown)
{
    TempFolder folder;
    writeFile(folder / "Project/Project.sproj", "{}");
    writeFile(folder / "Main.sscene", "{}");
    const std::string project = folder / "Project";
    const std::string scene = folder / "Main.sscene";
    struct Row {
        std::string project, scene;
        void (*setUp)(FakeOperations&);
        std::string message;
    };
    // An empty reason leaves the bare sentence, while a reason is appended after ": ". A standard
    // exception is treated in the same way, with its `what()` as the reason, as in "Project could
    // not be opened: open threw".
    const Row rows[] = {
        {folder / "Empty", scene, [](FakeOperations&) {}, "Project file does not exist"},
        {project, folder / "Missing.sscene", [](FakeOperations&) {}, "Scene file does not exist"},
        {project, scene, [](FakeOperations& o) { o.initializes = false; }, "Engine initialization failed"},
        {project, scene,
            [](FakeOperations& o) {
                o.initializes = false;
                o.startFailure = "cannot start the job threads: Resource temporarily unavailable";
            },
            "Engine initialization failed: cannot start the job threads: Resource temporarily unavailable"},
        {project, scene, [](FakeOperations& o) { o.throwsIn = "initialize"; },
            "Engine initialization failed: initialize threw"},
        {project, scene, [](FakeOperations& o) { o.throwsIn = "open"; }, "Project could not be opened: open threw"},
        {project, scene, [](FakeOperations& o) { o.opens = false; }, "Project could not be opened"},
        {project, scene,
            [](FakeOperations& o) {
                o.opens = false;
                o.openFailure = "cannot load game module M: Missing module dependency: N";
            },
            "Project could not be opened: cannot load game module M: Missing module dependency: N"},
        {project, scene, [](FakeOperations& o) { o.loads = false; }, "Scene could not be loaded"},
        {project, scene,
            [](FakeOperations& o) {
                o.loads = false;
                o.loadFailure = "Scene file S holds no scene: its JSON is not an object";
            },
            "Scene could not be loaded: Scene file S holds no scene: its JSON is not an object"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        // A fresh fake per row keeps one row's flags and call log out of the next.
        FakeOperations operations;
        row.setUp(operations);
        const RunResult result = runWith({Operation::Bake, row.project, row.scene}, operations);
        EXPECT_EQ(result.status, 1);
        ASSERT_TRUE(result.report.is_object()) << result.text;
        // The keys are "message", "operation" and "scene", checked just below, and "project",
        // checked after the loop. The exact size catches result keys such as "succeeded" leaking
        // into a preparation failure.
        EXPECT_EQ(result.report.size(), 4u);
        EXPECT_EQ(result.report["message"], row.message);
        EXPECT_EQ(result.report["operation"], "--bake-static-lighting");
        EXPECT_EQ(result.report["scene"], row.scene);
        EXPECT_EQ(operations.calls.back(), "shutdown");
        EXPECT_EQ(result.text.back(), '\n');
    }
    FakeOperations operations;
    const RunResult folderOnly = runWith({Operation::Layout, folder / "Empty", scene}, operations);
    EXPECT_EQ(folderOnly.report["project"], folder / "Empty");
    // The same request now reports a different project path. While "Empty" does not exist it is
    // reported as given; once it is a folder, the project file's name is appended to it, and that
    // file is still missing.
    fs::create_directories(folder.path() / "Empty");
    const RunResult noProjectFile = runWith({Operation::Layout, folder / "Empty", scene}, operations);
    EXPECT_EQ(noProjectFile.report["project"], folder / "Empty/Project.sproj");
}

TEST(StaticLightingCLITest, TheWorkDecidesTheStatus)
{
    TempFolder folder;
    writeFile(folder / "Project/Project.sproj", "{}");
    writeFile(folder / "Main.sscene", "{}");
    // The two requests name the project differently, one by its folder and one by its file, so
    // both forms have to be accepted.
    const Request layout {Operation::Layout, folder / "Project", folder / "Main.sscene"};
    const Request bake {Operation::Bake, folder / "Project/Project.sproj", folder / "Main.sscene"};
    struct Row {
        const char* name;
        Request request;
        nlohmann::json bake, layout;
        bool saves;
        int status;
        // `saveError` tells whether the report has that key; `saved` tells whether a save was
        // attempted, not whether it worked. The row "bake not saved" therefore has both set.
        bool saveError;
        bool saved;
    };
    // A layout succeeds when "rendererCount" is above zero, so 3 gives status 0 while 0 or a
    // missing count gives 1. A bake goes by "succeeded": true and the number 1 both lead to a
    // save, but the string "yes" does not. A bake that succeeded still ends with status 1 when its
    // save fails.
    const Row rows[] = {
        {"layout with renderers", layout, {}, {{"rendererCount", 3}, {"atlasCount", 1}}, true, 0, false, false},
        {"layout of nothing", layout, {}, {{"rendererCount", 0}}, true, 1, false, false},
        {"layout without counts", layout, {}, nlohmann::json::object(), true, 1, false, false},
        {"bake saved", bake, {{"succeeded", true}, {"message", "done"}}, {}, true, 0, false, true},
        {"bake not saved", bake, {{"succeeded", 1}}, {}, false, 1, true, true},
        {"bake failed", bake, {{"succeeded", false}, {"message", "Cycles lightmap bake failed"}}, {}, true, 1, false,
            false},
        {"bake without a verdict", bake, {{"succeeded", "yes"}}, {}, true, 1, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeOperations operations;
        operations.bake = row.bake;
        operations.layout = row.layout;
        operations.saves = row.saves;
        const RunResult result = runWith(row.request, operations);
        EXPECT_EQ(result.status, row.status);
        EXPECT_EQ(result.report.contains("saveError"), row.saveError);
        // Counting the full text checks both that the scene is saved at most once and that it goes
        // back to the path it was loaded from.
        EXPECT_EQ(std::count(operations.calls.begin(), operations.calls.end(), "save " + (folder / "Main.sscene")),
            row.saved ? 1 : 0);
        // What the work returned must reach the report unchanged, so a new report key must not
        // overwrite one of these.
        for (const auto& [key, value] : (row.request.operation == Operation::Bake ? row.bake : row.layout).items())
            EXPECT_EQ(result.report[key], value) << key;
        EXPECT_FALSE(result.report.contains("message") && row.request.operation == Operation::Layout);
        EXPECT_EQ(operations.calls.back(), "shutdown");
    }
}

namespace {

/// Standard output pointed at a file of `folder` while it lives; `text` reads what reached it.
class CapturedStandardOutput {
public:
    explicit CapturedStandardOutput(const fs::path& file)
        : m_file(file)
    {
        // Text still buffered by stdio belongs to the old output, so it has to leave before the
        // descriptor is swapped.
        std::fflush(stdout);
        // The duplicate keeps the real standard output open, and the destructor puts it back from
        // here.
        m_saved = ::dup(STDOUT_FILENO);
        // Truncating matters because the rows reuse one file name: a row must not read the text of
        // the one before.
        const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(descriptor, STDOUT_FILENO);
        ::close(descriptor);
    }
    ~CapturedStandardOutput()
    {
        // Flushing first sends buffered text to the capture file rather than to the restored
        // output.
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
    }
    /// Whether descriptor 1 is still the capture file.
    bool stillCapturing() const
    {
        // The descriptor number stays 1 whatever it points at, so the open file is identified by
        // its inode and device instead.
        struct stat now {}, file {};
        return ::fstat(STDOUT_FILENO, &now) == 0 && ::stat(m_file.c_str(), &file) == 0 && now.st_ino == file.st_ino
            && now.st_dev == file.st_dev;
    }
    std::string text() const
    {
        // Without this, text from `printf` could still sit in the stdio buffer and be missing from
        // the file.
        std::fflush(stdout);
        return readFile(m_file);
    }

private:
    fs::path m_file;
    int m_saved = -1;
};

} // namespace

TEST(StaticLightingCLITest, StandardOutputHoldsTheReportAloneAndComesBackHoweverTheRunEnds)
{
    TempFolder folder;
    writeFile(folder / "Project/Project.sproj", "{}");
    writeFile(folder / "Main.sscene", "{}");
    const Request layout {Operation::Layout, folder / "Project", folder / "Main.sscene"};
    struct Row {
        const char* name;
        std::string throwsIn;
        bool standard;
        std::string message; // empty: no report (the throw goes on)
    };
    // A throwing layout becomes a failure report, and a standard exception from shutdown leaves
    // the successful report and status 0 as they were. The int thrown at the start leaves the run
    // as an exception, with nothing printed.
    const Row rows[] = {
        {"a layout that throws", "layout", true, "Static lighting failed: layout threw"},
        {"a shutdown that throws", "shutdown", true, ""},
        {"a start that throws something else", "initialize", false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeOperations operations;
        operations.layout = {{"rendererCount", 1}};
        operations.throwsIn = row.throwsIn;
        operations.throwsStandard = row.standard;
        // Lives for one row, so the `continue` below and a failed ASSERT both put the real output
        // back.
        const CapturedStandardOutput captured(folder / "stdout.txt");
        int status = -1;
        bool threw = false;
        try {
            status = runReportingOnStandardOutput(layout, operations);
        } catch (...) {
            threw = true;
        }
        // Whatever the run printed went to standard error; standard output is the capture file again.
        EXPECT_TRUE(captured.stillCapturing());
        // Printed after the run to prove that standard output works again and that this text lands
        // behind the report.
        std::printf("after\n");
        const std::string text = captured.text();
        EXPECT_EQ(threw, !row.standard);
        if (!row.standard) {
            EXPECT_EQ(text, "after\n");
            continue;
        }
        // "after\n" is 6 characters long. The text must be longer than that, or the subtraction
        // below would leave no report or wrap around.
        ASSERT_GT(text.size(), 6u);
        EXPECT_EQ(text.substr(text.size() - 6), "after\n");
        // The remainder must parse as one JSON value, so a stray line printed by the run would
        // make this fail.
        const nlohmann::json report = nlohmann::json::parse(text.substr(0, text.size() - 6), nullptr, false);
        ASSERT_TRUE(report.is_object()) << text;
        if (row.message.empty()) {
            EXPECT_EQ(status, 0);
            EXPECT_FALSE(report.contains("message"));
        } else {
            EXPECT_EQ(status, 1);
            EXPECT_EQ(report["message"], row.message);
        }
        EXPECT_EQ(operations.calls.back(), "shutdown");
    }
}
