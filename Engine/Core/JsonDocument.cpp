/*
 * Turns JSON text or MessagePack bytes into an nlohmann tree and hands back a refusal as a problem
 * kind with a message. Both formats go through parseAs, which drives the library's event parser
 * with a builder that counts open containers and remembers the first reason to stop. Plain text is
 * scanned for NUL bytes before that. parseOrThrow runs the same text path and turns a stored
 * refusal back into an exception.
 */
#include "Core/JsonDocument.h"

#include "Core/JsonErrorText.h"

#include <cstring>
#include <new>
#include <stdexcept>

namespace Solvarin::JsonDocument {

namespace {

using json = nlohmann::json;

// The library's tree builder with a depth count: past the limit it stops the parse at once.
class DepthLimitedBuilder {
public:
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    // The tree is built directly in `root`, which must outlive the builder. The `false` keeps the
    // library's builder from throwing on a syntax error, so parse_error can return false instead.
    explicit DepthLimitedBuilder(json& root) : m_builder(root, false) {}

    bool null() { return m_builder.null(); }
    bool boolean(bool value) { return m_builder.boolean(value); }
    bool number_integer(number_integer_t value) { return m_builder.number_integer(value); }
    bool number_unsigned(number_unsigned_t value) { return m_builder.number_unsigned(value); }
    bool number_float(number_float_t value, const string_t& text) { return m_builder.number_float(value, text); }
    bool string(string_t& value) { return m_builder.string(value); }
    bool binary(binary_t& value) { return m_builder.binary(value); }
    bool key(string_t& value) { return m_builder.key(value); }
    // enter() comes first, so a container past the limit never reaches the tree.
    bool start_object(std::size_t length) { return enter() && m_builder.start_object(length); }
    bool start_array(std::size_t length) { return enter() && m_builder.start_array(length); }
    bool end_object()
    {
        --m_depth;
        return m_builder.end_object();
    }
    bool end_array()
    {
        --m_depth;
        return m_builder.end_array();
    }
    // Keeps the message and a copy of the exception with its concrete type, which parseOrThrow
    // later rethrows. The returned false ends the parse.
    template<class Exception> bool parse_error(std::size_t, const std::string&, const Exception& error)
    {
        m_syntax = jsonErrorText(error.what());
        m_error = std::make_exception_ptr(error);
        return m_builder.parse_error(0, std::string(), error);
    }

    bool tooDeep() const { return m_tooDeep; }
    const std::string& syntax() const { return m_syntax; }
    std::exception_ptr error() const { return m_error; }

private:
    bool enter()
    {
        // The outermost container counts as level 1, so exactly kMaxDepth nested containers pass
        // and the next one stops the parse.
        if (++m_depth <= kMaxDepth)
            return true;
        m_tooDeep = true;
        return false;
    }

    nlohmann::detail::json_sax_dom_parser<json> m_builder;
    int m_depth = 0;
    bool m_tooDeep = false;
    std::string m_syntax;
    std::exception_ptr m_error;
};

Parsed failed(Problem problem, std::string message)
{
    Parsed parsed;
    // A discarded value, unlike the default null, cannot be mistaken for a document that is just
    // `null`.
    parsed.document = json(json::value_t::discarded);
    parsed.problem = problem;
    parsed.message = std::move(message);
    return parsed;
}

template<typename Input> Parsed parseAs(Input&& input, json::input_format_t format)
{
    try {
        Parsed parsed;
        DepthLimitedBuilder builder(parsed.document);
        // `true` refuses input left over after the first value, and `false` refuses comments.
        if (json::sax_parse(std::forward<Input>(input), &builder, format, true, false))
            return parsed;
        // A depth stop comes from a handler returning false, without a parse_error call, so it has
        // to be told apart here before the syntax text is used.
        if (builder.tooDeep())
            return failed(Problem::TooDeep, "the document nests deeper than " + std::to_string(kMaxDepth) + " levels");
        Parsed refused
            = failed(Problem::Syntax, builder.syntax().empty() ? std::string("the document is not JSON") : builder.syntax());
        refused.syntaxError = builder.error();
        return refused;
    } catch (const std::bad_alloc&) {
        return failed(Problem::OutOfMemory, "out of memory parsing the document");
    } catch (const json::exception& error) {
        // An object or array size the library cannot hold.
        return failed(Problem::Syntax, jsonErrorText(error.what()));
    }
}

} // namespace

// The reported offset counts from zero: a NUL right after an opening `{` is at byte 1.
Parsed parse(std::string_view text)
{
    if (const void* nul = std::memchr(text.data(), 0, text.size()))
        return failed(Problem::Nul,
            "the document holds a NUL byte at byte "
                + std::to_string(static_cast<const char*>(nul) - text.data()));
    return parseAs(text, json::input_format_t::json);
}

nlohmann::json parseOrThrow(std::string_view text)
{
    Parsed parsed = parse(text);
    if (parsed)
        return std::move(parsed.document);
    // Only refusals that went through parse_error carry an exception; NUL, depth and size refusals
    // end in the runtime_error below.
    if (parsed.syntaxError)
        std::rethrow_exception(parsed.syntaxError);
    if (parsed.problem == Problem::OutOfMemory)
        throw std::bad_alloc();
    throw std::runtime_error(parsed.message);
}

Parsed parseMessagePack(const std::vector<uint8_t>& bytes)
{
    // No NUL scan here, since zero bytes are ordinary data in MessagePack.
    return parseAs(bytes, json::input_format_t::msgpack);
}

} // namespace Solvarin::JsonDocument
