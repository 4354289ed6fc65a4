#pragma once

#include <optional>
#include <string>
#include <vector>

namespace Solvarin {

/// The kinds of remote model endpoint the spatial forms offer, in picker order.
enum class SpatialModelAPIProvider { OpenAI, Gemini, Claude, Custom };

/// The raw value, which is also the display name: "OpenAI", "Google Gemini", "Anthropic Claude", "Custom".
const char* rawValue(SpatialModelAPIProvider provider);
/// The provider of exactly that raw value; none for any other text.
std::optional<SpatialModelAPIProvider> spatialModelAPIProvider(const std::string& rawValue);
/// Every case in picker order.
const std::vector<SpatialModelAPIProvider>& allSpatialModelAPIProviders();
/// The fixed chat-completions URL of a built-in provider; empty for `Custom`.
std::string builtInEndpoint(SpatialModelAPIProvider provider);
/// The request profile the tools receive ("openai", "gemini", "anthropic"); none for `Custom`.
std::optional<std::string> requestProfile(SpatialModelAPIProvider provider);
/// Text without leading and trailing white space and line breaks.
std::string trimmedSpatialText(const std::string& text);

/// One model endpoint a spatial tool is to query. A plain value that lives only in the view that edits it;
/// the token leaves the editor only as an environment variable of a tool process. Main thread.
struct SpatialInstructionModel {
    /// Identity of the row in an editable list, drawn at random.
    std::string id;
    SpatialModelAPIProvider provider = SpatialModelAPIProvider::OpenAI;
    std::string modelID;
    std::string customEndpoint;
    /// Never trimmed: a token of spaces counts as present.
    std::string token;
    bool useActionSchema = false;

    /// A record with a fresh random id and empty fields.
    static SpatialInstructionModel make(SpatialModelAPIProvider provider);

    /// The URL the tool calls: the provider's fixed one, or the trimmed custom endpoint.
    std::string endpoint() const;
    /// Complete enough to hand to a tool: a model id, an endpoint, a token unless custom, and a token sent
    /// only where it cannot cross the network in clear.
    bool isReady() const;
    /// True when a token may go to `endpoint`: it is https, or http to this machine's loopback.
    bool endpointCarriesTokenSafely() const;

    bool operator==(const SpatialInstructionModel&) const = default;
};

/// The text every operation shows when it refuses to send a token in clear.
inline constexpr const char* kSpatialTokenNeedsHTTPS = "Use an https endpoint to send an API token.";

/// For operations that leave readiness to their sheet: the refusal when a record would send its token
/// over plain http to another host; none when every record is fine.
std::optional<std::string> spatialTokenTransportRefusal(const std::vector<SpatialInstructionModel>& models);

/// True for an https URL, or an http URL whose host is 127.0.0.1, ::1 or localhost.
bool isTokenSafeEndpoint(const std::string& url);

} // namespace Solvarin
