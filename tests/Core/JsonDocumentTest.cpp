#include "Core/Json/JsonDocument.h"

#include "Support/AddressSpaceLimit.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <list>
#include <optional>
#include <string>
#include <vector>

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

// An empty file's bytes are an empty vector, whose data may be a null pointer: refused with one line, never
// handed to memchr (the sanitizer build halts on a null argument there). Readers that raise still get the
// library's syntax error.
TEST(JsonDocument, AnEmptyDocumentIsRefusedAsEmpty)
{
    const std::vector<uint8_t> none;
    const JsonDocument::Parsed parsed[] = {JsonDocument::parse(none), JsonDocument::parse(std::string_view()),
        JsonDocument::parse(std::string())};
    for (const JsonDocument::Parsed& refused : parsed) {
        EXPECT_EQ(refused.problem, Problem::Syntax);
        EXPECT_EQ(refused.message, "the document is empty");
        EXPECT_TRUE(refused.document.is_discarded());
    }
    EXPECT_THROW(JsonDocument::parseOrThrow(none), nlohmann::json::parse_error);
    EXPECT_EQ(JsonDocument::parseResult(std::string_view()).error(), "the document is empty");
    EXPECT_EQ(JsonDocument::parse(std::string(" \n")).problem, Problem::Syntax);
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

namespace {

// `count` empty objects in one array: the flattest shape, about 32 bytes of values a byte of text.
std::string flatObjects(size_t count)
{
    std::string text = "[";
    for (size_t i = 0; i < count; ++i)
        text += i ? ",{}" : "{}";
    return text + "]";
}

// In a child: parses `text` (or, when `binary`, 4 Mi empty maps in one MessagePack array) with 64 MiB of
// address space to grow by; 0 when the parse answered out of memory and what it took serves 12 MB again.
int parseShortOfMemory(bool binary, const std::string& text)
{
    std::vector<uint8_t> packed;
    if (binary) {
        const uint32_t count = 4u << 20;
        packed = {0xdd, uint8_t(count >> 24), uint8_t(count >> 16), uint8_t(count >> 8), uint8_t(count)};
        packed.resize(packed.size() + count, 0x80);
    }
    limitAddressSpaceGrowth(64u << 20);
    const JsonDocument::Parsed parsed = binary ? JsonDocument::parseMessagePack(packed) : JsonDocument::parse(text);
    const bool answered = parsed.problem == Problem::OutOfMemory
        && parsed.message == "out of memory parsing the document" && parsed.document.is_discarded();
    // What the parse freed serves small allocations again (a large one would ask for new address space).
    std::list<std::array<char, 64>> after(200000);
    return answered && after.size() == 200000 ? 0 : 1;
}

} // namespace

// A parse that runs out of memory says so and frees what it built: the library's own destructor would gather
// the children of the widest array on a heap stack first, which fails where memory has just run out, and ended
// the process (as did the exception passing through the parse).
TEST(JsonDocument, RunningOutOfMemoryIsAnAnswerNeverAnAbort)
{
    const std::string text = flatObjects(4u << 20); // 12 MB of text, about 400 MB of values
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "MessagePack" : "text");
        EXPECT_EXIT(std::_Exit(parseShortOfMemory(binary, text)), ::testing::ExitedWithCode(0), "");
    }
}

// The memory a parse may spend is bounded by its estimate, checked as each value is read: past the budget the
// parse stops there, with the budget in its message.
TEST(JsonDocument, APastTheMemoryBudgetIsRefusedWhileParsing)
{
    const std::string text = flatObjects(100000); // about 9.6 MB by the estimate
    const JsonDocument::Parsed refused = JsonDocument::parse(text, 8u << 20);
    EXPECT_EQ(refused.problem, Problem::TooLarge);
    EXPECT_EQ(refused.message, "the document needs more than 8 MiB of memory");
    EXPECT_TRUE(refused.document.is_discarded());
    const JsonDocument::Parsed read = JsonDocument::parse(text, 16u << 20);
    ASSERT_TRUE(read) << read.message;
    EXPECT_EQ(read.document.size(), 100000u);
    EXPECT_EQ(JsonDocument::parseMessagePack(nlohmann::json::to_msgpack(read.document), 8u << 20).problem,
        Problem::TooLarge);
    // Long strings and keys count their text: one string of 9 MiB is past 8 MiB.
    const std::string longText = "[\"" + std::string(9u << 20, 'a') + "\"]";
    EXPECT_EQ(JsonDocument::parse(longText, 8u << 20).problem, Problem::TooLarge);
    EXPECT_TRUE(JsonDocument::parse(longText, 10u << 20));
    EXPECT_GE(JsonDocument::kMaxMemoryBytes, uint64_t(4) << 30);
}

// A document freed by `release` is empty at once, whatever its shape, and nothing it held is left.
TEST(JsonDocument, ReleaseEmptiesEveryShape)
{
    nlohmann::json document = JsonDocument::parse(std::string(
        R"({"a": [1, {"b": [[], {}, "a string longer than fifteen bytes"]}], "c": {"d": {"e": [null, true]}}})"))
                                  .document;
    JsonDocument::release(document);
    EXPECT_TRUE(document.is_object());
    EXPECT_TRUE(document.empty());
    nlohmann::json deep = JsonDocument::parse(nestedArrays(JsonDocument::kMaxDepth)).document;
    JsonDocument::release(deep);
    EXPECT_TRUE(deep.empty());
}
