/*
 * Checks model reading in a separate worker process, from the settings it receives to the ways it
 * can end. One test imports files that make the worker hang or crash, and expects a null root, an
 * empty scene and a logged reason. Another starts the worker under a process that it then kills,
 * and looks at the worker's exit status and last words. The others cover the timeout variable and
 * the round trip of a request through command-line words.
 */
#include "Import/ModelImporter.h"
#include "Import/ModelSceneReader.h"
#include "Scene/Scene.h"
#include "Support/CapturedLog.h"
#include "Support/HangGuard.h"
#include "Support/ScopedEnv.h"

#include <assimp/postprocess.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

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
        // Null stands for an unset variable, so the crash case runs under the default limit.
        const char* timeout;
        const char* problem;
    } cases[] = {
        {"mangled_header_hangs_assimp.ply", "1", "(Import timed out after 1 s)"},
        {"mangled_header_hangs_assimp.ply", "0.5", "(Import timed out after 0.5 s)"},
        {"binary_without_end_header_crashes_assimp.ply", nullptr, "(the model reader crashed (Segmentation fault, signal 11))"},
    };
    // The reader's crash is the point: a sanitized worker must die of the signal, not report it and exit 1.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    // The added option comes last because the sanitizer lets a later setting override an earlier
    // one: "detect_leaks=0" becomes "detect_leaks=0:handle_segv=0". The old value is copied here,
    // before ScopedEnv changes the variable and may invalidate the getenv pointer.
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

// A worker whose parent is killed in the middle of a read that hangs ends with one line and exit 1, instead of
// reading on for minutes. The parent is a child of the test holding the reply pipe's only read end, as the
// runtime does; the test takes in the orphaned worker (a subreaper) to see how it ends.
TEST(ModelSceneReader, AWorkerEndsWhenTheProgramThatStartedItEnds)
{
    const std::filesystem::path worker = ModelSceneReader::findWorker();
    ASSERT_FALSE(worker.empty());
    ModelReadRequest request;
    request.path = regression("mangled_header_hangs_assimp.ply");
    request.readFlags = aiProcess_ValidateDataStructure;
    std::vector<std::string> words = request.arguments();
    words.insert(words.begin(), worker.string());
    // These pointers lead into the strings of words, so words must not grow or change until the
    // worker is spawned.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    int wasSubreaper = 0;
    ASSERT_EQ(prctl(PR_GET_CHILD_SUBREAPER, &wasSubreaper), 0);
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int reply[2], errors[2], report[2];
    // Close-on-exec keeps the pipe ends out of the worker, except the two copies made on its
    // stdout and stderr. If the worker inherited the reply's read end, that pipe would stay open
    // after the parent's death.
    ASSERT_EQ(pipe2(reply, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(errors, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, reply[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    const pid_t parent = fork();
    if (parent == 0) {
        pid_t spawned = -1;
        if (posix_spawn(&spawned, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            _exit(1);
        [[maybe_unused]] const ssize_t sent = write(report[1], &spawned, sizeof spawned);
        for (;;)
            pause();
    }
    posix_spawn_file_actions_destroy(&actions);
    // The test's own write ends must go: otherwise the read of report would block forever when the
    // spawn fails, and the loop over errors would never reach its end. Closing reply[0] leaves the
    // parent as the only reader.
    for (const int end : {reply[0], reply[1], errors[1], report[1]})
        close(end);
    pid_t spawned = -1;
    // Blocks until the pid arrives. A failed spawn ends the parent and closes the pipe, so read
    // returns 0 and started is false.
    const bool started = parent > 0 && read(report[0], &spawned, sizeof spawned) == sizeof spawned;
    close(report[0]);
    if (parent > 0) {
        kill(parent, SIGKILL);
        waitpid(parent, nullptr, 0);
    }
    int status = 0;
    const bool ended = started && pollUntil([&] { return waitpid(spawned, &status, WNOHANG) == spawned; });
    // A worker still running holds the write end of errors, so it is killed and reaped before the
    // loop that reads to the end.
    if (started && !ended) {
        kill(spawned, SIGKILL);
        waitpid(spawned, nullptr, 0);
    }
    std::string said;
    char chunk[256];
    for (ssize_t n; (n = read(errors[0], chunk, sizeof chunk)) > 0;)
        said.append(chunk, size_t(n));
    close(errors[0]);
    // Restored ahead of the assertions, because a failing ASSERT returns from the test at once.
    prctl(PR_SET_CHILD_SUBREAPER, wasSubreaper);

    ASSERT_TRUE(started) << "the worker did not start";
    ASSERT_TRUE(ended) << "the worker still reads " << HangGuard.count() << " s after the program that started it ended";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status;
    EXPECT_EQ(said, "[model_import_worker] stopped: the program that started it has ended\n");
}

TEST(ModelSceneReader, TimeoutSetting)
{
    // Zero, negative numbers and text that is not wholly a number fall back to 60, so "5s" gives
    // 60 and not 5.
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
    // The top bit is set: 0x80000009 is 2147483657, above the largest signed 32-bit value, so
    // reading it as a signed int would fail or change it.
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

    // In order: no words, a flag without its value, a number with text after it, an unknown flag.
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>> {
             {}, {"--path"}, {"--path", "a", "--scale", "1x"}, {"--path", "a", "--other", "1"}}) {
        SCOPED_TRACE(bad.size());
        EXPECT_FALSE(ModelReadRequest::fromArguments(bad, back, problem));
    }
}
