#include "Core/Log.h"
#include "Host/ThreadLogRecorder.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Solvarin;

// The reason is the first failure this thread logged, in its own words; other threads' lines pass by.
TEST(ThreadLogRecorderTest, TheFirstFailureOfThisThreadIsTheReason)
{
    const LogCapture quiet;
    {
        const ThreadLogRecorder lines;
        Log::info("Scene", "Scene created: A");
        std::thread([] { Log::error("TextureLoader", "Cannot read a texture elsewhere"); }).join();
        Log::error("SceneSerializer", "Failed to write /x/Main.sscene: Permission denied");
        Log::error("", "Scene serialization failed: /x/Main.sscene");
        EXPECT_EQ(lines.reason(), "Failed to write /x/Main.sscene: Permission denied");
    }
    {
        // The serializer reports exceptions as progress lines: their text after "exception: " is the reason.
        const ThreadLogRecorder lines;
        Log::info("",
            "Scene serialization exception: [json.exception.type_error.302] type must be number, but is "
            "string");
        Log::info("", "Scene deserialization failed: /x/Main.sscene");
        EXPECT_EQ(lines.reason(), "type must be number, but is string");
    }
    const ThreadLogRecorder none;
    Log::info("Quest", "Loaded 3 quest(s)");
    EXPECT_EQ(none.reason(), "");
}
