#pragma once

#include "Core/Result.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace Solvarin::JsonDocument {

/// The deepest nesting of arrays and objects a reader takes from a document on disk (512). The product's
/// own documents nest about a dozen levels (a scene's module field values a few more); a file nested
/// deeper is refused while it is parsed, at the first bracket past the limit, so a file of brackets costs
/// neither memory nor time in proportion to its size.
constexpr int kMaxDepth = 512;

/// The most memory a reader spends on one parsed document (4 GiB), as the parse estimates it: each value
/// with its share of its array's spare room, each array and object, each member's key and each long string.
/// A flat text of empty objects costs about 32 bytes a byte, so files far below the scene readers' 2 GiB
/// can need more; such a document is refused while it is parsed, before the memory is taken.
constexpr uint64_t kMaxMemoryBytes = uint64_t(4) << 30;

/// How a document failed to parse.
enum class Problem { Syntax, Nul, TooDeep, OutOfMemory, TooLarge };

/// One parsed document or why not: the problem and one line without the file's name ("the document
/// nests deeper than 512 levels", "the document holds a NUL byte at byte 17", "the document is empty"
/// (a syntax problem), the parser's own words
/// for a syntax error, "out of memory parsing the document", "the document needs more than 4096 MiB of
/// memory"). A parse that runs out of memory frees what it built without allocating and reports it, never
/// aborting.
struct Parsed {
    nlohmann::json document;
    std::optional<Problem> problem;
    std::string message;
    /// The library's own exception for a syntax error, for readers that raise it.
    std::exception_ptr syntaxError;

    explicit operator bool() const { return !problem; }
};

/// `text` parsed as one JSON document (whitespace around it allowed, no comments). A NUL byte anywhere
/// is refused: the library's parser would stop there and take the text before it for the whole file.
/// `memoryBytes` bounds the parse's estimated memory. Never throws.
Parsed parse(std::string_view text, uint64_t memoryBytes = kMaxMemoryBytes);

/// `parse` over bytes read from a file.
inline Parsed parse(const std::vector<uint8_t>& bytes)
{
    return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

/// A MessagePack document (a cooked scene, a binary record) parsed under the same depth limit; all bytes
/// must form the one value. Never throws.
Parsed parseMessagePack(std::span<const uint8_t> bytes, uint64_t memoryBytes = kMaxMemoryBytes);

inline Parsed parseMessagePack(const std::vector<uint8_t>& bytes)
{
    return parseMessagePack(std::span<const uint8_t>(bytes.data(), bytes.size()));
}

/// Empties `document` from its leaves up without allocating, as the library's destructor does not (it
/// gathers the children of the widest array or object on a heap stack first): for a document freed
/// where memory may have run out. Recursion follows the nesting, so only for documents within `kMaxDepth`.
void release(nlohmann::json& document) noexcept;

/// `parse` as a `Result`: the document, or its message.
inline Result<nlohmann::json> parseResult(std::string_view text)
{
    Parsed parsed = parse(text);
    if (!parsed)
        return Result<nlohmann::json>::failure(std::move(parsed.message));
    return std::move(parsed.document);
}

/// `parse` for readers that raise: the document, else the library's exception for a syntax error and
/// `std::runtime_error` with the message for the rest.
nlohmann::json parseOrThrow(std::string_view text);

inline nlohmann::json parseOrThrow(const std::vector<uint8_t>& bytes)
{
    return parseOrThrow(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

/// `parse` for readers that take a discarded value for "not JSON": the document, or a discarded value.
inline nlohmann::json parseOrDiscarded(std::string_view text)
{
    Parsed parsed = parse(text);
    return parsed ? std::move(parsed.document) : nlohmann::json(nlohmann::json::value_t::discarded);
}

inline nlohmann::json parseOrDiscarded(const std::vector<uint8_t>& bytes)
{
    return parseOrDiscarded(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

} // namespace Solvarin::JsonDocument
