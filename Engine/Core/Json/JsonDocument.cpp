/*
 * Turns JSON text or MessagePack bytes into a document tree without letting a hostile shape
 * exhaust the stack or the heap. The library's parser sends each value, key and bracket to a
 * builder that counts depth and estimated memory before passing it on to the library's own tree
 * builder; a false return ends the parse. The builder's flags then decide which problem the result
 * carries, and the partly built tree is emptied before any message is composed. Text takes an
 * extra scan for NUL bytes first, and the raising entry point maps the same result onto
 * exceptions.
 */
#include "Core/Json/JsonDocument.h"

#include "Core/Json/JsonErrorText.h"

#include <cstring>
#include <iterator>
#include <new>
#include <stdexcept>

namespace Solvarin::JsonDocument {

namespace {

using json = nlohmann::json;

// What the estimate of `kMaxMemoryBytes` charges: a value with its share of its array's spare room (an
// array doubles as it grows), an array's or object's own allocation, an object member's node and key, and
// the heap text of a string too long to sit inside its string object.
constexpr uint64_t kValueCost = 2 * sizeof(nlohmann::json);
constexpr uint64_t kContainerCost = 64;
constexpr uint64_t kMemberCost = 96;
constexpr size_t kInlineText = 15;

// Text of up to 15 characters adds nothing, being held inside the string object; 16 characters add
// 33.
uint64_t textCost(size_t length)
{
    return length > kInlineText ? length + 17 : 0;
}

// The library's tree builder with a depth count and a memory estimate: past either limit it stops the parse
// at once.
class DepthLimitedBuilder {
public:
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    // The `false` turns off the library builder's own throwing on parse errors, so a syntax error
    // comes back as a false return and the flags can still be read.
    DepthLimitedBuilder(json& root, uint64_t memoryBytes) : m_builder(root, false), m_budget(memoryBytes) {}

    // In every handler the charge comes first, so a value over the budget is refused before the
    // tree grows by it.
    bool null() { return charge(kValueCost) && m_builder.null(); }
    bool boolean(bool value) { return charge(kValueCost) && m_builder.boolean(value); }
    bool number_integer(number_integer_t value) { return charge(kValueCost) && m_builder.number_integer(value); }
    bool number_unsigned(number_unsigned_t value) { return charge(kValueCost) && m_builder.number_unsigned(value); }
    bool number_float(number_float_t value, const string_t& text)
    {
        return charge(kValueCost) && m_builder.number_float(value, text);
    }
    bool string(string_t& value) { return charge(kValueCost + textCost(value.size())) && m_builder.string(value); }
    bool binary(binary_t& value) { return charge(kValueCost + value.size()) && m_builder.binary(value); }
    // A repeated key is charged again, although its later value replaces the earlier one in the
    // tree.
    bool key(string_t& value) { return charge(kMemberCost + textCost(value.size())) && m_builder.key(value); }
    bool start_object(std::size_t length)
    {
        return enter() && charge(kValueCost + kContainerCost) && m_builder.start_object(length);
    }
    bool start_array(std::size_t length)
    {
        return enter() && charge(kValueCost + kContainerCost) && m_builder.start_array(length);
    }
    bool end_object()
    {
        // Depth counts only the open brackets, so siblings do not add up: `[[],[]]` never goes
        // past 2.
        --m_depth;
        return m_builder.end_object();
    }
    bool end_array()
    {
        --m_depth;
        return m_builder.end_array();
    }
    template<class Exception> bool parse_error(std::size_t, const std::string&, const Exception& error)
    {
        m_syntax = jsonErrorText(error.what());
        // The template parameter is the concrete exception type, so the copy kept here can be
        // rethrown later and caught as that type.
        m_error = std::make_exception_ptr(error);
        return m_builder.parse_error(0, std::string(), error);
    }

    bool tooDeep() const { return m_tooDeep; }
    bool tooLarge() const { return m_tooLarge; }
    const std::string& syntax() const { return m_syntax; }
    std::exception_ptr error() const { return m_error; }

private:
    bool enter()
    {
        // The 512th open bracket passes and the 513th stops the parse.
        if (++m_depth <= kMaxDepth)
            return true;
        m_tooDeep = true;
        return false;
    }

    bool charge(uint64_t cost)
    {
        // The total only grows, and reaching the budget exactly is still allowed. With 16-byte
        // values, `[1]` costs 32 + 64 for the array and 32 for the number, 128 in all.
        m_cost += cost;
        if (m_cost <= m_budget)
            return true;
        m_tooLarge = true;
        return false;
    }

    nlohmann::detail::json_sax_dom_parser<json> m_builder;
    uint64_t m_budget;
    uint64_t m_cost = 0;
    int m_depth = 0;
    bool m_tooDeep = false;
    bool m_tooLarge = false;
    std::string m_syntax;
    std::exception_ptr m_error;
};

Parsed failed(Problem problem, std::string message)
{
    Parsed parsed;
    parsed.document = json(json::value_t::discarded);
    parsed.problem = problem;
    parsed.message = std::move(message);
    return parsed;
}

template<typename Input> Parsed parseAs(Input&& input, json::input_format_t format, uint64_t memoryBytes)
{
    // What a failed parse built is freed here, before anything else is allocated.
    json built;
    try {
        bool tooDeep = false;
        bool tooLarge = false;
        std::string syntax;
        std::exception_ptr syntaxError;
        {
            // The inner scope ends the builder, which refers into `built`, before `built` is
            // emptied; what is needed from it is copied out first.
            DepthLimitedBuilder builder(built, memoryBytes);
            if (json::sax_parse(std::forward<Input>(input), &builder, format, true, false)) {
                Parsed parsed;
                parsed.document = std::move(built);
                return parsed;
            }
            tooDeep = builder.tooDeep();
            tooLarge = builder.tooLarge();
            syntax = builder.syntax();
            syntaxError = builder.error();
        }
        release(built);
        // A stop at a limit reports no syntax error, so the flags must be asked before `syntax`,
        // which is empty then.
        if (tooDeep)
            return failed(Problem::TooDeep, "the document nests deeper than " + std::to_string(kMaxDepth) + " levels");
        if (tooLarge)
            return failed(Problem::TooLarge,
                "the document needs more than " + std::to_string(memoryBytes >> 20) + " MiB of memory");
        Parsed refused = failed(Problem::Syntax, syntax.empty() ? std::string("the document is not JSON") : syntax);
        refused.syntaxError = syntaxError;
        return refused;
    } catch (const std::bad_alloc&) {
        release(built);
        return failed(Problem::OutOfMemory, "out of memory parsing the document");
    } catch (const json::exception& error) {
        // An object or array size the library cannot hold.
        release(built);
        return failed(Problem::Syntax, jsonErrorText(error.what()));
    }
}

} // namespace

// Children are emptied before they are removed, so the library's destructor meets only empty
// containers and has nothing to gather. For `[[1,2],3]` the 3 goes first, then 2 and 1, then the
// inner array.
void release(json& document) noexcept
{
    if (document.is_array()) {
        auto& items = document.get_ref<json::array_t&>();
        while (!items.empty()) {
            release(items.back());
            items.pop_back();
        }
    } else if (document.is_object()) {
        auto& members = document.get_ref<json::object_t&>();
        while (!members.empty()) {
            const auto last = std::prev(members.end());
            release(last->second);
            members.erase(last);
        }
    }
}

Parsed parse(std::string_view text, uint64_t memoryBytes)
{
    // An empty view may carry a null pointer, which memchr must never see. The library's own syntax error
    // stays for readers that raise it.
    if (text.empty()) {
        Parsed refused = parseAs(text, json::input_format_t::json, memoryBytes);
        refused.message = "the document is empty";
        return refused;
    }
    // The reported position counts from zero, so a NUL at the very start is at byte 0.
    if (const void* nul = std::memchr(text.data(), 0, text.size()))
        return failed(Problem::Nul,
            "the document holds a NUL byte at byte "
                + std::to_string(static_cast<const char*>(nul) - text.data()));
    return parseAs(text, json::input_format_t::json, memoryBytes);
}

nlohmann::json parseOrThrow(std::string_view text)
{
    Parsed parsed = parse(text);
    if (parsed)
        return std::move(parsed.document);
    // The stored exception goes first so that callers catch the library's type; a syntax problem
    // without one falls through to the `std::runtime_error` below.
    if (parsed.syntaxError)
        std::rethrow_exception(parsed.syntaxError);
    if (parsed.problem == Problem::OutOfMemory)
        throw std::bad_alloc();
    throw std::runtime_error(parsed.message);
}

Parsed parseMessagePack(std::span<const uint8_t> bytes, uint64_t memoryBytes)
{
    // No NUL scan here, since zero bytes are ordinary data in MessagePack.
    return parseAs(bytes, json::input_format_t::msgpack, memoryBytes);
}

} // namespace Solvarin::JsonDocument
