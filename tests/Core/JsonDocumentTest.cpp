#include "Core/JsonDocument.h"

#include "Support/AddressSpaceLimit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace Solvarin;
using Solvarin::JsonDocument::Problem;

namespace {

std::string nestedArrays(int depth)
{
    return std::string(size_t(depth), '[') + std::string(size_t(depth), ']');
}

// `depth` levels of objects: {"a":{"a":...{}...}}.
std::string nestedObjects(int depth)
{
    std::string text;
    for (int i = 1; i < depth; ++i)
        text += "{\"a\":";
    return text + "{}" + std::string(size_t(depth - 1), '}');
}

std::vector<uint8_t> nestedMessagePack(int depth)
{
    std::vector<uint8_t> bytes(size_t(depth), 0x91); // an array of one element
    bytes.back() = 0x90; // the innermost is empty
    return bytes;
}

} // namespace

TEST(JsonDocument, RefusesNestingPastTheLimitAndBytesAfterANul)
{
    const std::string deep = "the document nests deeper than 512 levels";
    struct Case {
        const char* name;
        std::string text;
        std::optional<Problem> problem;
        std::string message;
    };
    const Case cases[] = {
        {"arrays at the limit", nestedArrays(JsonDocument::kMaxDepth), std::nullopt, ""},
        {"arrays one past the limit", nestedArrays(JsonDocument::kMaxDepth + 1), Problem::TooDeep, deep},
        {"objects at the limit", nestedObjects(JsonDocument::kMaxDepth), std::nullopt, ""},
        {"objects one past the limit", nestedObjects(JsonDocument::kMaxDepth + 1), Problem::TooDeep, deep},
        {"many levels side by side", "[" + nestedArrays(JsonDocument::kMaxDepth - 1) + ","
                + nestedArrays(JsonDocument::kMaxDepth - 1) + "]", std::nullopt, ""},
        {"a NUL and half an object after the text", std::string("{\"a\": 1}\0{\"b\": ", 15), Problem::Nul,
            "the document holds a NUL byte at byte 8"},
        {"a NUL inside a string", std::string("{\"a\": \"x\0y\"}", 12), Problem::Nul,
            "the document holds a NUL byte at byte 8"},
        {"junk after the text", "{\"a\": 1} x", Problem::Syntax,
            "end of input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const JsonDocument::Parsed parsed = JsonDocument::parse(c.text);
        EXPECT_EQ(parsed.problem, c.problem);
        if (c.problem) {
            EXPECT_TRUE(parsed.document.is_discarded());
            EXPECT_NE(parsed.message.find(c.message), std::string::npos) << parsed.message;
        }
    }
    EXPECT_TRUE(JsonDocument::parseMessagePack(nestedMessagePack(JsonDocument::kMaxDepth)));
    EXPECT_EQ(JsonDocument::parseMessagePack(nestedMessagePack(JsonDocument::kMaxDepth + 1)).problem, Problem::TooDeep);
    EXPECT_EQ(JsonDocument::parseOrThrow(std::string("[1]")), nlohmann::json::array({1}));
    EXPECT_THROW(JsonDocument::parseOrThrow(std::string("[1")), nlohmann::json::parse_error);
    EXPECT_THROW(JsonDocument::parseOrThrow(nestedArrays(JsonDocument::kMaxDepth + 1)), std::runtime_error);
}

// 50 MB of brackets once cost 2 GB of values before any line; now the parse stops at the first bracket past the
// limit, well within 16 MB more than the text itself.
TEST(JsonDocument, FiftyMegabytesOfNestingCostNothing)
{
    const std::string text(50u << 20, '[');
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            limitAddressSpaceGrowth(16u << 20);
            const JsonDocument::Parsed parsed = JsonDocument::parse(text);
            std::_Exit(parsed.problem == Problem::TooDeep ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
