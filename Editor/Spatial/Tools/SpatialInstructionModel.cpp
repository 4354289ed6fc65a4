/*
 * Describes the remote model endpoints a user can set up and decides when one may be used. The
 * provider selects a fixed URL or the user's own text, and endpoint() gives the result that the
 * other checks work on. isReady combines the required fields with the token rule, which
 * spatialTokenTransportRefusal applies alone to a whole list. The token rule reads the scheme and
 * host out of the URL text and makes no network call.
 */
#include "Spatial/Tools/SpatialInstructionModel.h"
#include "Spatial/Tools/SpatialRandomUUID.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <random>

namespace Solvarin {

namespace {

std::string lowered(std::string text)
{
    // Taking unsigned char matters because tolower is undefined for negative values other than
    // EOF, which bytes above 127 can be as plain char.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

/// The host of an http URL's authority, without user information, brackets and port.
std::string hostOf(const std::string& rest)
{
    // The path is cut off first, so an "@" or ":" after the authority cannot be taken for user
    // information or a port. "user:pw@localhost:8080/a@b" becomes "localhost".
    const size_t end = rest.find_first_of("/?#");
    std::string authority = rest.substr(0, end);
    const size_t at = authority.rfind('@');
    if (at != std::string::npos)
        authority = authority.substr(at + 1);
    // An IPv6 host contains colons, so its end is found by the bracket: "[::1]:8080" gives "::1".
    // A missing bracket, or text after it that is not a port, gives an empty host, which
    // isTokenSafeEndpoint refuses.
    if (startsWith(authority, "[")) {
        const size_t close = authority.find(']');
        if (close == std::string::npos)
            return {};
        const std::string tail = authority.substr(close + 1);
        if (!tail.empty() && tail[0] != ':')
            return {};
        return authority.substr(1, close - 1);
    }
    // Without a colon find gives npos, and substr then keeps the whole text.
    return authority.substr(0, authority.find(':'));
}

} // namespace

// spatialModelAPIProvider matches against these exact texts, so changing one also changes which
// stored or typed text is recognised.
const char* rawValue(SpatialModelAPIProvider provider)
{
    switch (provider) {
    case SpatialModelAPIProvider::OpenAI:
        return "OpenAI";
    case SpatialModelAPIProvider::Gemini:
        return "Google Gemini";
    case SpatialModelAPIProvider::Claude:
        return "Anthropic Claude";
    case SpatialModelAPIProvider::Custom:
        return "Custom";
    }
    return "Custom";
}

std::optional<SpatialModelAPIProvider> spatialModelAPIProvider(const std::string& raw)
{
    for (const auto provider : allSpatialModelAPIProviders())
        if (raw == rawValue(provider))
            return provider;
    return std::nullopt;
}

const std::vector<SpatialModelAPIProvider>& allSpatialModelAPIProviders()
{
    // Built once on the first call, so the returned reference stays valid. A new provider must be
    // added here, or the lookup by raw value will not find it.
    static const std::vector<SpatialModelAPIProvider> all {SpatialModelAPIProvider::OpenAI,
        SpatialModelAPIProvider::Gemini, SpatialModelAPIProvider::Claude, SpatialModelAPIProvider::Custom};
    return all;
}

std::string builtInEndpoint(SpatialModelAPIProvider provider)
{
    switch (provider) {
    case SpatialModelAPIProvider::OpenAI:
        return "https://api.openai.com/v1/chat/completions";
    case SpatialModelAPIProvider::Gemini:
        return "https://generativelanguage.googleapis.com/v1beta/openai/chat/completions";
    case SpatialModelAPIProvider::Claude:
        return "https://api.anthropic.com/v1/chat/completions";
    case SpatialModelAPIProvider::Custom:
        return {};
    }
    return {};
}

std::optional<std::string> requestProfile(SpatialModelAPIProvider provider)
{
    switch (provider) {
    case SpatialModelAPIProvider::OpenAI:
        return "openai";
    case SpatialModelAPIProvider::Gemini:
        return "gemini";
    case SpatialModelAPIProvider::Claude:
        return "anthropic";
    case SpatialModelAPIProvider::Custom:
        return std::nullopt;
    }
    return std::nullopt;
}

std::string trimmedSpatialText(const std::string& text)
{
    // Only these six ASCII characters are cut; other Unicode spaces stay. Text made up of them
    // alone becomes empty, which isReady relies on.
    const auto space = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    size_t begin = 0, end = text.size();
    while (begin < end && space(text[begin]))
        ++begin;
    while (end > begin && space(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

SpatialInstructionModel SpatialInstructionModel::make(SpatialModelAPIProvider provider)
{
    SpatialInstructionModel model;
    model.id = randomUUIDText();
    model.provider = provider;
    return model;
}

std::string SpatialInstructionModel::endpoint() const
{
    // Trims on each call and leaves customEndpoint as typed.
    return provider == SpatialModelAPIProvider::Custom ? trimmedSpatialText(customEndpoint) : builtInEndpoint(provider);
}

bool isTokenSafeEndpoint(const std::string& url)
{
    const std::string text = lowered(url);
    if (startsWith(text, "https://"))
        return !hostOf(text.substr(8)).empty();
    if (!startsWith(text, "http://"))
        return false;
    const std::string host = hostOf(text.substr(7));
    // Compares the entire host, so a longer name that merely begins with localhost is refused.
    return host == "127.0.0.1" || host == "::1" || host == "localhost";
}

bool SpatialInstructionModel::endpointCarriesTokenSafely() const
{
    // With no token there is nothing to expose, so any endpoint passes, even an empty one.
    return token.empty() || isTokenSafeEndpoint(endpoint());
}

bool SpatialInstructionModel::isReady() const
{
    if (trimmedSpatialText(modelID).empty() || endpoint().empty())
        return false;
    // A custom endpoint may work without a token, so only the built-in providers require one.
    if (provider != SpatialModelAPIProvider::Custom && token.empty())
        return false;
    return endpointCarriesTokenSafely();
}

std::optional<std::string> spatialTokenTransportRefusal(const std::vector<SpatialInstructionModel>& models)
{
    // One refused record is enough to refuse the list; an empty list gives none.
    for (const auto& model : models)
        if (!model.endpointCarriesTokenSafely())
            return std::string(kSpatialTokenNeedsHTTPS);
    return std::nullopt;
}

} // namespace Solvarin
