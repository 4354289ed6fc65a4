/*
 * Checks when an instruction model may be used, which endpoint it resolves to, and how provider
 * names map to and from their stored texts. Readiness combines the model ID, the endpoint, the
 * token and the transport that would carry the token. The records are built by one helper and the
 * tests share no other state.
 */
#include "Spatial/Tools/SpatialInstructionModel.h"

#include <gtest/gtest.h>

namespace Solvarin {
namespace {

using Provider = SpatialModelAPIProvider;

// Starts from make(), so the fields not passed here, the id among them, keep what the factory gave
// them.
SpatialInstructionModel record(Provider provider, std::string modelID, std::string endpoint, std::string token)
{
    auto model = SpatialInstructionModel::make(provider);
    model.modelID = std::move(modelID);
    model.customEndpoint = std::move(endpoint);
    model.token = std::move(token);
    return model;
}

TEST(SpatialInstructionModel, ReadinessFollowsModelEndpointTokenAndTransport)
{
    const struct {
        const char* name;
        SpatialInstructionModel model;
        bool ready;
    } cases[] = {
        {"model id of white space", record(Provider::OpenAI, " \n\t", "", "sk"), false},
        {"built-in with token", record(Provider::Gemini, " gemini-2 ", "", "sk"), true},
        {"built-in without token", record(Provider::Claude, "claude", "", ""), false},
        {"a token of one space", record(Provider::OpenAI, "gpt", "", " "), true},
        {"custom without token", record(Provider::Custom, "m", " http://10.1.2.3:8080/v1 \n", ""), true},
        {"custom endpoint of white space", record(Provider::Custom, "m", " \n ", ""), false},
        {"custom https with token", record(Provider::Custom, "m", "https://models.example/v1", "sk"), true},
        {"custom HTTPS in capitals", record(Provider::Custom, "m", "HTTPS://models.example/v1", "sk"), true},
        {"custom http elsewhere with token", record(Provider::Custom, "m", "http://models.example/v1", "sk"), false},
        {"http to 127.0.0.1", record(Provider::Custom, "m", "http://127.0.0.1:8080/v1", "sk"), true},
        {"http to ::1", record(Provider::Custom, "m", "http://[::1]:8080/v1", "sk"), true},
        {"http to localhost", record(Provider::Custom, "m", "http://LocalHost/v1", "sk"), true},
        {"a longer name after localhost", record(Provider::Custom, "m", "http://localhost.example/v1", "sk"), false},
        {"a longer name after 127.0.0.1", record(Provider::Custom, "m", "http://127.0.0.1.example:80/", "sk"), false},
        {"loopback as user information", record(Provider::Custom, "m", "http://127.0.0.1@models.example/", "sk"), false},
        {"another scheme", record(Provider::Custom, "m", "ftp://127.0.0.1/", "sk"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.model.isReady(), c.ready);
    }
    // These positions refer to the table above, so new rows belong after row 8 or the numbers must
    // follow. Row 1 is a built-in model with a token, row 4 plain http without one, and row 8
    // plain http with one, which is enough to refuse the whole list.
    std::vector<SpatialInstructionModel> list {cases[1].model, cases[4].model};
    EXPECT_EQ(spatialTokenTransportRefusal(list), std::nullopt) << "token-free http stays allowed";
    list.push_back(cases[8].model);
    EXPECT_EQ(spatialTokenTransportRefusal(list), std::optional<std::string>("Use an https endpoint to send an API token."));
}

TEST(SpatialInstructionModel, EndpointsProfilesAndRawValues)
{
    auto model = record(Provider::Custom, "m", "  http://127.0.0.1:9/v1/chat/completions\n", "");
    EXPECT_EQ(model.endpoint(), "http://127.0.0.1:9/v1/chat/completions");
    // Switching the provider keeps the custom endpoint exactly as typed, white space included;
    // endpoint() trims only what it returns. The last check on endpoint() below relies on this
    // switch.
    model.provider = Provider::OpenAI;
    EXPECT_EQ(model.customEndpoint, "  http://127.0.0.1:9/v1/chat/completions\n");
    const struct {
        Provider provider;
        const char* raw;
        const char* path;
        std::optional<std::string> profile;
    } cases[] = {
        {Provider::OpenAI, "OpenAI", "/v1/chat/completions", "openai"},
        {Provider::Gemini, "Google Gemini", "/v1beta/openai/chat/completions", "gemini"},
        {Provider::Claude, "Anthropic Claude", "/v1/chat/completions", "anthropic"},
        {Provider::Custom, "Custom", "", std::nullopt},
    };
    // The table must keep the order of allSpatialModelAPIProviders(), since the index walks both
    // together.
    size_t index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(allSpatialModelAPIProviders()[index++], c.provider);
        EXPECT_EQ(rawValue(c.provider), std::string(c.raw));
        EXPECT_EQ(spatialModelAPIProvider(c.raw), c.provider);
        EXPECT_EQ(requestProfile(c.provider), c.profile);
        const std::string url = builtInEndpoint(c.provider);
        if (c.provider != Provider::Custom) {
            // rfind with position 0 can match only at the start, so this is a prefix test; the
            // next line compares the end of the URL with the path.
            EXPECT_EQ(url.rfind("https://", 0), 0u) << url;
            EXPECT_EQ(url.substr(url.size() - std::string(c.path).size()), c.path);
        }
    }
    // The lookup is exact: case matters, and "Gemini" is not the stored text "Google Gemini".
    for (const char* other : {"openai", "Gemini", ""})
        EXPECT_EQ(spatialModelAPIProvider(other), std::nullopt) << other;
    EXPECT_EQ(model.endpoint(), builtInEndpoint(Provider::OpenAI));

    auto twin = model;
    EXPECT_EQ(twin, model);
    // Equality covers the id, and two calls of make() must give different ids even for the same
    // provider.
    twin.id = SpatialInstructionModel::make(Provider::OpenAI).id;
    EXPECT_NE(twin, model) << "records differing only in id are different";
    EXPECT_EQ(model.id.size(), 36u);
}

} // namespace
} // namespace Solvarin
