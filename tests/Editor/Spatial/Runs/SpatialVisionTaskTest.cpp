/*
 * Exercises the reading of recorded vision decisions, the loading of recorded camera frames and
 * the rules that accept a hosted or local model connection. Nearly all checks go through optional
 * results: a value means the input was accepted, an empty optional means it was refused. Every
 * test builds its files in its own TempFolder, so no state passes between tests. The larger tests
 * walk a table of named cases, calling the code under test once per row and comparing both
 * presence and content. No server is started and no request is sent; connections are judged from
 * their strings and files alone.
 */
#include "Spatial/Runs/SpatialVisionTask.h"

#include "Support/TempFolder.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace Solvarin {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Builds one well-formed frame entry, taking the path from framePath so that it matches the tick.
// Cases that need a wrong path, a missing flag or a wrongly typed value write the entry by hand or
// alter a copy.
Json visionEntry(int64_t tick, const Json& action = "push", bool recorded = true)
{
    return {{"tick", tick}, {"path", SpatialVisionRecording::framePath(tick)}, {"action", action},
        {"request_recorded", recorded}};
}

// Spaces the ticks 24 apart from 60. With 28 entries the last tick is 60 + 27 * 24 = 708; a 29th
// lands on 732, beyond the 720 that the cases below accept.
Json visionEntries(size_t count)
{
    Json frames = Json::array();
    for (size_t i = 0; i < count; ++i)
        frames.push_back(visionEntry(60 + static_cast<int64_t>(i) * 24));
    return frames;
}

// Runs each document through read() from a folder of its own. The accepted ticks run from 60 to
// 720 inclusive, shown by the refusals at 59 and 721. A path has to equal the six-digit form
// exactly, so even "./frames/000060.png" is refused. An empty frames array is a valid recording of
// zero decisions, while a document with no frames key is not a recording.
TEST(SpatialVisionRecording, ReadsOnlyRecordingsWithinTheirBounds)
{
    TempFolder temp;
    // The flag has no default: leaving it out refuses the whole recording, unlike a null action,
    // which is accepted.
    Json lacksFlag = visionEntry(60);
    lacksFlag.erase("request_recorded");
    Json numberAction = visionEntry(60);
    numberAction["action"] = 3;
    const struct {
        const char* name;
        Json document;
        // Expected number of frames, or empty when read() has to refuse the document. Zero is a
        // real expectation here, so test for presence rather than for a non-zero count.
        std::optional<size_t> decisions;
    } cases[] = {
        {"28 entries", {{"frames", visionEntries(28)}}, 28},
        {"29 entries", {{"frames", visionEntries(29)}}, std::nullopt},
        {"ticks 60 and 720", {{"frames", {visionEntry(60), visionEntry(720)}}}, 2},
        {"tick 59", {{"frames", {visionEntry(60), visionEntry(59)}}}, std::nullopt},
        {"tick 721", {{"frames", {visionEntry(721)}}}, std::nullopt},
        {"no leading zeros", {{"frames", {{{"tick", 60}, {"path", "frames/60.png"}, {"request_recorded", true}}}}},
            std::nullopt},
        {"a prefix", {{"frames", {{{"tick", 60}, {"path", "./frames/000060.png"}, {"request_recorded", true}}}}},
            std::nullopt},
        {"empty frames", {{"frames", Json::array()}}, 0},
        {"no frames", Json::object(), std::nullopt},
        {"null action", {{"frames", {visionEntry(60, nullptr)}}}, 1},
        {"no request_recorded", {{"frames", {lacksFlag}}}, std::nullopt},
        {"number action", {{"frames", {numberAction}}}, std::nullopt},
        {"fractional tick", {{"frames", {{{"tick", 60.5}, {"path", "frames/000060.png"}, {"request_recorded", true}}}}},
            std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name doubles as the folder name, so names have to be unique and usable in a
        // path. The "null action" folder is read again after the loop.
        const fs::path folder = temp.path() / c.name;
        writeFile(folder / SpatialVisionRecording::kFileName, c.document.dump());
        const auto recording = SpatialVisionRecording::read(folder);
        // Leaves the test on a mismatch. Past this point a present recording implies a present
        // expectation, which makes the dereference of c.decisions below valid.
        ASSERT_EQ(recording.has_value(), c.decisions.has_value());
        if (recording) {
            EXPECT_EQ(recording->frames.size(), *c.decisions);
        }
    }
    const auto read = SpatialVisionRecording::read(temp.path() / "null action");
    ASSERT_TRUE(read);
    // A JSON null action comes back as an empty optional, not as an empty string or a refusal.
    EXPECT_EQ(read->frames[0], (SpatialVisionInput {60, "frames/000060.png", std::nullopt, true}));
    EXPECT_FALSE(SpatialVisionRecording::read(temp.path() / "nothing here"));
}

// Asks frameBytes for each path and checks only whether bytes come back. The size limit is
// inclusive: a file of exactly kFrameLimitBytes is shown and one byte more is not.
TEST(SpatialRecordedCamera, KeepsThePlaceholderForLinkedEmptyOrOversizedFrames)
{
    TempFolder temp;
    writeFile(temp / "run/frames/000060.png", std::string(SpatialRecordedCamera::kFrameLimitBytes, 'x'));
    writeFile(temp / "run/frames/000061.png", std::string(SpatialRecordedCamera::kFrameLimitBytes + 1, 'x'));
    writeFile(temp / "run/frames/000062.png", "");
    // Both links lead to the frame that is accepted under its direct path, so a refusal comes from
    // how the path is written and not from the contents. The second link sits higher up, at the
    // run folder, where the last path component is an ordinary file.
    fs::create_symlink(temp.path() / "run/frames/000060.png", temp.path() / "run/frames/linked.png");
    fs::create_symlink(temp.path() / "run", temp.path() / "linked-run");
    const struct {
        fs::path url;
        bool shown;
    } cases[] = {
        {temp.path() / "run/frames/000060.png", true},
        {temp.path() / "run/frames/000061.png", false},
        {temp.path() / "run/frames/000062.png", false},
        {temp.path() / "run/frames/linked.png", false},
        {temp.path() / "linked-run/frames/000060.png", false},
        {temp.path() / "run/frames/../frames/000060.png", false},
        {temp.path() / "run/frames/000099.png", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.string());
        EXPECT_EQ(SpatialRecordedCamera::frameBytes(c.url).has_value(), c.shown);
    }
}

// The extension is judged after links are resolved. "alias.bin" is accepted because its target is
// weights.GGUF, and "fake.gguf" is refused because its target is notes.txt. Upper case counts as
// the same extension, and a folder with the right name is still refused.
TEST(SpatialVisionConnection, GGUFRuleResolvesLinksAndWantsARegularFile)
{
    TempFolder temp;
    writeFile(temp / "weights.GGUF", "w");
    writeFile(temp / "notes.txt", "t");
    fs::create_directories(temp.path() / "folder.gguf");
    fs::create_symlink(temp.path() / "notes.txt", temp.path() / "fake.gguf");
    fs::create_symlink(temp.path() / "weights.GGUF", temp.path() / "alias.bin");
    const auto root = temp.path().string();
    EXPECT_EQ(SpatialVisionConnection::gguf(root + "/weights.GGUF"), temp.path() / "weights.GGUF");
    EXPECT_EQ(SpatialVisionConnection::gguf(root + "/alias.bin"), temp.path() / "weights.GGUF");
    EXPECT_FALSE(SpatialVisionConnection::gguf(root + "/fake.gguf"));
    EXPECT_FALSE(SpatialVisionConnection::gguf(root + "/folder.gguf"));
    EXPECT_FALSE(SpatialVisionConnection::gguf(""));
}

TEST(SpatialVisionConnection, HostedConnectionsTrimAndKeepTokensOffPlainHTTP)
{
    using P = SpatialModelAPIProvider;
    using API = SpatialVisionConnection::API;
    const struct {
        const char* name;
        P provider;
        const char* custom;
        const char* modelID;
        const char* token;
        // Empty when api() has to refuse the combination.
        std::optional<API> expected;
    } cases[] = {
        {"custom without token", P::Custom, " http://models.example/v1/chat/completions ", " m ", "",
            API {"http://models.example/v1/chat/completions", "m", std::nullopt, ""}},
        {"openai token of spaces", P::OpenAI, "", "gpt", "   ", std::nullopt},
        {"openai", P::OpenAI, "", " gpt ", " key ",
            API {"https://api.openai.com/v1/chat/completions", "gpt", "openai", "key"}},
        {"gemini", P::Gemini, "", "g", "k",
            API {"https://generativelanguage.googleapis.com/v1beta/openai/chat/completions", "g", "gemini", "k"}},
        {"no model id", P::Custom, "https://a.example/v1", "  ", "", std::nullopt},
        {"no endpoint", P::Custom, "  ", "m", "", std::nullopt},
        {"token over plain http", P::Custom, "http://models.example/v1/chat/completions", "m", "secret", std::nullopt},
        {"token over loopback http", P::Custom, "http://127.0.0.1:9/v1/chat/completions", "m", "secret",
            API {"http://127.0.0.1:9/v1/chat/completions", "m", std::nullopt, "secret"}},
        {"token over https", P::Custom, "https://models.example/v1", "m", "secret",
            API {"https://models.example/v1", "m", std::nullopt, "secret"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto connection = SpatialVisionConnection::api(c.provider, c.custom, c.modelID, c.token);
        ASSERT_EQ(connection.has_value(), c.expected.has_value());
        if (connection) {
            // std::get throws if the connection holds the other alternative, so the kind of
            // connection is checked along with its fields.
            EXPECT_EQ(std::get<API>(connection->value), *c.expected);
        }
    }
    EXPECT_EQ(SpatialVisionConnection::refusal(P::Custom, "http://models.example/v1", "secret"),
        std::optional<std::string>("Use an https endpoint to send an API token."));
    // A token of spaces counts as no token, so there is nothing to protect and no refusal text.
    EXPECT_FALSE(SpatialVisionConnection::refusal(P::Custom, "http://models.example/v1", "  "));
}

// Starts from one accepted combination, then changes one argument at a time, so each refusal has a
// single cause.
TEST(SpatialVisionConnection, LocalConnectionNeedsAnExecutableServerAndTwoDifferentFiles)
{
    TempFolder temp;
    writeFile(temp / "llama-server", "#!/bin/sh\n");
    ::chmod((temp.path() / "llama-server").c_str(), 0755);
    // Gets no chmod, unlike llama-server, so it stands for a server file that cannot be executed.
    writeFile(temp / "plain-server", "");
    writeFile(temp / "weights.gguf", "w");
    writeFile(temp / "mmproj.gguf", "p");
    // A second name for the weights. Comparing the two given paths as text would let this pair
    // through; the files behind them have to differ.
    fs::create_symlink(temp.path() / "weights.gguf", temp.path() / "same.gguf");
    const auto at = [&](const char* name) { return (temp.path() / name).string(); };
    const fs::path server = temp.path() / "llama-server";
    const auto connection = SpatialVisionConnection::local(server, at("weights.gguf"), at("mmproj.gguf"));
    ASSERT_TRUE(connection);
    EXPECT_EQ(std::get<SpatialVisionConnection::Local>(connection->value),
        (SpatialVisionConnection::Local {temp.path() / "weights.gguf", temp.path() / "mmproj.gguf"}));
    EXPECT_FALSE(SpatialVisionConnection::local(server, at("weights.gguf"), at("weights.gguf")));
    EXPECT_FALSE(SpatialVisionConnection::local(server, at("weights.gguf"), at("same.gguf")));
    EXPECT_FALSE(SpatialVisionConnection::local(temp.path() / "plain-server", at("weights.gguf"), at("mmproj.gguf")));
    EXPECT_FALSE(SpatialVisionConnection::local(server, at("weights.gguf"), ""));
}

} // namespace
} // namespace Solvarin
