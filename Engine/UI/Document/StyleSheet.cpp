/*
 * Turns style sheet text into a flat list of rules, each holding one selector, its expanded
 * declarations and an order number, and tests selectors against elements. The parser blanks out
 * comments, then walks the text rule by rule: the prelude is split and parsed into selectors, and
 * the block is split into declarations that are expanded from shorthands into single properties.
 * Values are checked by applying them to a throwaway style. The helpers pass views into the
 * caller's text, while whatever ends up in a rule is copied into strings. Matching starts at a
 * selector's last part and climbs the element's ancestors.
 */
#include "UI/Document/StyleSheet.h"

#include "Core/Log.h"
#include "UI/Document/ComputedStyle.h"
#include "UI/Document/CssText.h"
#include "UI/Document/Element.h"
#include "UI/Document/PropertyNames.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace Solvarin {

namespace {

bool isNameChar(char c)
{
    // Bytes from 0x80 up count as name characters, so a multi-byte UTF-8 letter is never cut in
    // the middle. The cast matters because isalnum is undefined for negative char values.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// Words of a value, keeping parenthesised groups ("rgb(1, 2, 3)") whole.
std::vector<std::string_view> valueWords(std::string_view text)
{
    // The returned views point into `text`, so its storage must outlive them; expandFont also
    // relies on this to find a word's offset.
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isCssSpace(text[i]))
            ++i;
        const size_t start = i;
        int depth = 0;
        // Whitespace ends a word only at depth 0. An unclosed "(" therefore runs to the end of the
        // text, and the clamp below keeps a stray ")" from driving the depth negative.
        while (i < text.size() && (depth > 0 || !isCssSpace(text[i]))) {
            if (text[i] == '(')
                ++depth;
            else if (text[i] == ')')
                depth = std::max(0, depth - 1);
            ++i;
        }
        if (i > start)
            out.push_back(text.substr(start, i - start));
    }
    return out;
}

bool validProperty(std::string_view name, std::string_view value)
{
    // The verdict is whatever StyleValues::apply returns; the scratch style is dropped, so testing
    // a value has no effect on a real element.
    ComputedStyle scratch;
    return StyleValues::apply(scratch, name, value, StyleEnvironment {});
}

void add(std::vector<StyleDeclaration>& out, std::string name, std::string_view value)
{
    // Copies the value, so a declaration stays valid after the parsed text is gone.
    out.push_back({std::move(name), std::string(trimCssSpace(value))});
}

// Four sides from one to four words, in the order top, right, bottom, left.
bool expandSides(std::string_view value, const std::string (&names)[4], std::vector<StyleDeclaration>& out)
{
    const auto words = valueWords(value);
    if (words.empty() || words.size() > 4)
        return false;
    // Row is the word count minus one, column is the side, and the entry is the word to use. For
    // "1px 2px 3px" row 2 gives top 1px, right 2px, bottom 3px and left 2px again.
    static constexpr size_t Pick[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};
    // Gathered apart and appended only once all four sides pass, so a bad third word leaves `out`
    // untouched.
    std::vector<StyleDeclaration> sides;
    for (size_t side = 0; side < 4; ++side) {
        const std::string_view word = words[Pick[words.size() - 1][side]];
        if (!validProperty(names[side], word))
            return false;
        add(sides, names[side], word);
    }
    out.insert(out.end(), sides.begin(), sides.end());
    return true;
}

// The order top, right, bottom, left is relied on by the Pick table in expandSides and by the side
// indexes given to expandBorder.
std::array<std::string, 4> sideNames(std::string_view prefix, std::string_view suffix)
{
    std::array<std::string, 4> names;
    static constexpr std::string_view Sides[] = {"top", "right", "bottom", "left"};
    for (size_t i = 0; i < 4; ++i)
        names[i] = std::string(prefix) + std::string(Sides[i]) + std::string(suffix);
    return names;
}

bool isBorderStyle(std::string_view word)
{
    static constexpr std::string_view Styles[] = {
        "none", "hidden", "solid", "dotted", "dashed", "double", "groove", "ridge", "inset", "outset"};
    return std::find(std::begin(Styles), std::end(Styles), word) != std::end(Styles);
}

// "border" and "border-<side>": a width, a colour and a style, in any order.
bool expandBorder(std::string_view value, const std::vector<int>& sides, std::vector<StyleDeclaration>& out)
{
    // An empty view means the word has not been seen yet.
    std::string_view width, colour;
    for (const std::string_view word : valueWords(value)) {
        Colour parsed;
        if (isBorderStyle(word))
            continue;
        // Only the first colour and the first width are taken. A further word must fit the slot
        // that is still free, otherwise the whole declaration is rejected. Style words are
        // accepted above but produce no declaration.
        if (colour.empty() && StyleValues::parseColour(word, parsed))
            colour = word;
        else if (width.empty() && validProperty("border-top-width", word))
            width = word;
        else
            return false;
    }
    const auto widths = sideNames("border-", "-width");
    const auto colours = sideNames("border-", "-color");
    // Nothing is added before this point, so a rejected border leaves `out` as it was. Each entry
    // of `sides` indexes the two name arrays.
    for (const int side : sides) {
        // A border without a width word gets width 0, so "border: none" sets the widths to 0 and
        // leaves the colours alone.
        add(out, widths[side], width.empty() ? "0" : width);
        if (!colour.empty())
            add(out, colours[side], colour);
    }
    return true;
}

// "border-radius": one to four horizontal radii, then optionally "/" and one to four vertical ones, each list
// spread over the corners as the box shorthands spread theirs over the sides.
bool expandBorderRadius(std::string_view value, std::vector<StyleDeclaration>& out)
{
    // At most one slash may separate the two lists. With no slash, `slash` is npos, the substr
    // below takes the whole value, and the vertical radii repeat the horizontal ones.
    const size_t slash = value.find('/');
    if (slash != std::string_view::npos && value.find('/', slash + 1) != std::string_view::npos)
        return false;
    const auto horizontal = valueWords(value.substr(0, slash));
    const auto vertical = slash == std::string_view::npos ? horizontal : valueWords(value.substr(slash + 1));
    // The emptiness test also guards the `size() - 1` row lookups below, and it rejects "8px /",
    // where nothing follows the slash.
    if (horizontal.empty() || horizontal.size() > 4 || vertical.empty() || vertical.size() > 4)
        return false;
    static constexpr size_t Pick[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};
    // Clockwise from the top left, matching the columns of Pick. "4px 8px / 2px" gives "4px 2px"
    // for top left and bottom right, and "8px 2px" for the other two.
    static constexpr std::string_view Corners[4] = {"border-top-left-radius", "border-top-right-radius",
        "border-bottom-right-radius", "border-bottom-left-radius"};
    std::vector<StyleDeclaration> corners;
    for (size_t corner = 0; corner < 4; ++corner) {
        const std::string radius = std::string(horizontal[Pick[horizontal.size() - 1][corner]]) + " "
            + std::string(vertical[Pick[vertical.size() - 1][corner]]);
        if (!validProperty(Corners[corner], radius))
            return false;
        add(corners, std::string(Corners[corner]), radius);
    }
    out.insert(out.end(), corners.begin(), corners.end());
    return true;
}

bool expandFlex(std::string_view value, std::vector<StyleDeclaration>& out)
{
    const auto words = valueWords(value);
    // Both keywords stand for all three parts: "none" becomes 0 0 auto and "auto" becomes 1 1
    // auto.
    if (words.size() == 1 && (words[0] == "none" || words[0] == "auto")) {
        add(out, "flex-grow", words[0] == "none" ? "0" : "1");
        add(out, "flex-shrink", words[0] == "none" ? "0" : "1");
        add(out, "flex-basis", "auto");
        return true;
    }
    if (words.empty() || words.size() > 3 || !validProperty("flex-grow", words[0]))
        return false;
    // Defaults for the words left out: a lone "2" expands to grow 2, shrink 1 and basis 0%.
    std::string_view shrink = "1", basis = "0%";
    size_t next = 1;
    // The second word is tried as a shrink factor first, and if refused it is left for the basis
    // test below, so a value may skip the shrink factor and go straight from grow to basis.
    if (next < words.size() && validProperty("flex-shrink", words[next]))
        shrink = words[next++];
    if (next < words.size()) {
        if (!validProperty("flex-basis", words[next]))
            return false;
        basis = words[next++];
    }
    // A word left over here means the parts came in the wrong order, such as a shrink factor after
    // the basis.
    if (next != words.size())
        return false;
    add(out, "flex-grow", words[0]);
    add(out, "flex-shrink", shrink);
    add(out, "flex-basis", basis);
    return true;
}

// "[style] [weight] size[/line-height] family"
bool expandFont(std::string_view value, std::vector<StyleDeclaration>& out)
{
    const auto words = valueWords(value);
    // Collected apart from `out`, because a missing size or family is noticed only after earlier
    // words have been stored.
    std::vector<StyleDeclaration> parts;
    size_t i = 0;
    // Takes style and weight words in any order and stops at the first word that is neither, which
    // must be the size. A number is a weight only if font-weight accepts it. "normal" is passed
    // over without a declaration.
    for (; i < words.size(); ++i) {
        if (words[i] == "italic" || words[i] == "oblique")
            add(parts, "font-style", words[i]);
        else if (words[i] == "bold" || (std::isdigit(static_cast<unsigned char>(words[i][0])) && validProperty("font-weight", words[i])))
            add(parts, "font-weight", words[i]);
        else if (words[i] != "normal")
            break;
    }
    if (i >= words.size())
        return false;
    // Size and line height share one word: "16px/1.4" is cut at the slash. Without a slash the
    // substr takes the whole word as the size.
    const std::string_view sizeWord = words[i++];
    const size_t slash = sizeWord.find('/');
    const std::string_view size = sizeWord.substr(0, slash);
    if (!validProperty("font-size", size))
        return false;
    add(parts, "font-size", size);
    if (slash != std::string_view::npos) {
        const std::string_view lineHeight = sizeWord.substr(slash + 1);
        if (!validProperty("line-height", lineHeight))
            return false;
        add(parts, "line-height", lineHeight);
    }
    // A font without a family is rejected.
    if (i >= words.size())
        return false;
    // The words are views into `value`, so the pointer difference is the offset of the family.
    // Everything from there on is kept as one string, including the spaces and commas of a list
    // such as "Open Sans, serif".
    const size_t familyStart = static_cast<size_t>(words[i].data() - value.data());
    add(parts, "font-family", value.substr(familyStart));
    out.insert(out.end(), parts.begin(), parts.end());
    return true;
}

// Splits `text` at top-level `separator`s outside quotes and parentheses, with each piece's first line.
std::vector<std::pair<std::string_view, size_t>> splitTopLevel(std::string_view text, char separator, size_t line)
{
    std::vector<std::pair<std::string_view, size_t>> out;
    size_t start = 0, startLine = line, depth = 0;
    char quote = 0;
    bool seenContent = false;
    // Runs one step past the end so that the last piece is emitted too. Empty text thus gives one
    // empty piece, which the callers have to handle.
    for (size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : separator;
        if (i == text.size() || (!quote && depth == 0 && c == separator)) {
            out.emplace_back(text.substr(start, i - start), startLine);
            start = i + 1;
            // A provisional line for the next piece; it moves to the line of the first non-space
            // character once that is found, so warnings point at the declaration and not at the
            // line break before it.
            startLine = line;
            seenContent = false;
            continue;
        }
        // Inside quotes only the matching quote character has an effect, so the separators and
        // parentheses in "a;(b" are plain text.
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')' && depth > 0) {
            --depth;
        }
        if (!seenContent && !isCssSpace(c)) {
            seenContent = true;
            startLine = line;
        }
        if (c == '\n')
            ++line;
    }
    return out;
}

bool parseCompound(std::string_view text, CompoundSelector& out)
{
    // Fills `out` as it goes and may leave it half filled on failure, so the caller must discard
    // it then.
    size_t i = 0;
    // "*" leaves the tag empty, which matches any tag, just as a compound starting with "." or "#"
    // does. Other tags are lower-cased here, while ids and classes keep their case.
    if (i < text.size() && text[i] == '*') {
        ++i;
    } else {
        while (i < text.size() && isNameChar(text[i]))
            out.tag += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i++])));
    }
    while (i < text.size()) {
        const char kind = text[i++];
        const size_t start = i;
        while (i < text.size() && isNameChar(text[i]))
            ++i;
        const std::string_view name = text.substr(start, i - start);
        // A marker must be followed by a name. This rejects "a..b" and also "a::before", whose
        // first colon has nothing but another colon after it.
        if (name.empty())
            return false;
        if (kind == '#') {
            // One id per compound; a second one rejects the selector.
            if (!out.id.empty())
                return false;
            out.id = std::string(name);
        } else if (kind == '.') {
            out.classes.emplace_back(name);
        } else if (kind == ':') {
            static constexpr std::pair<std::string_view, PseudoClass> Pseudo[] = {{"hover", PseudoHover},
                {"active", PseudoActive}, {"focus", PseudoFocus}, {"checked", PseudoChecked},
                {"disabled", PseudoDisabled}};
            const auto found = std::find_if(std::begin(Pseudo), std::end(Pseudo), [&](const auto& p) { return p.first == name; });
            if (found == std::end(Pseudo))
                return false;
            // Pseudo-classes are bits, so repeating one changes nothing: ":hover:focus" gives 1 |
            // 4 = 5.
            out.pseudo |= found->second;
        } else {
            return false;
        }
    }
    return !text.empty();
}

bool parseSelector(std::string_view text, Selector& out)
{
    text = trimCssSpace(text);
    if (text.empty())
        return false;
    size_t i = 0;
    // The combinator read since the last compound: 0 for none yet, ' ' for descendant, '>' for
    // child. It is stored once the compound to its right has been parsed, which keeps
    // `combinators` one shorter than `parts`.
    char pending = 0;
    uint32_t ids = 0, classes = 0, tags = 0;
    while (i < text.size()) {
        bool space = false;
        while (i < text.size() && isCssSpace(text[i])) {
            ++i;
            space = true;
        }
        if (i < text.size() && text[i] == '>') {
            // Rejects a leading ">" and two in a row. A trailing one is caught after the loop.
            if (pending == '>' || out.parts.empty())
                return false;
            pending = '>';
            ++i;
            continue;
        }
        // Whitespace counts as the descendant combinator only when no ">" is pending, so "ul > li"
        // and "ul>li" parse alike.
        if (space && !out.parts.empty() && pending == 0)
            pending = ' ';
        const size_t start = i;
        while (i < text.size() && !isCssSpace(text[i]) && text[i] != '>')
            ++i;
        if (i == start)
            break;
        CompoundSelector compound;
        if (!parseCompound(text.substr(start, i - start), compound))
            return false;
        if (!out.parts.empty()) {
            if (pending == 0)
                return false;
            out.combinators.push_back(pending);
        }
        pending = 0;
        ids += compound.id.empty() ? 0 : 1;
        // popcount adds one per distinct pseudo-class, which weighs the same as a class.
        classes += static_cast<uint32_t>(compound.classes.size()) + static_cast<uint32_t>(__builtin_popcount(compound.pseudo));
        tags += compound.tag.empty() ? 0 : 1;
        out.parts.push_back(std::move(compound));
    }
    if (pending == '>' || out.parts.empty())
        return false;
    // One byte per group: "#menu li.on:hover" has 1 id, 2 classes and 1 tag, giving 0x010201. The
    // cap at 255 stops a large count from carrying into the next group, where 256 classes would
    // equal one id.
    out.specificity = (std::min(ids, 255u) << 16) | (std::min(classes, 255u) << 8) | std::min(tags, 255u);
    return true;
}

uint8_t pseudoState(const Element& element)
{
    // Focus, checked and disabled are read from the element itself and merged with the bits it
    // already reports.
    uint8_t state = element.pseudoClasses();
    if (element.hasFocus())
        state |= PseudoFocus;
    if (element.checked())
        state |= PseudoChecked;
    if (element.disabled())
        state |= PseudoDisabled;
    return state;
}

bool matchesCompound(const CompoundSelector& compound, const Element& element)
{
    // Text nodes never match, not even "*".
    if (element.isText())
        return false;
    if (!compound.tag.empty() && compound.tag != element.tag())
        return false;
    if (!compound.id.empty()) {
        const std::string* id = element.attribute("id");
        if (!id || *id != compound.id)
            return false;
    }
    for (const std::string& name : compound.classes)
        if (!element.hasClass(name))
            return false;
    // All the required bits must be set, while further states do no harm. With 5 required (hover
    // and focus), a state of 1 gives 1, which is not 5; with nothing required the test always
    // holds.
    return (pseudoState(element) & compound.pseudo) == compound.pseudo;
}

// Parts [0, index] against `element` and its ancestors, the last part against `element` itself.
bool matchesFrom(const Selector& selector, size_t index, const Element& element)
{
    if (!matchesCompound(selector.parts[index], element))
        return false;
    if (index == 0)
        return true;
    // The combinator to the left of this part decides how far to climb: ">" allows only the
    // parent, a space any ancestor.
    const char combinator = selector.combinators[index - 1];
    for (const Element* ancestor = element.parent(); ancestor; ancestor = ancestor->parent()) {
        // Going on after a failed ancestor gives backtracking. For "a > b c", if the nearest b is
        // not a child of an a, a b further out is still tried.
        if (matchesFrom(selector, index - 1, *ancestor))
            return true;
        if (combinator == '>')
            return false;
    }
    return false;
}

void warn(std::string_view sheet, size_t line, std::string_view what)
{
    // Messages read "sheet:line: text", and parse raises its own counter beside each call.
    Log::error("RuntimeUI", std::string(sheet) + ":" + std::to_string(line) + ": " + std::string(what));
}

// Declarations of one block; bad ones are skipped with a warning each.
std::vector<StyleDeclaration> blockDeclarations(std::string_view block, std::string_view sheet, size_t line, size_t& warnings)
{
    std::vector<StyleDeclaration> out;
    // Splitting at top level keeps a semicolon inside quotes or parentheses, as in url("a;b"),
    // from ending the declaration.
    for (const auto& [piece, pieceLine] : splitTopLevel(block, ';', line)) {
        const std::string_view text = trimCssSpace(piece);
        if (text.empty())
            continue;
        const size_t colon = text.find(':');
        if (colon == std::string_view::npos) {
            warn(sheet, pieceLine, "declaration without a value skipped: " + std::string(text));
            ++warnings;
            continue;
        }
        std::string name(trimCssSpace(text.substr(0, colon)));
        // Names are lower-cased because expand compares shorthand names exactly.
        std::transform(name.begin(), name.end(), name.begin(), [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
        std::string_view value = trimCssSpace(text.substr(colon + 1));
        // Cuts "!important" off only when it is the last thing in the value, so "red !important"
        // is stored as "red". The flag itself is not kept.
        if (const size_t important = value.rfind("!important"); important != std::string_view::npos
            && trimCssSpace(value.substr(important)) == "!important")
            value = trimCssSpace(value.substr(0, important));
        // Has to come before expand, which also returns false for an unknown name; otherwise each
        // unknown property would be reported as a bad value.
        if (!PropertyNames::isKnown(name))
            continue;
        // A failed expand has added nothing to `out`, so the earlier declarations of the block
        // stay as they were.
        if (!StyleSheet::expand(name, value, out)) {
            warn(sheet, pieceLine, "bad value for " + name + " skipped: " + std::string(value));
            ++warnings;
        }
    }
    return out;
}

} // namespace

bool Selector::matches(const Element& element) const
{
    // The emptiness test comes first because `parts.size() - 1` would wrap around on an empty
    // selector.
    return !parts.empty() && matchesFrom(*this, parts.size() - 1, element);
}

bool StyleSheet::expand(std::string_view name, std::string_view value, std::vector<StyleDeclaration>& out)
{
    value = trimCssSpace(value);
    if (value.empty() || !PropertyNames::isKnown(name))
        return false;
    // Single properties are stored under their own name; the names tested further down are
    // shorthands.
    if (PropertyNames::isProperty(name)) {
        if (!validProperty(name, value))
            return false;
        add(out, std::string(name), value);
        return true;
    }
    if (name == "margin") {
        const auto names = sideNames("margin-", "");
        return expandSides(value, {names[0], names[1], names[2], names[3]}, out);
    }
    if (name == "padding") {
        const auto names = sideNames("padding-", "");
        return expandSides(value, {names[0], names[1], names[2], names[3]}, out);
    }
    if (name == "inset")
        return expandSides(value, {"top", "right", "bottom", "left"}, out);
    if (name == "border-width" || name == "border-color") {
        const auto names = sideNames("border-", name == "border-width" ? "-width" : "-color");
        return expandSides(value, {names[0], names[1], names[2], names[3]}, out);
    }
    if (name == "border")
        return expandBorder(value, {Top, Right, Bottom, Left}, out);
    static constexpr std::pair<std::string_view, int> SideBorders[] = {
        {"border-top", Top}, {"border-right", Right}, {"border-bottom", Bottom}, {"border-left", Left}};
    for (const auto& [shorthand, side] : SideBorders)
        if (name == shorthand)
            return expandBorder(value, {side}, out);
    if (name == "border-radius")
        return expandBorderRadius(value, out);
    if (name == "overflow") {
        // With one word, front and back are the same, so "hidden" sets both axes, while "hidden
        // scroll" sets x and then y.
        const auto words = valueWords(value);
        if (words.empty() || words.size() > 2 || !validProperty("overflow-x", words[0])
            || !validProperty("overflow-y", words.back()))
            return false;
        add(out, "overflow-x", words[0]);
        add(out, "overflow-y", words.back());
        return true;
    }
    if (name == "gap") {
        // The row gap comes first: "4px 8px" gives row-gap 4px and column-gap 8px, and a single
        // word serves both.
        const auto words = valueWords(value);
        if (words.empty() || words.size() > 2 || !validProperty("row-gap", words[0])
            || !validProperty("column-gap", words.back()))
            return false;
        add(out, "row-gap", words[0]);
        add(out, "column-gap", words.back());
        return true;
    }
    if (name == "flex")
        return expandFlex(value, out);
    if (name == "flex-flow") {
        // Direction and wrap may come in either order. They are gathered apart so that an unknown
        // word adds nothing.
        std::vector<StyleDeclaration> parts;
        for (const std::string_view word : valueWords(value)) {
            if (validProperty("flex-direction", word))
                add(parts, "flex-direction", word);
            else if (validProperty("flex-wrap", word))
                add(parts, "flex-wrap", word);
            else
                return false;
        }
        out.insert(out.end(), parts.begin(), parts.end());
        return true;
    }
    if (name == "background") {
        // Only the colour is used; images are the renderer's.
        for (const std::string_view word : valueWords(value)) {
            Colour colour;
            if (StyleValues::parseColour(word, colour)) {
                add(out, "background-color", word);
                break;
            }
        }
        // True even when no colour was found, so a background made of an image alone adds no
        // declaration and raises no warning.
        return true;
    }
    if (name == "font")
        return expandFont(value, out);
    // Shorthands layout does not use: kept whole.
    add(out, std::string(name), value);
    return true;
}

std::vector<StyleDeclaration> StyleSheet::parseDeclarations(std::string_view text, std::string_view name)
{
    // The count is discarded here, though the messages are still logged, with lines counted from 1
    // within `text`.
    size_t warnings = 0;
    return blockDeclarations(text, name, 1, warnings);
}

StyleSheet StyleSheet::parse(std::string_view source, std::string name, size_t firstOrder)
{
    StyleSheet sheet;
    sheet.m_name = std::move(name);
    // Grows by one per rule stored, so passing one sheet's endOrder as the next sheet's
    // `firstOrder` keeps orders unique and rising across both.
    size_t order = firstOrder;

    // Comments become spaces, line feeds kept, so lines still count right.
    std::string text(source);
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '/' || text[i + 1] != '*')
            continue;
        size_t end = text.find("*/", i + 2);
        end = end == std::string::npos ? text.size() : end + 2;
        for (size_t j = i; j < end; ++j)
            if (text[j] != '\n')
                text[j] = ' ';
        // The loop's own increment then resumes right after the comment.
        i = end - 1;
    }

    size_t i = 0, line = 1;
    // The one place that moves `i`, so that `line` stays the line of `i`. Code that only looks
    // ahead uses its own index.
    const auto advance = [&](size_t to) {
        for (; i < to && i < text.size(); ++i)
            if (text[i] == '\n')
                ++line;
    };
    // The end of the block opened at `open` ('{'), or npos when it never closes.
    const auto blockEnd = [&](size_t open) {
        int depth = 0;
        for (size_t j = open; j < text.size(); ++j) {
            if (text[j] == '{')
                ++depth;
            else if (text[j] == '}' && --depth == 0)
                return j;
        }
        return std::string::npos;
    };
    while (true) {
        while (i < text.size() && isCssSpace(text[i]))
            advance(i + 1);
        if (i >= text.size())
            break;
        const size_t ruleLine = line;
        if (text[i] == '@') {
            // At-rules (sprite sheets, key frames, media) are not style rules: skipped whole.
            const size_t semicolon = text.find(';', i);
            const size_t open = text.find('{', i);
            // Whichever comes first decides the form: "@import x;" ends at its semicolon, while
            // "@media ... { ... }" ends at the brace that closes its block, inner blocks included.
            // If the end is missing, the rest of the sheet is skipped.
            if (open != std::string::npos && (semicolon == std::string::npos || open < semicolon)) {
                const size_t end = blockEnd(open);
                advance(end == std::string::npos ? text.size() : end + 1);
            } else {
                advance(semicolon == std::string::npos ? text.size() : semicolon + 1);
            }
            continue;
        }
        const size_t open = text.find_first_of("{}", i);
        // Either no brace is left, which gives up the rest of the text, or a stray "}" came first,
        // and parsing resumes right after it.
        if (open == std::string::npos || text[open] == '}') {
            warn(sheet.m_name, ruleLine, "rule without a block skipped");
            ++sheet.m_warnings;
            advance(open == std::string::npos ? text.size() : open + 1);
            continue;
        }
        const std::string_view prelude(text.data() + i, open - i);
        const size_t end = blockEnd(open);
        // Without a closing brace there is no telling where the next rule would start, so parsing
        // stops here and keeps the rules read so far.
        if (end == std::string::npos) {
            warn(sheet.m_name, ruleLine, "unclosed rule skipped");
            ++sheet.m_warnings;
            break;
        }
        // `line` still stands at the start of the prelude, so the line feeds of a selector list
        // spread over several lines are added to get the line of the brace.
        size_t blockLine = line;
        for (size_t j = i; j < open; ++j)
            blockLine += text[j] == '\n' ? 1 : 0;
        const std::string_view block(text.data() + open + 1, end - open - 1);

        std::vector<Selector> selectors;
        bool good = true;
        for (const auto& [piece, pieceLine] : splitTopLevel(prelude, ',', ruleLine)) {
            Selector selector;
            if (!parseSelector(piece, selector)) {
                good = false;
                break;
            }
            selectors.push_back(std::move(selector));
        }
        // One bad selector, or an empty one as in "a, , b", drops the whole rule and not just that
        // selector. A nested block is refused in the same way.
        if (!good || block.find('{') != std::string_view::npos) {
            warn(sheet.m_name, ruleLine, "bad selector skipped: " + std::string(trimCssSpace(prelude)));
            ++sheet.m_warnings;
        } else {
            auto declarations = blockDeclarations(block, sheet.m_name, blockLine, sheet.m_warnings);
            for (Selector& selector : selectors) {
                for (const CompoundSelector& part : selector.parts)
                    sheet.m_pseudoUsed |= part.pseudo;
                // Each selector gets its own copy of the declarations and its own order: with
                // `firstOrder` 10, "a, b" yields rules 10 and 11 and an end order of 12. The
                // pseudo bits are gathered before the selector is moved away.
                sheet.m_rules.push_back({std::move(selector), declarations, order++});
            }
        }
        advance(end + 1);
    }
    sheet.m_endOrder = order;
    return sheet;
}

} // namespace Solvarin
