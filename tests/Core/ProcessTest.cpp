/*
 * Runs real system programs through Process and checks what reaches the child, what comes back and
 * how failures are told apart. A child is either run to its end by Process::run, or started, then
 * read from or signalled, and finally collected with wait(). A failed start is reported apart from
 * a child that ran and exited with an error. One test covers AtomicFile, which must replace a file
 * whole or leave the folder as it was.
 */
#include "Core/Process.h"
#include "Core/Files/AtomicFile.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <signal.h>
#include <filesystem>
#include <fstream>

using namespace Solvarin;
namespace fs = std::filesystem;

TEST(Process, ArgumentsReachTheChildUnchanged)
{
    ProcessOptions options;
    options.standardOutput = ProcessStream::Capture;
    // printf repeats its format for each remaining argument, so every argument ends in its own
    // bar. A shell in between would have expanded $HOME, split "a b" and run ls.
    const ProcessResult r = Process::run("/usr/bin/printf", {"%s|", "it's", "$HOME", "a b", "\"q\"", ";ls"}, options);
    EXPECT_TRUE(r.succeeded());
    EXPECT_EQ(r.output, "it's|$HOME|a b|\"q\"|;ls|");
}

TEST(Process, ExitStatusSignalsAndRefusals)
{
    ProcessOptions quiet;
    quiet.standardError = ProcessStream::Capture;
    const ProcessResult failed = Process::run("/bin/sh", {"-c", "echo oops >&2; exit 3"}, quiet);
    EXPECT_TRUE(failed.started);
    EXPECT_EQ(failed.exitCode, 3);
    // The raw status keeps the exit code in its second byte: 3 << 8 is 768.
    EXPECT_EQ(failed.waitStatus, 3 << 8);
    EXPECT_EQ(failed.errors, "oops\n");
    EXPECT_FALSE(failed.succeeded());

    Process sleeper;
    ASSERT_TRUE(sleeper.start("/bin/sleep", {"10"}));
    EXPECT_GT(sleeper.pid(), 0);
    EXPECT_TRUE(sleeper.sendSignal(SIGTERM));
    // A child ended by a signal has no exit code of its own, so the result carries the signal
    // number and does not count as success.
    const ProcessResult killed = sleeper.wait();
    EXPECT_EQ(killed.signal, SIGTERM);
    EXPECT_FALSE(killed.succeeded());

    // Relative names are never searched for, in PATH or the working folder.
    for (const char* program : {"sh", "./sh", ""}) {
        SCOPED_TRACE(program);
        const ProcessResult r = Process::run(program, {});
        EXPECT_FALSE(r.started);
        EXPECT_FALSE(r.startError.empty());
    }
    EXPECT_FALSE(Process::run("/nonexistent/program", {}).started);
}

TEST(AtomicFile, ReplacesWholeFilesOrNothing)
{
    TempFolder temp;
    const fs::path& dir = temp.path();
    const fs::path target = dir / "a.bin";
    const std::vector<uint8_t> first = {1, 2, 3};
    ASSERT_TRUE(AtomicFile::write(target, first));
    // Much longer than the first content and of one repeated value; the size check shows that the
    // new content arrived in full.
    const std::vector<uint8_t> second(100000, 7);
    ASSERT_TRUE(AtomicFile::write(target, second));
    EXPECT_EQ(fs::file_size(target), second.size());

    std::string error;
    // The parent folder does not exist and must not be created, which the entry count below would
    // reveal.
    EXPECT_FALSE(AtomicFile::write(dir / "missing" / "b.bin", first, &error));
    EXPECT_FALSE(error.empty());
    fs::create_directories(dir / "c.bin" / "x"); // a non-empty folder cannot be replaced
    EXPECT_FALSE(AtomicFile::write(dir / "c.bin", first, &error));
    // Only a.bin and c.bin may remain; a temporary left by either failed write would raise the
    // count.
    size_t entries = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 2u); // no temporaries left behind
}

TEST(Process, MergedStreamEnvironmentAndSignalsAfterTheEnd)
{
    ProcessOptions options;
    options.standardOutput = ProcessStream::Capture;
    options.mergeErrorIntoOutput = true;
    // The list replaces the whole environment, so HOME is unset in the child and the last line
    // reads "this" followed by "unset".
    options.environment = std::vector<std::string> {"ONLY=this"};
    Process child;
    ASSERT_TRUE(child.start("/bin/sh", {"-c", "echo out; echo err >&2; echo \"$ONLY${HOME:-unset}\""}, options));
    std::string streamed;
    // readOutput appends to the string and returns false at the end of the stream. With both
    // streams merged, the lines arrive in the order they were written.
    while (child.readOutput(streamed)) {
    }
    EXPECT_EQ(streamed, "out\nerr\nthisunset\n");
    const ProcessResult r = child.wait();
    EXPECT_TRUE(r.succeeded());
    // The child is reaped: its pid may belong to another process now, but the pidfd still names it.
    EXPECT_FALSE(child.isRunning());
    EXPECT_FALSE(child.sendSignal(SIGTERM));

    Process sleeper;
    ASSERT_TRUE(sleeper.start("/bin/sleep", {"10"}));
    EXPECT_TRUE(sleeper.isRunning());
    EXPECT_TRUE(sleeper.sendSignal(SIGINT));
    EXPECT_EQ(sleeper.wait().signal, SIGINT);
    EXPECT_FALSE(sleeper.isRunning());

    ProcessOptions badFolder;
    // The folder is entered as part of the start, so a missing one fails start() with a message
    // instead of yielding a child that exits.
    badFolder.workingDirectory = "/nonexistent/folder";
    Process refused;
    std::string error;
    EXPECT_FALSE(refused.start("/bin/true", {}, badFolder, &error));
    EXPECT_FALSE(error.empty());
}

TEST(Process, InterruptedReadsEndWhileADescendantStillHoldsThePipe)
{
    Process process;
    ProcessOptions options;
    options.standardOutput = ProcessStream::Capture;
    options.standardError = ProcessStream::Capture;
    // The shell puts one sleep in the background, prints its pid with $! and then becomes the
    // second sleep through exec. Killing the child therefore leaves just one process behind, the
    // background one.
    ASSERT_TRUE(process.start("/bin/sh", {"-c", "sleep 300 & echo $!; exec sleep 300"}, options));
    std::string line;
    ASSERT_TRUE(process.readOutput(line));
    // stoi stops at the newline after the number. The pid is kept because wait() does not end this
    // process; it has to be killed at the end of the test.
    const pid_t descendant = std::stoi(line);
    // A timeout of zero only polls, and the child is still sleeping.
    EXPECT_FALSE(process.waitUntilExited(std::chrono::milliseconds(0)));
    ASSERT_TRUE(process.sendSignal(SIGKILL));
    EXPECT_TRUE(process.waitUntilExited(std::chrono::seconds(60)));
    // The child is gone but the background sleep keeps both pipes open: only the interrupt ends the reads.
    process.interruptReads();
    std::string chunk;
    EXPECT_FALSE(process.readOutput(chunk));
    // Signal 0 is not delivered and only tests that the process exists. As it is still alive and
    // holds the pipe, the read above cannot have ended by end of file.
    EXPECT_EQ(::kill(descendant, 0), 0) << "the reads ended only with the pipe";
    const ProcessResult result = process.wait();
    EXPECT_EQ(result.signal, SIGKILL);
    ::kill(descendant, SIGKILL);
}

TEST(Process, FileStreamTakesBothStreamsIntoAPrivateFile)
{
    TempFolder dir;
    const std::string log = dir / "child.log";
    // Longer than the eight bytes the child writes, so leftovers would show if the file were not
    // emptied first.
    writeFile(log, "an older and longer text that must go");
    fs::permissions(log, fs::perms::owner_read | fs::perms::owner_write);
    ProcessOptions options;
    options.standardOutput = ProcessStream::File;
    options.outputFile = log;
    options.mergeErrorIntoOutput = true;
    ProcessResult r = Process::run("/bin/sh", {"-c", "echo out; echo err >&2; exit 3"}, options);
    EXPECT_EQ(r.exitCode, 3);
    // Output sent to a file is not captured as well.
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(readFile(log), "out\nerr\n");

    const std::string fresh = dir / "fresh.log";
    // The lambda changes a copy, so options keeps its settings for the checks that follow.
    ASSERT_TRUE(Process::run("/bin/sh", {"-c", "echo hi"}, [&] {
        ProcessOptions o = options;
        o.outputFile = fresh;
        return o;
    }()).succeeded());
    EXPECT_EQ(readFile(fresh), "hi\n");
    // A newly made log must be readable and writable by its owner alone.
    EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // A file that cannot be made fails the start with its reason; standard error alone cannot take a file.
    Process child;
    std::string error;
    options.outputFile = dir / "missing/child.log";
    EXPECT_FALSE(child.start("/bin/sh", {"-c", "true"}, options, &error));
    EXPECT_NE(error.find("missing/child.log"), std::string::npos) << error;
    ProcessOptions errorOnly;
    errorOnly.standardError = ProcessStream::File;
    errorOnly.outputFile = log;
    EXPECT_FALSE(child.start("/bin/sh", {"-c", "true"}, errorOnly, &error));
}

TEST(Process, TheChildStartsWithTheStopSignalsAtTheirDefaults)
{
    // A parent started in the background by a shell ignores SIGINT; a thread may block SIGTERM. Neither
    // reaches the child, which a cancel must be able to interrupt before it sets up handlers of its own.
    struct Case {
        const char* name;
        int signal;
        bool block;
    } cases[] = {
        {"INT", SIGINT, false}, {"QUIT", SIGQUIT, false}, {"TERM", SIGTERM, false},
        {"INT", SIGINT, true}, {"TERM", SIGTERM, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.block ? "blocked " : "ignored ") + c.name);
        // Ignored signals and the signal mask both survive fork and exec, so without a reset in
        // between the child would inherit what is set here.
        struct sigaction ignore {};
        struct sigaction previous {};
        ignore.sa_handler = SIG_IGN;
        sigset_t one, previousMask;
        sigemptyset(&one);
        sigaddset(&one, c.signal);
        // Blocking affects just this thread, while ignoring applies to the whole process; each
        // needs its own way back.
        if (c.block)
            ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &one, &previousMask), 0);
        else
            ASSERT_EQ(sigaction(c.signal, &ignore, &previous), 0);
        // The shell keeps a signal ignored on entry ignored, so it ends by the signal only at its default.
        const ProcessResult r = Process::run("/bin/sh", {"-c", std::string("kill -") + c.name + " $$; exit 3"});
        // Restored before the check so that neither the next case nor a later test inherits the
        // altered state.
        if (c.block)
            pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
        else
            sigaction(c.signal, &previous, nullptr);
        // A signal that was still ignored or blocked would let the shell go on to exit 3, which
        // the message then shows.
        EXPECT_EQ(r.signal, c.signal) << "exit code " << r.exitCode;
    }
}
