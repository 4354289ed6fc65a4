/*
 * Checks a process-wide log that passes each line to added sinks and to the captures alive at the
 * time, which keep progress and failures apart as well as together. Lines enter singly, in batches
 * or in pieces, and in each form bytes that are not well-formed UTF-8 are escaped on the way. A
 * diversion takes the error lines of its own thread before a capture sees them. Since the log is
 * shared, the tests remove the sinks they add, and captures and diversions end with their scope.
 */
#include "Core/Log.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

using Solvarin::Log;
using Solvarin::LogCapture;
using Solvarin::LogLevel;
using Solvarin::LogLinePieces;
using Solvarin::LogSink;

namespace {

class CollectingSink : public LogSink {
public:
    // The view is copied because the stored lines outlive the call. Anything but an error is
    // marked "I", so a warning looks like progress here; a test that must tell them apart needs
    // the level itself.
    void write(LogLevel level, std::string_view line) override
    {
        lines.push_back((level == LogLevel::Error ? "E " : "I ") + std::string(line));
    }
    std::vector<std::string> lines;
};

} // namespace

TEST(Log, PrefixesComponentsAndSplitsProgressFromFailures)
{
    LogCapture capture;
    Log::info("Quest", "Loaded 2 quest(s)");
    Log::error("Scene", "Deferred scene work failed");
    // An empty component adds no brackets, so the line stands bare, just like one passed straight
    // to write.
    Log::info("", "Scene created: A");
    Log::write(LogLevel::Error, "Play snapshot load failed");
    EXPECT_EQ(capture.info(), "[Quest] Loaded 2 quest(s)\nScene created: A\n");
    EXPECT_EQ(capture.errors(), "[Scene] Deferred scene work failed\nPlay snapshot load failed\n");
    EXPECT_EQ(capture.all(),
        "[Quest] Loaded 2 quest(s)\n[Scene] Deferred scene work failed\nScene created: A\n"
        "Play snapshot load failed\n");
}

// A warning is written where progress goes, and a sink still tells it apart.
TEST(Log, WarningsGoWithProgressAndKeepTheirLevel)
{
    struct Levels : LogSink {
        std::vector<LogLevel> levels;
        void write(LogLevel level, std::string_view) override { levels.push_back(level); }
    };
    auto sink = std::make_shared<Levels>();
    LogCapture capture;
    Log::addSink(sink);
    Log::info("A", "one");
    Log::warning("GameModule", "two");
    Log::error("B", "three");
    Log::removeSink(sink);
    EXPECT_EQ(capture.info(), "[A] one\n[GameModule] two\n");
    EXPECT_EQ(capture.errors(), "[B] three\n");
    EXPECT_EQ(sink->levels, (std::vector<LogLevel> {LogLevel::Info, LogLevel::Warning, LogLevel::Error}));
    // The capture above is still alive, but this call goes directly to the standard sink and not
    // through the log, so the line does reach standard output.
    testing::internal::CaptureStdout();
    Log::standardStreams()->write(LogLevel::Warning, "[GameModule] to standard output");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[GameModule] to standard output\n");
}

TEST(Log, LongCapturesKeepEveryLineInOrder)
{
    // Far more text than one storage block, a line longer than a block, and lines with inner newlines.
    LogCapture capture;
    std::string all, errors, info;
    for (int i = 0; i < 3000; ++i) {
        // Every third line is a failure, so both streams grow interleaved. The padding runs from 0
        // to 96 characters, which makes lines end at many different places within a block.
        const bool error = i % 3 == 0;
        std::string line = "line " + std::to_string(i) + std::string(size_t(i % 97), 'x');
        // 1500 is divisible by three, so the oversized line falls among the failures.
        if (i == 1500)
            line.append(size_t(200000), 'y');
        if (i % 500 == 7)
            line += "\ncontinued";
        // The log ends each line with one newline and leaves inner ones alone, so "continued"
        // comes out as a line of its own without a prefix.
        Log::write(error ? LogLevel::Error : LogLevel::Info, line);
        all += line + "\n";
        (error ? errors : info) += line + "\n";
    }
    EXPECT_EQ(capture.all(), all);
    EXPECT_EQ(capture.errors(), errors);
    EXPECT_EQ(capture.info(), info);
}

TEST(Log, CapturesNestAndEndWithTheirScope)
{
    auto sink = std::make_shared<CollectingSink>();
    Log::addSink(sink);
    {
        LogCapture outer;
        Log::info("A", "one");
        {
            // The inner capture holds what is logged during its own life, while the outer one goes
            // on recording the same lines.
            LogCapture inner;
            Log::error("B", "two");
            EXPECT_EQ(inner.all(), "[B] two\n");
        }
        Log::info("C", "three");
        EXPECT_EQ(outer.all(), "[A] one\n[B] two\n[C] three\n");
    }
    LogCapture after;
    Log::info("D", "four");
    // Removing the sink stops its lines at "four"; the capture does not depend on it and still
    // gets "five".
    Log::removeSink(sink);
    Log::info("E", "five");
    EXPECT_EQ(after.all(), "[D] four\n[E] five\n");
    EXPECT_EQ(
        sink->lines, (std::vector<std::string> {"I [A] one", "E [B] two", "I [C] three", "I [D] four"}));
}

TEST(Log, MutedCaptureKeepsLinesOffTheStandardStreams)
{
    testing::internal::CaptureStdout();
    {
        // A capture holds lines back from standard output by default. One built with false records
        // them and lets them through, so only "visible" is printed.
        LogCapture capture;
        Log::info("Muted", "hidden");
    }
    {
        LogCapture capture(false);
        Log::info("Shown", "visible");
        EXPECT_EQ(capture.info(), "[Shown] visible\n");
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Shown] visible\n");
}

TEST(Log, LinesFromManyThreadsArriveWhole)
{
    LogCapture capture;
    constexpr int kThreads = 4, kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                Log::info("T" + std::to_string(t), "line " + std::to_string(i));
        });
    }
    for (auto& thread : threads)
        thread.join();
    const std::string text = capture.info();
    // The next line number due from each thread. Threads may interleave freely, but the lines of
    // one thread must stay in order with none lost or repeated.
    std::vector<int> next(kThreads, 0);
    size_t start = 0;
    int total = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        const std::string line = text.substr(start, end - start);
        const int t = line[2] - '0';
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        EXPECT_EQ(line, "[T" + std::to_string(t) + "] line " + std::to_string(next[t]));
        ++next[t];
        ++total;
        start = end + 1;
    }
    EXPECT_EQ(total, kThreads * kLines);
}

TEST(Log, LineBatchesReachEverySinkInOrderAndWhole)
{
    auto sink = std::make_shared<CollectingSink>();
    Log::addSink(sink);
    LogCapture capture;
    const std::string_view first[] = {"[A] one", "[A] two"};
    Log::writeLines(LogLevel::Error, first);
    // An empty batch writes nothing at all, not even a blank line.
    Log::writeLines(LogLevel::Info, std::span<const std::string_view> {});
    const std::string_view second[] = {"[B] three"};
    Log::writeLines(LogLevel::Info, second);
    // Lines in pieces arrive joined, to sinks that take them whole and to those that take the pieces.
    const LogLinePieces pieces[] = {{"[C] entity=", "e1", " four"}, {"", "", ""}, {"[C] ", "", "five"}};
    // The middle entry has three empty pieces and still counts as a line: it shows up as a lone
    // newline in the capture and as "E " in the sink.
    Log::writePieces(LogLevel::Error, pieces);
    Log::writePieces(LogLevel::Info, std::span<const LogLinePieces> {});
    Log::removeSink(sink);
    EXPECT_EQ(capture.all(), "[A] one\n[A] two\n[B] three\n[C] entity=e1 four\n\n[C] five\n");
    EXPECT_EQ(capture.errors(), "[A] one\n[A] two\n[C] entity=e1 four\n\n[C] five\n");
    EXPECT_EQ(sink->lines, (std::vector<std::string> {"E [A] one", "E [A] two", "I [B] three",
                               "E [C] entity=e1 four", "E ", "E [C] five"}));

    // Batches written from several threads at once never interleave.
    LogCapture shared;
    constexpr int kThreads = 4, kBatches = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int b = 0; b < kBatches; ++b) {
                std::vector<std::string> text;
                for (int k = 0; k < 3; ++k)
                    text.push_back(std::to_string(t) + " " + std::to_string(b) + " " + std::to_string(k));
                // The views point into the strings of text, which live until the end of this
                // round, after the batch is written.
                const std::string_view views[] = {text[0], text[1], text[2]};
                Log::writeLines(LogLevel::Info, views);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    std::string expected;
    std::vector<int> next(kThreads, 0);
    const std::string text = shared.info();
    // Each step consumes one batch of three lines. The first digit names the thread, and its
    // counter gives the batch due: if thread 2 is at 5, the text must go on with "2 5 0", "2 5 1"
    // and "2 5 2" with nothing in between.
    for (size_t start = 0; start < text.size();) {
        const int t = text[start] - '0';
        ASSERT_TRUE(t >= 0 && t < kThreads);
        std::string batch;
        for (int k = 0; k < 3; ++k)
            batch += std::to_string(t) + " " + std::to_string(next[t]) + " " + std::to_string(k) + "\n";
        ASSERT_EQ(text.compare(start, batch.size(), batch), 0) << text.substr(start, batch.size());
        start += batch.size();
        ++next[t];
    }
    // Order alone would also hold if the last batches were lost; the counters show that each
    // thread got all 100 through.
    EXPECT_EQ(next, std::vector<int>(kThreads, kBatches));
}

TEST(Log, BytesThatAreNotUtf8AreEscapedInEveryLine)
{
    // A key read from a damaged file: half a character, then a NUL.
    const std::string key("t\xCA\0g", 4);
    std::string parseError;
    try {
        [[maybe_unused]] const nlohmann::json document = nlohmann::json::parse("{\"" + key + "\":1}");
    } catch (const nlohmann::json::exception& e) {
        parseError = e.what();
    }
    // Guards the premise: if the message did not hold the raw byte, logging it below would prove
    // nothing about escaping.
    ASSERT_NE(parseError.find('\xCA'), std::string::npos) << "the library's message carries the raw byte";

    auto sink = std::make_shared<CollectingSink>();
    Log::addSink(sink);
    {
        LogCapture capture;
        Log::error("Reader", "refused key \"" + key + "\"");
        Log::error("Reader", parseError);
        Log::info("", "caf\xC3\xA9 \xE2\x97\x8F\ttab");
        // The second line starts with the three-byte form of a surrogate. It has the shape of a
        // character, but UTF-8 forbids it, so all three bytes are escaped.
        const std::string_view batch[] = {"\xF0\x9F\x8E\xAE ok", "\xED\xA0\x80 surrogate"};
        Log::writeLines(LogLevel::Info, batch);
        // One character is spread over three pieces, and none of them is valid alone, so validity
        // has to be judged across the joins. The byte 0xFF can never occur in UTF-8.
        const LogLinePieces pieces[] = {{"[A] split \xE2", "\x97", "\x8F whole"}, {"[A] bad ", "\xFF", ""}};
        Log::writePieces(LogLevel::Error, pieces);
        // The capture must hold the escaped text as well, not just the sinks.
        const std::string all = capture.all();
        EXPECT_EQ(all.find('\xCA'), std::string::npos) << all;
        EXPECT_EQ(all.find('\0'), std::string::npos);
        EXPECT_EQ(all.find('\xFF'), std::string::npos);
    }
    Log::removeSink(sink);
    // Two refused keys, one plain line, two from the batch and two from the pieces make seven.
    ASSERT_EQ(sink->lines.size(), 7u);
    EXPECT_EQ(sink->lines[0], "E [Reader] refused key \"t\\xCA\\x00g\"");
    EXPECT_NE(sink->lines[1].find("\\xCA"), std::string::npos) << sink->lines[1];
    // Well-formed text, tabs included, passes unchanged, even when a character spans two pieces.
    EXPECT_EQ(sink->lines[2], "I caf\xC3\xA9 \xE2\x97\x8F\ttab");
    EXPECT_EQ(sink->lines[3], "I \xF0\x9F\x8E\xAE ok");
    EXPECT_EQ(sink->lines[4], "I \\xED\\xA0\\x80 surrogate");
    EXPECT_EQ(sink->lines[5], "E [A] split \xE2\x97\x8F whole");
    EXPECT_EQ(sink->lines[6], "E [A] bad \\xFF");
}

TEST(Log, EscapingFindsEveryByteWhereverItFallsInALongLine)
{
    // Lines are passed over in blocks of 32 and words of 8 bytes: each case sits at every offset across the
    // seams of both and at the very end, where fewer than eight bytes are left.
    struct Case {
        const char* piece;
        const char* shown;
    };
    // Control bytes, DEL and bytes that form no whole character are escaped. Space and "~", the
    // two ends of printable ASCII, pass, as do tab, carriage return, newline and complete
    // characters of two to four bytes.
    const Case cases[] = {
        {"\x01", "\\x01"},
        {"\x1F", "\\x1F"},
        {"\x7F", "\\x7F"},
        {"\x80", "\\x80"},
        {"\xE2\x97", "\\xE2\\x97"},
        {" ", " "},
        {"~", "~"},
        {"\t\r\n", "\t\r\n"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"\xE2\x97\x8F", "\xE2\x97\x8F"},
        {"\xF0\x9F\x8E\xAE", "\xF0\x9F\x8E\xAE"},
    };
    const std::string base = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUV";
    auto sink = std::make_shared<CollectingSink>();
    std::vector<std::string> expected;
    Log::addSink(sink);
    {
        LogCapture capture;
        for (const Case& c : cases) {
            // Offsets 0 to 41 cross the end of the first 32-byte block and of the 8-byte word
            // after it. The first line has text following the piece; the second ends with it, so a
            // cut-off character is also tried with nothing behind it. With 11 cases that makes 11
            // * 42 * 2 = 924 lines.
            for (size_t at = 0; at <= 41; ++at) {
                Log::info("", base.substr(0, at) + c.piece + base.substr(at));
                expected.push_back("I " + base.substr(0, at) + c.shown + base.substr(at));
                Log::info("", base.substr(0, at) + c.piece);
                expected.push_back("I " + base.substr(0, at) + c.shown);
            }
        }
    }
    Log::removeSink(sink);
    ASSERT_EQ(sink->lines.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(sink->lines[i], expected[i]) << "line " << i;
}

TEST(Log, FailureDiversionKeepsOnlyItsThreadsFailureLines)
{
    LogCapture capture;
    {
        Solvarin::LogFailureDiversion outer;
        // No inner diversion exists yet, so the outer one takes this line and it never reaches the
        // capture.
        Log::error("Loader", "first reason: kept by the outer");
        {
            Solvarin::LogFailureDiversion inner;
            Log::info("Loader", "progress passes");
            Log::error("Loader", "Failed to load EXR texture: a.exr reason: unexpected end of file");
            const std::string_view batch[] = {"raw one", "raw two"};
            Log::writeLines(LogLevel::Error, batch);
            const LogLinePieces pieces[] = {{"[Pieces] ", "joined", " line"}};
            Log::writePieces(LogLevel::Error, pieces);
            // A diversion covers only the thread that made it, so this failure passes both and
            // lands in the capture.
            std::thread other([] { Log::error("Other", "another thread's line"); });
            other.join();
            EXPECT_EQ(inner.lines(), (std::vector<std::string> {"[Loader] Failed to load EXR texture: a.exr reason: "
                                                                "unexpected end of file",
                                         "raw one", "raw two", "[Pieces] joined line"}));
            // Of the four lines held, the reason comes from the last, "[Pieces] joined line",
            // without its prefix.
            EXPECT_EQ(inner.reason(), "joined line");
        }
        // The innermost diversion keeps its lines to itself: they are not handed on to the outer
        // one, even after it ends.
        EXPECT_EQ(outer.lines(), (std::vector<std::string> {"[Loader] first reason: kept by the outer"}));
    }
    // With both diversions gone, failures from this thread reach the capture again.
    Log::error("After", "printed again");
    EXPECT_EQ(capture.info(), "[Loader] progress passes\n");
    EXPECT_EQ(capture.errors(), "[Other] another thread's line\n[After] printed again\n");

    // The reason of a line: what follows its last " reason: ", else the line without its prefix.
    struct Case {
        const char* line;
        const char* reason;
    };
    // The first line holds " reason: " twice and the last one counts, giving "b". A bracket that
    // is never closed is no prefix, so that line is returned whole.
    for (const Case& c : {Case {"[TextureLoader] Failed to load EXR texture: x reason: a reason: b", "b"},
             Case {"[TextureLoader] Invalid RGBA16F lightmap mip: x", "Invalid RGBA16F lightmap mip: x"},
             Case {"no prefix at all", "no prefix at all"}, Case {"[unclosed prefix", "[unclosed prefix"}}) {
        SCOPED_TRACE(c.line);
        Solvarin::LogFailureDiversion diverted;
        // With no line diverted yet, the reason is empty. Each round makes its own diversion, so
        // no line from the round before can answer here.
        EXPECT_EQ(diverted.reason(), "");
        Log::write(LogLevel::Error, c.line);
        EXPECT_EQ(diverted.reason(), c.reason);
    }
}
