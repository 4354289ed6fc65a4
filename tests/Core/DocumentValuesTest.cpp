/*
 * Pins down how JSON values become typed fields, and which documents may be written back. The
 * reader families differ in strictness: exact ones refuse fractions, cutting ones drop them, and
 * converting ones also take booleans as integers. Most tests run one table of values through
 * several readers, so a row shows where they disagree. The last tests search a document for bad
 * strings or numbers, report the path to the first, and check that dumpDocument refuses such
 * documents.
 */
#include "Core/Json/DocumentValues.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

using namespace Solvarin;
using nlohmann::json;

namespace {

/// A document value and what it reads as in a signed and an unsigned 32-bit key.
struct IntegerCase {
    json value;
    // Empty where the reader must give no value, in this field and the next.
    std::optional<int32_t> asInt32;
    std::optional<uint32_t> asUint32;
};

} // namespace

// The stored kind decides, not the numeric value: 2.0 is held as a float and is refused although
// it is whole.
TEST(DocumentValues, IntegersComeOnlyFromIntegerValuesInRange)
{
    const IntegerCase cases[] = {
        {7, 7, 7u},
        {-1, -1, std::nullopt},
        {1.9, std::nullopt, std::nullopt},
        {2.0, std::nullopt, std::nullopt},
        {1e30, std::nullopt, std::nullopt},
        {-1e30, std::nullopt, std::nullopt},
        {4294967295ull, std::nullopt, 4294967295u},
        {4294967296ull, std::nullopt, std::nullopt},
        {std::numeric_limits<int64_t>::min(), std::nullopt, std::nullopt},
        {true, std::nullopt, std::nullopt},
        {"3", std::nullopt, std::nullopt},
        {nullptr, std::nullopt, std::nullopt},
    };
    for (const IntegerCase& c : cases) {
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(DocumentValues::exactInteger<int32_t>(c.value), c.asInt32);
        EXPECT_EQ(DocumentValues::exactInteger<uint32_t>(c.value), c.asUint32);
    }
    // Both bounds are inclusive: 32 fits an int32_t but not the range 0 to 31, while 31 is
    // accepted.
    EXPECT_EQ(DocumentValues::exactInteger<int32_t>(json(32), 0, 31), std::nullopt);
    EXPECT_EQ(DocumentValues::exactInteger<int32_t>(json(31), 0, 31), 31);
    // With no bounds given, the type's own range applies, so 300 is refused for uint8_t rather
    // than wrapped to 44.
    EXPECT_EQ(DocumentValues::exactInteger<uint8_t>(json(300)), std::nullopt);
}

// The order matters at the edges. -0.5 is cut to 0 first and so fits an unsigned field, and
// 2147483647.9 becomes the largest int32_t; testing the range before cutting would refuse both.
TEST(DocumentValues, CutIntegersDropTheFractionAndThenHoldTheRange)
{
    const double inf = std::numeric_limits<double>::infinity();
    const IntegerCase cases[] = {
        {7, 7, 7u},
        {2.5, 2, 2u},
        {3.0, 3, 3u},
        {-2.7, -2, std::nullopt},
        {-0.0, 0, 0u},
        {-0.5, 0, 0u},
        {-1.0, -1, std::nullopt},
        {2147483647.9, 2147483647, 2147483647u},
        {2147483648.0, std::nullopt, 2147483648u},
        {-2147483648.9, -2147483648, std::nullopt},
        {-2147483649.0, std::nullopt, std::nullopt},
        {4294967295.5, std::nullopt, 4294967295u},
        {4294967296.0, std::nullopt, std::nullopt},
        {1e300, std::nullopt, std::nullopt},
        {inf, std::nullopt, std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt, std::nullopt},
        {true, std::nullopt, std::nullopt},
    };
    for (const IntegerCase& c : cases) {
        // The library writes infinity and NaN as null, so those two rows share a trace label.
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(DocumentValues::cutInteger<int32_t>(c.value), c.asInt32);
        EXPECT_EQ(DocumentValues::cutInteger<uint32_t>(c.value), c.asUint32);
    }
    // 31.9 is above the bound until it is cut to 31, which fits; 32.0 stays 32 and is refused.
    EXPECT_EQ(DocumentValues::cutInteger<int32_t>(json(31.9), 0, 31), 31);
    EXPECT_EQ(DocumentValues::cutInteger<int32_t>(json(32.0), 0, 31), std::nullopt);
    // The readers that refuse fractions still do; the converting one cuts.
    EXPECT_EQ(DocumentValues::readMember(json {{"v", 2.5}}, "v", 7), 7);
    EXPECT_EQ(DocumentValues::readConverted(json {{"v", 2.5}}, "v", 7), 2);
    // Cutting cannot bring 1e300 into an int, so the current value 7 stays.
    EXPECT_EQ(DocumentValues::readConverted(json {{"v", 1e300}}, "v", 7), 7);
    // An enum field cuts or refuses through its underlying type.
    enum class Kind : uint8_t { A, B, C };
    EXPECT_EQ(DocumentValues::readMember(json {{"v", 2.5}}, "v", Kind::A), Kind::A);
    // 2.5 is cut to 2, the underlying value of C. In the next check 256 is one past what uint8_t
    // holds, and the current A is expected.
    EXPECT_EQ(DocumentValues::readConverted(json {{"v", 2.5}}, "v", Kind::A), Kind::C);
    EXPECT_EQ(DocumentValues::readConverted(json {{"v", 256.0}}, "v", Kind::A), Kind::A);
    // Fractions are refused by exception unless the caller asks for Fractions::Cut.
    EXPECT_THROW(DocumentValues::requireInteger<uint32_t>(json(2.5), "An index"), std::runtime_error);
    EXPECT_EQ(
        DocumentValues::requireInteger<uint32_t>(json(2.5), "An index", DocumentValues::Fractions::Cut), 2u);
}

TEST(DocumentValues, ConvertedIntegersReadBooleansAsZeroOrOne)
{
    // A scene's integer key (current 7) beside a strict reader's: booleans read as 0 or 1, fractions are cut,
    // a number the field cannot hold keeps the current value and a string raises the library's type error.
    enum class Kind : uint8_t { A, B, C };
    struct Case {
        json value;
        std::optional<int32_t> converted; // nullopt: keeps the current value
        std::optional<uint32_t> convertedUnsigned;
        int32_t strict; // what `readMember` without cutting reads
    };
    const Case cases[] = {
        {true, 1, 1u, 7},
        {false, 0, 0u, 7},
        {2.7, 2, 2u, 7},
        {-1.5, -1, std::nullopt, 7},
        {1e300, std::nullopt, std::nullopt, 7},
        {4, 4, 4u, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.dump());
        const json record = {{"v", c.value}};
        EXPECT_EQ(DocumentValues::convertedInteger<int32_t>(c.value), c.converted);
        EXPECT_EQ(DocumentValues::convertedInteger<uint32_t>(c.value), c.convertedUnsigned);
        // The type of the current value passed last selects the field type: 7 reads an int, 7u an
        // unsigned and Kind::A the enum.
        EXPECT_EQ(DocumentValues::readConverted(record, "v", 7), c.converted.value_or(7));
        EXPECT_EQ(DocumentValues::readConverted(record, "v", 7u), c.convertedUnsigned.value_or(7u));
        // The unsigned column serves for the enum because its underlying type is unsigned. 2.7
        // gives C, 4 gives Kind(4) although no enumerator has that value, and -1.5 has no unsigned
        // result and leaves A.
        EXPECT_EQ(DocumentValues::readConverted(record, "v", Kind::A),
            c.convertedUnsigned && *c.convertedUnsigned < 256 ? Kind(*c.convertedUnsigned) : Kind::A);
        EXPECT_EQ(DocumentValues::readMember(record, "v", 7), c.strict);
        // Here a number out of range gives an empty optional instead of an exception; the checks
        // after the loop show that a string or null throws.
        EXPECT_EQ(DocumentValues::requireConverted<int32_t>(c.value), c.converted);
    }
    EXPECT_THROW(DocumentValues::readConverted(json {{"v", "3"}}, "v", 7), json::type_error);
    EXPECT_THROW(DocumentValues::requireConverted<int32_t>(json("3")), json::type_error);
    EXPECT_THROW(DocumentValues::requireConverted<int32_t>(json()), json::type_error);
    // A boolean holds the field's range like any number; the element reader still takes none.
    EXPECT_EQ(DocumentValues::convertedInteger<int32_t>(json(true), 2, 5), std::nullopt);
    // false counts as 0, which lies within -1 to 0, whereas true counts as 1 and misses the range
    // 2 to 5 above.
    EXPECT_EQ(DocumentValues::convertedInteger<int32_t>(json(false), -1, 0), 0);
    EXPECT_THROW(DocumentValues::requireInteger<uint32_t>(json(true), "An index", DocumentValues::Fractions::Cut),
        std::runtime_error);
}

// The problem text has two forms. A value of the wrong kind is told "must be an integer", while an
// integer outside the bounds is told the bounds as well. For example, 1e300 gets the first form
// when whole floats are refused and the second when they are accepted.
TEST(DocumentValues, IntegerFieldsNameTheirRefusalAndNeverConvertFirst)
{
    using DocumentValues::IntegerFault;
    using DocumentValues::WholeFloats;
    struct Case {
        json value;
        WholeFloats wholeFloats;
        std::optional<int64_t> read; // as int64, whole range
        std::string problem;
    };
    // 9223372036854774784 is the largest double below 2^63. The int64_t maximum itself rounds up
    // to 2^63 as a double, so a plain "not above the maximum" test in doubles would let 2^63
    // through and the conversion would overflow.
    const Case cases[] = {
        {7, WholeFloats::Refused, 7, ""},
        {1e300, WholeFloats::Refused, std::nullopt, "n must be an integer, not 1e+300"},
        {2.5, WholeFloats::Refused, std::nullopt, "n must be an integer, not 2.5"},
        {2.0, WholeFloats::Refused, std::nullopt, "n must be an integer, not 2.0"},
        {"7", WholeFloats::Refused, std::nullopt, "n must be an integer, not a string"},
        {true, WholeFloats::Refused, std::nullopt, "n must be an integer, not a boolean"},
        {nullptr, WholeFloats::Refused, std::nullopt, "n must be an integer, not null"},
        {json::array({1}), WholeFloats::Refused, std::nullopt, "n must be an integer, not an array"},
        {9223372036854775808ull, WholeFloats::Refused, std::nullopt,
            "n must be an integer from -9223372036854775808 to 9223372036854775807, not 9223372036854775808"},
        // Whole floats, where a reader takes them: the boundary is 2^63, which no int64 holds.
        {2.0, WholeFloats::Accepted, 2, ""},
        {-9223372036854775808.0, WholeFloats::Accepted, std::numeric_limits<int64_t>::min(), ""},
        {9223372036854774784.0, WholeFloats::Accepted, 9223372036854774784, ""},
        {9223372036854775808.0, WholeFloats::Accepted, std::nullopt,
            "n must be an integer from -9223372036854775808 to 9223372036854775807, not "
            "9.223372036854776e+18"},
        {1e300, WholeFloats::Accepted, std::nullopt,
            "n must be an integer from -9223372036854775808 to 9223372036854775807, not 1e+300"},
        {2.5, WholeFloats::Accepted, std::nullopt, "n must be an integer, not 2.5"},
        {std::numeric_limits<double>::infinity(), WholeFloats::Accepted, std::nullopt,
            "n must be an integer, not a number that is not finite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.dump());
        const auto field = DocumentValues::integerValue<int64_t>(c.value, "n",
            std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), c.wholeFloats);
        // The value is looked at only when ok() holds; a refused field is compared as empty.
        EXPECT_EQ(field.ok() ? std::optional<int64_t>(field.value) : std::nullopt, c.read);
        EXPECT_EQ(field.problem, c.problem);
    }
    // A field's own range: the values just past each end, and those of a narrower type.
    const json object
        = {{"low", 0}, {"high", 16385}, {"edge", 16384}, {"big", 4294967296ull}, {"whole", 300.0}};
    EXPECT_EQ(DocumentValues::integerField<int32_t>(object, "low", 1, 16384).problem,
        "low must be an integer from 1 to 16384, not 0");
    // 16385 is one past the upper bound and 16384, checked next, is the bound itself.
    EXPECT_EQ(
        DocumentValues::integerField<int32_t>(object, "high", 1, 16384).fault, IntegerFault::OutOfRange);
    EXPECT_EQ(DocumentValues::integerField<int32_t>(object, "edge", 1, 16384).value, 16384);
    // 4294967296 is 2^32; narrowing it before the range check would turn it into 0 and hide the
    // fault.
    EXPECT_EQ(DocumentValues::integerField<uint32_t>(object, "big").fault, IntegerFault::OutOfRange);
    // 300.0 passes as a whole float but exceeds 255, so the fault is the range, not the kind.
    EXPECT_EQ(DocumentValues::integerField<uint8_t>(
                  object, "whole", uint8_t(0), uint8_t(255), std::nullopt, WholeFloats::Accepted)
                  .fault,
        IntegerFault::OutOfRange);
    EXPECT_EQ(DocumentValues::integerField<uint8_t>(json {{"whole", 255.0}}, "whole", uint8_t(0),
                  uint8_t(255), std::nullopt, WholeFloats::Accepted)
                  .value,
        255);
    // Absent: the fallback, or the Missing fault; a document that is no object has no members.
    EXPECT_EQ(DocumentValues::integerField<int32_t>(object, "none", int32_t(4)).value, 4);
    EXPECT_EQ(DocumentValues::integerField<int32_t>(object, "none").problem, "none is missing");
    // An array gives the Missing fault here, while readMember throws a type error for an array.
    EXPECT_EQ(DocumentValues::integerField<int32_t>(json::array({1}), "low").fault, IntegerFault::Missing);
}

// Integer and enum fields keep their current value for fractions, booleans and numbers out of
// range. Float fields take booleans and integers, and keep their value only when the number would
// not be finite as a float.
TEST(DocumentValues, MembersKeepTheFieldForNumbersTheFieldCannotHold)
{
    enum class Kind : uint8_t { A, B };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        json value;
        // Each current value differs from what the rows could store by accident, so a kept field
        // can be told from a converted one.
        float asFloat; // current 5
        int32_t asInt; // current 7
        uint32_t asUint; // current 9
        Kind asKind; // current B
    };
    // Kind(3) has no named enumerator but fits the underlying type, which is what the reader
    // checks. 1e30 fits a float while 1e39 is past the float maximum of about 3.4e38.
    const Case cases[] = {
        {3, 3.0f, 3, 3u, Kind(3)},
        {0, 0.0f, 0, 0u, Kind::A},
        {1.9, 1.9f, 7, 9u, Kind::B},
        {-2.9, -2.9f, 7, 9u, Kind::B},
        {1e30, 1e30f, 7, 9u, Kind::B},
        {1e39, 5.0f, 7, 9u, Kind::B},
        {-1e39, 5.0f, 7, 9u, Kind::B},
        {nan, 5.0f, 7, 9u, Kind::B},
        {-1, -1.0f, -1, 9u, Kind::B},
        {4294967296ull, 4294967296.0f, 7, 9u, Kind::B},
        {true, 1.0f, 7, 9u, Kind::B},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.dump());
        const json object = {{"v", c.value}};
        EXPECT_EQ(DocumentValues::readMember(object, "v", 5.0f), c.asFloat);
        EXPECT_EQ(DocumentValues::readMember(object, "v", int32_t(7)), c.asInt);
        EXPECT_EQ(DocumentValues::readMember(object, "v", uint32_t(9)), c.asUint);
        EXPECT_EQ(DocumentValues::readMember(object, "v", Kind::B), c.asKind);
    }
    EXPECT_EQ(DocumentValues::readMember(json {{"v", 1e300}}, "v", 2.0), 1e300); // a double field holds it
    EXPECT_EQ(DocumentValues::readMember(json {{"v", true}}, "v", 2.0), 1.0);
    // Infinity is refused for a double field too, although the type could represent it.
    EXPECT_EQ(
        DocumentValues::readMember(json {{"v", std::numeric_limits<double>::infinity()}}, "v", 2.0), 2.0);
    EXPECT_EQ(DocumentValues::readMember(json::object(), "v", 7), 7);
    // A boolean field reads a boolean directly, unlike the integer fields in the table.
    EXPECT_EQ(DocumentValues::readMember(json {{"v", true}}, "v", false), true);
    // Strings stay the reader's type error, as `value` has it.
    EXPECT_THROW(DocumentValues::readMember(json {{"v", "3"}}, "v", 7), json::type_error);
    EXPECT_THROW(DocumentValues::readMember(json {{"v", "3"}}, "v", 5.0f), json::type_error);
    EXPECT_THROW(DocumentValues::readMember(json::array(), "v", 7), json::type_error);
}

// A finite double may still overflow a float, so the check has to hold after narrowing. The
// largest float, widened to double, must come back unchanged, while 1e39 is refused.
TEST(DocumentValues, FloatsMustBeFiniteAsFloats)
{
    constexpr float maxFloat = std::numeric_limits<float>::max();
    const std::pair<json, std::optional<float>> cases[]
        = {{1.5, 1.5f}, {-2, -2.0f}, {true, 1.0f}, {double(maxFloat), maxFloat}, {1e39, std::nullopt},
            {-1e39, std::nullopt}, {std::numeric_limits<double>::infinity(), std::nullopt},
            {std::numeric_limits<double>::quiet_NaN(), std::nullopt}};
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value.dump());
        EXPECT_EQ(DocumentValues::finiteFloat(value), expected);
    }
    // readFloat turns the refusal into the current value; finiteFloat itself throws for a string,
    // as the next check shows.
    EXPECT_EQ(DocumentValues::readFloat(json(1e39), 3.0f), 3.0f);
    EXPECT_THROW(DocumentValues::finiteFloat(json("1")), json::type_error);
}

// Object keys are checked as well as values. A bad byte in a key is escaped in the reported path,
// so "k" followed by byte FF is shown as k\xFF in plain characters.
TEST(DocumentValues, NonUtf8StringsAreFoundWithTheirPath)
{
    // In the first row "a" is an array whose element 2 is an object, and its member "b" ends after
    // two bytes of a three-byte sequence, hence a[2].b. The accepted row has sequences of two,
    // four and three bytes.
    const std::pair<json, std::optional<std::string>> cases[] = {
        {json {{"a", {1, "ok", {{"b", "\xE2\x82"}}}}}, "a[2].b"},
        {json {{"k\xFF", 1}}, "k\\xFF"},
        {json::array({"\xF4\x90\x80\x80"}), "[0]"}, // past U+10FFFF
        {json {{"x", "\xE0\x80\xAF"}}, "x"}, // overlong
        {json {{"x", "\xED\xA0\x80"}}, "x"}, // surrogate
        {json {{"x", "caf\xC3\xA9 \xF0\x9F\x8E\xAE \xEF\xBF\xBF"}}, std::nullopt},
        {json(1.5), std::nullopt},
    };
    for (const auto& [document, expected] : cases) {
        // The trace uses the expected path because dumping these documents would throw on the
        // invalid strings.
        SCOPED_TRACE(expected.value_or("(none)"));
        EXPECT_EQ(DocumentValues::findNonUtf8String(document), expected);
    }
}

// The library's own dump writes infinity and NaN as null, which would lose the number silently;
// dumpDocument must fail instead.
TEST(DocumentValues, DocumentsWithNonFiniteNumbersAreNotWritten)
{
    const double inf = std::numeric_limits<double>::infinity();
    // A bad number at the root has the empty path "", which still counts as found and differs from
    // nullopt.
    const std::pair<json, std::optional<std::string>> cases[] = {
        {json {{"a", {1.5, {{"b", inf}}}}}, "a[1].b"},
        {json {{"x", -inf}}, "x"},
        {json::array({0, std::numeric_limits<double>::quiet_NaN()}), "[1]"},
        {json(inf), ""},
        {json {{"x", 1e308}, {"y", {1, 2}}}, std::nullopt},
    };
    for (const auto& [document, expected] : cases) {
        SCOPED_TRACE(expected.value_or("(none)"));
        EXPECT_EQ(DocumentValues::findNonFiniteNumber(document), expected);
        const Result<std::string> text = DocumentValues::dumpDocument(document);
        EXPECT_EQ(text.ok(), !expected.has_value());
        // The error must quote the path. The root case is left out because its path is empty and
        // gives no name to look for.
        if (expected && !expected->empty()) {
            EXPECT_NE(text.error().find('"' + *expected + '"'), std::string::npos) << text.error();
        }
    }
    EXPECT_EQ(DocumentValues::dumpDocument(json {{"k", 2}}, 2).valueOr(""), "{\n  \"k\": 2\n}");
    // Invalid UTF-8 comes back as a failed result, where the library's default dump would throw.
    EXPECT_FALSE(DocumentValues::dumpDocument(json {{"k", "\xFF"}}).ok());
}
