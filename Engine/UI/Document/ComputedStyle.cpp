/*
 * Parses CSS property values into the fields of a ComputedStyle. StyleValues::apply picks the
 * field from the property name and hands the text to a keyword, number, length or colour parser; a
 * refused value returns false and leaves the field as it was. Relative units become pixels during
 * parsing, so font-size has to be applied before properties that use em. Most percentages are kept
 * until StyleLength::resolve is given a base. Inheritance overwrites fields, so inheritFrom
 * belongs before a style's own declarations.
 */
#include "UI/Document/ComputedStyle.h"

#include "UI/Document/CssText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

namespace Solvarin {

namespace {

bool equalsIgnoreCase(std::string_view a, std::string_view b)
{
    // The size check has to come first, because std::equal reads as many characters from `b` as
    // `a` has. The casts are needed since tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// A finite number at the start of `text`; `rest` is what follows it.
bool parseNumber(std::string_view text, float& value, std::string_view& rest)
{
    if (text.empty())
        return false;
    size_t start = 0;
    // from_chars takes no leading plus.
    if (text[0] == '+')
        start = 1;
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    double parsed = 0;
    // An exponent needs digits, so "2em" reads as 2 and leaves "em", while "2e3px" reads as 2000
    // and leaves "px". On a range error `end` still points past the number, so the unit remains
    // readable.
    const auto [end, error] = std::from_chars(first, last, parsed);
    if (error == std::errc::result_out_of_range) {
        // Huge magnitudes clamp where lengths are used; keep the sign.
        parsed = (start == 0 && text[0] == '-') ? -1e30 : 1e30;
    } else if (error != std::errc() || !std::isfinite(parsed)) {
        // from_chars also accepts "inf" and "nan"; both are refused here.
        return false;
    }
    if (end == first)
        return false;
    // The limit of 1e30 lies within float's range, so the cast stays finite.
    value = static_cast<float>(std::clamp(parsed, -1e30, 1e30));
    // Measured from the start of `text`, so a skipped plus sign is counted as well.
    rest = text.substr(static_cast<size_t>(end - text.data()));
    return true;
}

bool parsePlainNumber(std::string_view text, float& value)
{
    std::string_view rest;
    // parseNumber does not skip leading space, hence the trim. Nothing may follow the number:
    // "1.5" passes and "1.5px" does not.
    return parseNumber(trimCssSpace(text), value, rest) && rest.empty();
}

float clampLength(float px)
{
    return std::clamp(px, -ComputedStyle::MaxLength, ComputedStyle::MaxLength);
}

template <typename Enum> struct Keyword {
    std::string_view name;
    Enum value;
};

template <typename Enum, size_t N> bool keyword(std::string_view text, const Keyword<Enum> (&table)[N], Enum& out)
{
    // Keywords match exactly, including case, once the surrounding space is gone. `out` is written
    // only on a match.
    text = trimCssSpace(text);
    for (const auto& entry : table)
        if (text == entry.name) {
            out = entry.value;
            return true;
        }
    return false;
}

constexpr Keyword<Display> Displays[] = {{"inline", Display::Inline}, {"block", Display::Block},
    {"inline-block", Display::InlineBlock}, {"flex", Display::Flex}, {"none", Display::None}};
constexpr Keyword<Position> Positions[] = {{"static", Position::Static}, {"relative", Position::Relative},
    {"absolute", Position::Absolute}, {"fixed", Position::Fixed}};
constexpr Keyword<Visibility> Visibilities[] = {{"visible", Visibility::Visible}, {"hidden", Visibility::Hidden}};
constexpr Keyword<Overflow> Overflows[] = {{"visible", Overflow::Visible}, {"hidden", Overflow::Hidden},
    {"auto", Overflow::Auto}, {"scroll", Overflow::Scroll}};
constexpr Keyword<WhiteSpace> WhiteSpaces[] = {{"normal", WhiteSpace::Normal}, {"nowrap", WhiteSpace::NoWrap},
    {"pre", WhiteSpace::Pre}, {"pre-wrap", WhiteSpace::PreWrap}, {"pre-line", WhiteSpace::PreLine}};
constexpr Keyword<TextAlign> TextAligns[] = {{"left", TextAlign::Left}, {"right", TextAlign::Right},
    {"center", TextAlign::Center}, {"justify", TextAlign::Justify}};
constexpr Keyword<TextTransform> TextTransforms[] = {{"none", TextTransform::None},
    {"uppercase", TextTransform::Uppercase}, {"lowercase", TextTransform::Lowercase}};
constexpr Keyword<BoxSizing> BoxSizings[] = {{"content-box", BoxSizing::ContentBox}, {"border-box", BoxSizing::BorderBox}};
constexpr Keyword<FlexDirection> FlexDirections[] = {{"row", FlexDirection::Row},
    {"row-reverse", FlexDirection::RowReverse}, {"column", FlexDirection::Column},
    {"column-reverse", FlexDirection::ColumnReverse}};
constexpr Keyword<FlexWrap> FlexWraps[] = {{"nowrap", FlexWrap::NoWrap}, {"wrap", FlexWrap::Wrap},
    {"wrap-reverse", FlexWrap::WrapReverse}};
// "start" and "end" are second spellings for the same values as "flex-start" and "flex-end".
constexpr Keyword<JustifyContent> Justifies[] = {{"flex-start", JustifyContent::FlexStart},
    {"start", JustifyContent::FlexStart}, {"flex-end", JustifyContent::FlexEnd}, {"end", JustifyContent::FlexEnd},
    {"center", JustifyContent::Center}, {"space-between", JustifyContent::SpaceBetween},
    {"space-around", JustifyContent::SpaceAround}, {"space-evenly", JustifyContent::SpaceEvenly}};
// Shared by align-items and align-self. Only the latter accepts "auto"; apply refuses it for
// align-items.
constexpr Keyword<FlexAlign> Aligns[] = {{"auto", FlexAlign::Auto}, {"flex-start", FlexAlign::FlexStart},
    {"start", FlexAlign::FlexStart}, {"flex-end", FlexAlign::FlexEnd}, {"end", FlexAlign::FlexEnd},
    {"center", FlexAlign::Center}, {"baseline", FlexAlign::Baseline}, {"stretch", FlexAlign::Stretch}};

struct NamedColour {
    std::string_view name;
    Colour colour;
};

constexpr NamedColour Names[] = {{"black", {0, 0, 0, 255}}, {"white", {255, 255, 255, 255}},
    {"red", {255, 0, 0, 255}}, {"green", {0, 128, 0, 255}}, {"blue", {0, 0, 255, 255}},
    {"yellow", {255, 255, 0, 255}}, {"cyan", {0, 255, 255, 255}}, {"aqua", {0, 255, 255, 255}},
    {"magenta", {255, 0, 255, 255}}, {"fuchsia", {255, 0, 255, 255}}, {"gray", {128, 128, 128, 255}},
    {"grey", {128, 128, 128, 255}}, {"silver", {192, 192, 192, 255}}, {"maroon", {128, 0, 0, 255}},
    {"olive", {128, 128, 0, 255}}, {"lime", {0, 255, 0, 255}}, {"teal", {0, 128, 128, 255}},
    {"navy", {0, 0, 128, 255}}, {"purple", {128, 0, 128, 255}}, {"orange", {255, 165, 0, 255}},
    {"transparent", {0, 0, 0, 0}}};

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Marks a character that is not a hex digit; parseColour checks for it before it converts
    // anything.
    return -1;
}

std::vector<std::string_view> splitCommas(std::string_view text)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    // Runs one step past the end so the last part is added too. Empty text gives one empty part,
    // and so does the gap in "1,,2". The parts are views into `text` and must not outlive it.
    for (size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == ',') {
            parts.push_back(trimCssSpace(text.substr(start, i - start)));
            start = i + 1;
        }
    return parts;
}

bool lengthValue(std::string_view value, const ComputedStyle& style, const StyleEnvironment& env, StyleLength& out,
    bool allowAuto, bool allowNone = false, bool allowNegative = true)
{
    // em is measured against the style's own font size as it stands at this moment. Percentages
    // are accepted here, unlike in pixelValue.
    return StyleValues::parseLength(value, env, style.fontSize, out, allowAuto, allowNone, true, allowNegative);
}

bool pixelValue(std::string_view value, const ComputedStyle& style, const StyleEnvironment& env, float& out)
{
    StyleLength length;
    // With auto, none and percentages all refused, a success can only be a pixel length, so its
    // value can be used without checking the kind.
    if (!StyleValues::parseLength(value, env, style.fontSize, length, false, false, false, false))
        return false;
    out = length.value;
    return true;
}

// One or two non-negative lengths: the horizontal radius, then the vertical one (the same when absent).
bool cornerRadiusValue(std::string_view value, const ComputedStyle& style, const StyleEnvironment& env, CornerRadius& out)
{
    std::string_view words[2];
    size_t count = 0;
    size_t i = 0;
    while (i < value.size()) {
        while (i < value.size() && isCssSpace(value[i]))
            ++i;
        const size_t start = i;
        while (i < value.size() && !isCssSpace(value[i]))
            ++i;
        // Only trailing space was left, so there is no further word.
        if (i == start)
            break;
        // A third word makes the whole value invalid.
        if (count == 2)
            return false;
        words[count++] = value.substr(start, i - start);
    }
    // Collected in a local, so a bad second word does not leave `out` half changed.
    CornerRadius parsed;
    if (count == 0 || !lengthValue(words[0], style, env, parsed.horizontal, false, false, false))
        return false;
    // "10px" rounds equally both ways, while "10px 20%" keeps 10px across and replaces the
    // vertical radius with 20%.
    parsed.vertical = parsed.horizontal;
    if (count == 2 && !lengthValue(words[1], style, env, parsed.vertical, false, false, false))
        return false;
    out = parsed;
    return true;
}

template <typename Enum, size_t N> bool setKeyword(std::string_view value, const Keyword<Enum> (&table)[N], Enum& field)
{
    Enum parsed {};
    if (!keyword(value, table, parsed))
        return false;
    field = parsed;
    return true;
}

} // namespace

float StyleLength::resolve(float base, float fallback) const
{
    switch (kind) {
    case Kind::Px:
        return value;
    case Kind::Percent:
        // A negative base means there is nothing to take a percentage of, so the fallback is used.
        // 50 percent of 200 gives 100.
        return base < 0.0f ? fallback : clampLength(base * value / 100.0f);
    default:
        return fallback;
    }
}

void ComputedStyle::inheritFrom(const ComputedStyle& parent)
{
    // Fields not listed here, such as sizes, margins and the background, keep what this style
    // already holds.
    visibility = parent.visibility;
    colour = parent.colour;
    fontFamily = parent.fontFamily;
    fontWeight = parent.fontWeight;
    italic = parent.italic;
    fontSize = parent.fontSize;
    // Kind and value travel together. A plain number stays a factor for the child to apply to its
    // own font size, while a length or percentage arrives as the pixels worked out for the parent.
    lineHeightKind = parent.lineHeightKind;
    lineHeight = parent.lineHeight;
    letterSpacing = parent.letterSpacing;
    whiteSpace = parent.whiteSpace;
    textAlign = parent.textAlign;
    textTransform = parent.textTransform;
    pointerEvents = parent.pointerEvents;
}

bool StyleValues::parseColour(std::string_view text, Colour& out)
{
    // Three forms are tried in turn: hex digits after '#', rgb() or rgba(), and a colour name.
    text = trimCssSpace(text);
    if (text.empty())
        return false;
    if (text[0] == '#') {
        const std::string_view hex = text.substr(1);
        // A lone '#' passes this check, as there is no digit to fail it, and is refused by the
        // length test below.
        if (!std::all_of(hex.begin(), hex.end(), [](char c) { return hexDigit(c) >= 0; }))
            return false;
        // Alpha starts opaque and is replaced only when the text has a fourth channel.
        uint8_t channel[4] = {0, 0, 0, 255};
        if (hex.size() == 3 || hex.size() == 4) {
            // Multiplying by 17 repeats the digit: 'f' gives 255 and '8' gives 136, the same as
            // "88".
            for (size_t i = 0; i < hex.size(); ++i)
                channel[i] = static_cast<uint8_t>(hexDigit(hex[i]) * 17);
        } else if (hex.size() == 6 || hex.size() == 8) {
            // Two digits make one channel, so "80" gives 8 * 16 + 0 = 128.
            for (size_t i = 0; i < hex.size() / 2; ++i)
                channel[i] = static_cast<uint8_t>(hexDigit(hex[2 * i]) * 16 + hexDigit(hex[2 * i + 1]));
        } else {
            return false;
        }
        out = {channel[0], channel[1], channel[2], channel[3]};
        return true;
    }
    const size_t open = text.find('(');
    if (open != std::string_view::npos) {
        const std::string_view function = trimCssSpace(text.substr(0, open));
        // Requiring the closing bracket at the end also guarantees that the length `text.size() -
        // open - 2` below cannot wrap around.
        if (text.back() != ')' || (function != "rgb" && function != "rgba"))
            return false;
        const auto parts = splitCommas(text.substr(open + 1, text.size() - open - 2));
        // Both function names accept three or four parts; the name does not decide whether alpha
        // is present.
        if (parts.size() != 3 && parts.size() != 4)
            return false;
        uint8_t channel[4] = {0, 0, 0, 255};
        for (size_t i = 0; i < parts.size(); ++i) {
            float number = 0;
            std::string_view rest;
            if (!parseNumber(parts[i], number, rest))
                return false;
            rest = trimCssSpace(rest);
            // Percentages are brought to the 0 to 255 scale, so 20% gives 51. Any other text after
            // the number refuses the colour.
            if (rest == "%")
                number = number * 2.55f;
            else if (!rest.empty())
                return false;
            // Clamping before rounding keeps the result within a byte: 300 becomes 255 and -5
            // becomes 0.
            channel[i] = static_cast<uint8_t>(std::lround(std::clamp(number, 0.0f, 255.0f)));
        }
        out = {channel[0], channel[1], channel[2], channel[3]};
        return true;
    }
    // Names are compared without regard to case, unlike the keywords of other properties.
    for (const auto& named : Names)
        if (equalsIgnoreCase(text, named.name)) {
            out = named.colour;
            return true;
        }
    return false;
}

bool StyleValues::parseLength(std::string_view text, const StyleEnvironment& env, float fontSize, StyleLength& out,
    bool allowAuto, bool allowNone, bool allowPercent, bool allowNegative)
{
    text = trimCssSpace(text);
    // The two words are handled before any number; where the property does not allow them the
    // value is refused outright.
    if (text == "auto") {
        if (!allowAuto)
            return false;
        out = StyleLength::automatic();
        return true;
    }
    if (text == "none") {
        if (!allowNone)
            return false;
        out = StyleLength::none();
        return true;
    }
    float number = 0;
    std::string_view unit;
    if (!parseNumber(text, number, unit) || (!allowNegative && number < 0))
        return false;
    if (unit == "%") {
        if (!allowPercent)
            return false;
        // Stored as the percentage itself, because the size it refers to is not known here.
        out = StyleLength::percent(std::clamp(number, -ComputedStyle::MaxLength, ComputedStyle::MaxLength));
        return true;
    }
    // The remaining units become pixels at once: with a font size of 16, "1.5em" gives 24, and
    // with a density ratio of 2, "10dp" gives 20.
    float px = 0;
    if (unit == "px")
        px = number;
    else if (unit == "dp")
        px = number * env.densityRatio;
    else if (unit == "em")
        px = number * fontSize;
    else if (unit == "rem")
        px = number * env.rootFontSize;
    else if (unit.empty() && number == 0)
        px = 0;
    else
        return false;
    // A number near 1e30 times a large ratio or font size can overflow to infinity; the sign of
    // the number then picks the limit.
    if (!std::isfinite(px))
        px = number < 0 ? -ComputedStyle::MaxLength : ComputedStyle::MaxLength;
    out = StyleLength::px(clampLength(px));
    return true;
}

bool StyleValues::apply(ComputedStyle& style, std::string_view name, std::string_view value, const StyleEnvironment& env)
{
    // Trimmed once here, so the direct comparisons with words such as "auto" below work on the
    // bare text.
    value = trimCssSpace(value);
    if (value.empty())
        return false;
    static constexpr std::pair<std::string_view, int> Sides[] = {{"top", Top}, {"right", Right}, {"bottom", Bottom}, {"left", Left}};
    // The four sides share one set of rules. Margins and insets may be auto or negative; padding
    // may be neither, and border widths refuse percentages as well.
    for (const auto& [side, index] : Sides) {
        const std::string s(side);
        if (name == "margin-" + s)
            return lengthValue(value, style, env, style.margin[index], true);
        if (name == "padding-" + s)
            return lengthValue(value, style, env, style.padding[index], false, false, false);
        if (name == "border-" + s + "-width")
            return pixelValue(value, style, env, style.borderWidth[index]);
        if (name == "border-" + s + "-color")
            return parseColour(value, style.borderColour[index]);
        // A bare side name such as "top" sets the inset.
        if (name == side)
            return lengthValue(value, style, env, style.inset[index], true);
    }
    static constexpr std::pair<std::string_view, int> Corners[] = {{"border-top-left-radius", TopLeft},
        {"border-top-right-radius", TopRight}, {"border-bottom-right-radius", BottomRight},
        {"border-bottom-left-radius", BottomLeft}};
    for (const auto& [property, corner] : Corners)
        if (name == property)
            return cornerRadiusValue(value, style, env, style.borderRadius[corner]);
    if (name == "display")
        return setKeyword(value, Displays, style.display);
    if (name == "position")
        return setKeyword(value, Positions, style.position);
    if (name == "visibility")
        return setKeyword(value, Visibilities, style.visibility);
    if (name == "overflow-x")
        return setKeyword(value, Overflows, style.overflowX);
    if (name == "overflow-y")
        return setKeyword(value, Overflows, style.overflowY);
    if (name == "box-sizing")
        return setKeyword(value, BoxSizings, style.boxSizing);
    // Width and height accept auto but no negative values. The minimum sizes below take neither
    // auto nor none, and the maximum sizes take none in place of auto.
    if (name == "width")
        return lengthValue(value, style, env, style.width, true, false, false);
    if (name == "height")
        return lengthValue(value, style, env, style.height, true, false, false);
    if (name == "min-width")
        return lengthValue(value, style, env, style.minWidth, false, false, false);
    if (name == "min-height")
        return lengthValue(value, style, env, style.minHeight, false, false, false);
    if (name == "max-width")
        return lengthValue(value, style, env, style.maxWidth, false, true, false);
    if (name == "max-height")
        return lengthValue(value, style, env, style.maxHeight, false, true, false);
    if (name == "z-index") {
        if (value == "auto") {
            style.zIndexAuto = true;
            // Reset as well, so no earlier number lingers behind the auto flag.
            style.zIndex = 0;
            return true;
        }
        int z = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), z);
        // The whole value has to be an integer that fits an int, so "2.5", "10px" and overflowing
        // numbers are refused.
        if (error != std::errc() || end != value.data() + value.size())
            return false;
        style.zIndexAuto = false;
        style.zIndex = z;
        return true;
    }
    if (name == "color")
        return parseColour(value, style.colour);
    if (name == "background-color")
        return parseColour(value, style.backgroundColour);
    if (name == "opacity") {
        float number = 0;
        if (!parsePlainNumber(value, number))
            return false;
        // Out-of-range values are pulled in, not refused: 1.7 becomes 1.
        style.opacity = std::clamp(number, 0.0f, 1.0f);
        return true;
    }
    if (name == "font-family") {
        std::string family(value);
        // Strips one matching pair of quotes. The size test keeps a lone quote from serving as
        // both ends.
        if (family.size() >= 2 && (family.front() == '"' || family.front() == '\'') && family.back() == family.front())
            family = family.substr(1, family.size() - 2);
        style.fontFamily = std::move(family);
        return true;
    }
    if (name == "font-weight") {
        if (value == "normal") {
            style.fontWeight = 400;
            return true;
        }
        if (value == "bold") {
            style.fontWeight = 700;
            return true;
        }
        float weight = 0;
        if (!parsePlainNumber(value, weight) || weight < 1 || weight > 1000)
            return false;
        // The range was checked above, so the conversion fits; fractions are cut off and 450.7
        // becomes 450.
        style.fontWeight = static_cast<int>(weight);
        return true;
    }
    if (name == "font-style") {
        if (value != "normal" && value != "italic" && value != "oblique")
            return false;
        style.italic = value != "normal";
        return true;
    }
    if (name == "font-size") {
        StyleLength size;
        // em and % here are of the parent's size.
        if (!parseLength(value, env, env.parentFontSize, size, false, false, true, false))
            return false;
        // Resolved at once against the parent: 150% of 16 gives 24 pixels.
        const float px = size.kind == StyleLength::Kind::Percent ? env.parentFontSize * size.value / 100.0f : size.value;
        // Later em values in this style are measured against this clamped size.
        style.fontSize = std::clamp(px, ComputedStyle::MinFontSize, ComputedStyle::MaxFontSize);
        return true;
    }
    if (name == "line-height") {
        if (value == "normal") {
            style.lineHeightKind = ComputedStyle::LineHeight::Normal;
            style.lineHeight = 0;
            return true;
        }
        float number = 0;
        // Tried before lengths, so "1.5" is a factor and a bare "0" counts as a number too.
        if (parsePlainNumber(value, number)) {
            if (number < 0)
                return false;
            style.lineHeightKind = ComputedStyle::LineHeight::Number;
            style.lineHeight = std::min(number, 1000.0f);
            return true;
        }
        StyleLength length;
        if (!parseLength(value, env, style.fontSize, length, false, false, true, false))
            return false;
        style.lineHeightKind = ComputedStyle::LineHeight::Length;
        // Percentages become pixels here, from the font size set so far: 150% at 20 gives 30.
        style.lineHeight = length.kind == StyleLength::Kind::Percent ? style.fontSize * length.value / 100.0f : length.value;
        return true;
    }
    if (name == "letter-spacing") {
        if (value == "normal") {
            style.letterSpacing = 0;
            return true;
        }
        StyleLength length;
        // Negative spacing is allowed. Percentages are not, so the value below is in pixels.
        if (!parseLength(value, env, style.fontSize, length, false, false, false, true))
            return false;
        style.letterSpacing = length.value;
        return true;
    }
    if (name == "white-space")
        return setKeyword(value, WhiteSpaces, style.whiteSpace);
    if (name == "text-align")
        return setKeyword(value, TextAligns, style.textAlign);
    if (name == "text-transform")
        return setKeyword(value, TextTransforms, style.textTransform);
    if (name == "pointer-events") {
        if (value != "auto" && value != "none")
            return false;
        style.pointerEvents = value == "auto";
        return true;
    }
    if (name == "flex-direction")
        return setKeyword(value, FlexDirections, style.flexDirection);
    if (name == "flex-wrap")
        return setKeyword(value, FlexWraps, style.flexWrap);
    if (name == "justify-content")
        return setKeyword(value, Justifies, style.justifyContent);
    if (name == "align-items") {
        // Uses a local because "auto" is in the shared table and has to be turned away before the
        // field is written.
        FlexAlign align {};
        if (!keyword(value, Aligns, align) || align == FlexAlign::Auto)
            return false;
        style.alignItems = align;
        return true;
    }
    if (name == "align-self")
        return setKeyword(value, Aligns, style.alignSelf);
    if (name == "flex-grow" || name == "flex-shrink") {
        float number = 0;
        // Negative factors are refused, while very large ones are capped at a million.
        if (!parsePlainNumber(value, number) || number < 0)
            return false;
        (name == "flex-grow" ? style.flexGrow : style.flexShrink) = std::min(number, 1.0e6f);
        return true;
    }
    if (name == "flex-basis")
        return lengthValue(value, style, env, style.flexBasis, true, false, false);
    if (name == "row-gap")
        return lengthValue(value, style, env, style.rowGap, false, false, false);
    if (name == "column-gap")
        return lengthValue(value, style, env, style.columnGap, false, false, false);
    if (name == "transform") {
        // Kept as text without checking its syntax, so success here does not mean the transform is
        // valid.
        style.transform = std::string(value);
        return true;
    }
    // Known to the name registry, not used by layout (decorators, transitions, ...): kept out of the style.
    return true;
}

} // namespace Solvarin
