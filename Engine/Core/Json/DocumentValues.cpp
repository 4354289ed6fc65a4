/*
 * Finds values that cannot be written as proper JSON text and names where they sit, then
 * serialises documents that pass. Both searches share one routine and differ in the tests they
 * hand it for values and keys. A quick recursive scan answers for clean documents, and a slower
 * search with its own stack runs when the scan finds something or meets deep nesting. An empty
 * optional means nothing was found, while an empty path stands for the document itself.
 */
#include "Core/Json/DocumentValues.h"

#include "Core/Json/JsonErrorText.h"
#include "Core/Utf8.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace Solvarin::DocumentValues {

namespace {

// A key for a message: printable ASCII as is, any other byte as \xNN.
std::string printable(const std::string& key)
{
    std::string out;
    // The unsigned type matters: a byte such as 0xC3 held in a signed char would be widened to a
    // negative int and print as more than two digits.
    for (const unsigned char c : key) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            // Room for the backslash, the x, two digits and the closing null.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    return out;
}

enum class Scan { Clean, Found, TooDeep };

// Whether anything is bad, without allocating; nesting deeper than `depth` is left to the full search.
template<typename Bad, typename BadKey>
Scan scanFor(const nlohmann::json& value, const Bad& bad, const BadKey& badKey, int depth)
{
    if (bad(value))
        return Scan::Found;
    if (!value.is_structured())
        return Scan::Clean;
    // Scalars have returned by now, so the limit stops just arrays and objects, which bounds the
    // recursion on hostile or odd nesting.
    if (depth == 0)
        return Scan::TooDeep;
    const bool object = value.is_object();
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (object && badKey(it.key()))
            return Scan::Found;
        // TooDeep ends the scan like Found does, although the rest may be clean; the caller's full
        // search then decides.
        if (const Scan inner = scanFor(*it, bad, badKey, depth - 1); inner != Scan::Clean)
            return inner;
    }
    return Scan::Clean;
}

// The path of the first value (or object key) that `bad` (or `badKey`) picks out.
template<typename Bad, typename BadKey>
std::optional<std::string> findFirst(const nlohmann::json& document, Bad bad, BadKey badKey)
{
    // Most documents are clean: say so without building the search's steps.
    constexpr int kScanDepth = 64;
    if (scanFor(document, bad, badKey, kScanDepth) == Scan::Clean)
        return std::nullopt;
    // Paths are spelt out only for the value found, so large arrays of numbers cost no text.
    struct Step {
        const nlohmann::json* value;
        // An index, not a pointer, because steps reallocates as it grows.
        size_t parent; // index into `steps`, or kRoot
        const std::string* key; // null for an array element
        size_t index;
    };
    constexpr size_t kRoot = static_cast<size_t>(-1);
    std::vector<Step> steps;
    std::vector<size_t> pending;
    // Follows the parents up to the root and spells the chain in reverse. For a bad x in the first
    // element of items, the chain is x, 0, items, root, and the path reads items[0].x.
    auto pathOf = [&steps](size_t at) {
        std::vector<const Step*> chain;
        for (; at != kRoot; at = steps[at].parent)
            chain.push_back(&steps[at]);
        std::string path;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const Step& step = **it;
            if (step.parent == kRoot)
                continue;
            if (step.key)
                path += (path.empty() ? "" : ".") + printable(*step.key);
            else
                path += "[" + std::to_string(step.index) + "]";
        }
        return path;
    };
    if (bad(document))
        return std::string();
    steps.push_back({&document, kRoot, nullptr, 0});
    pending.push_back(0);
    // An explicit stack keeps deep nesting off the call stack. All direct children of a container
    // are tested before any is entered, and the container pushed last is entered first: with bad
    // numbers in both arrays a and b of the root object, b[0] is reported.
    while (!pending.empty()) {
        const size_t at = pending.back();
        pending.pop_back();
        // This refers into the document, not into steps, so it stays valid while steps grows
        // below.
        const nlohmann::json& value = *steps[at].value;
        if (value.is_object()) {
            for (auto it = value.begin(); it != value.end(); ++it) {
                const nlohmann::json& member = it.value();
                if (badKey(it.key()) || bad(member)) {
                    steps.push_back({&member, at, &it.key(), 0});
                    return pathOf(steps.size() - 1);
                }
                if (member.is_structured()) {
                    steps.push_back({&member, at, &it.key(), 0});
                    pending.push_back(steps.size() - 1);
                }
            }
        } else if (value.is_array()) {
            for (size_t i = 0; i < value.size(); ++i) {
                const nlohmann::json& element = value[i];
                if (bad(element)) {
                    steps.push_back({&element, at, nullptr, i});
                    return pathOf(steps.size() - 1);
                }
                if (element.is_structured()) {
                    steps.push_back({&element, at, nullptr, i});
                    pending.push_back(steps.size() - 1);
                }
            }
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> findNonUtf8String(const nlohmann::json& document)
{
    return findFirst(
        document,
        [](const nlohmann::json& value) {
            return value.is_string() && !isWellFormedUtf8(value.get_ref<const std::string&>());
        },
        [](const std::string& key) { return !isWellFormedUtf8(key); });
}

std::optional<std::string> findNonFiniteNumber(const nlohmann::json& document)
{
    return findFirst(
        document,
        [](const nlohmann::json& value) {
            // Integers cannot be infinite or NaN, so just floating-point values are tested.
            return value.is_number_float() && !std::isfinite(value.get<double>());
        },
        [](const std::string&) { return false; });
}

Result<std::string> dumpDocument(const nlohmann::json& document, int indent)
{
    // The library writes NaN and infinity as null without an error, which would silently lose the
    // value, so they are refused first.
    if (const auto where = findNonFiniteNumber(document))
        return Result<std::string>::failure(
            "the number at \"" + (where->empty() ? std::string("(document)") : *where) + "\" is not finite");
    try {
        // By default dump throws on a string that is not valid UTF-8; the handler turns that into
        // a failed result.
        return document.dump(indent);
    } catch (const nlohmann::json::exception& e) {
        return Result<std::string>::failure(jsonErrorText(e.what()));
    }
}

} // namespace Solvarin::DocumentValues
