/*
 * Breaks a run of inline-level children into lines. A depth-first walk with its own stack turns
 * text, atomic boxes and the edges of inline elements into fragments, each with a line index and
 * an x, while `lines` collects the width of each line and its extent above and below the baseline.
 * Text comes from pieces cached on its node, so a new available width repeats the breaking but not
 * the shaping. A measure ends with the widest line; a real layout hands fragments, lines and
 * visited nodes to `placeLineBoxes` and returns its result.
 */
#include "UI/Document/Layout/InlineLayout.h"

#include "UI/Document/Layout/LayoutPass.h"
#include "UI/Document/Layout/LineBoxes.h"
#include "UI/Document/Layout/PositionedLayout.h"
#include "UI/Document/TextMeasurer.h"

#include <array>
#include <cctype>
#include <string>
#include <string_view>

namespace Solvarin::DocumentLayout {

namespace {

bool wraps(const ComputedStyle& s)
{
    return s.whiteSpace == WhiteSpace::Normal || s.whiteSpace == WhiteSpace::PreWrap || s.whiteSpace == WhiteSpace::PreLine;
}

bool collapsesSpaces(const ComputedStyle& s)
{
    return s.whiteSpace == WhiteSpace::Normal || s.whiteSpace == WhiteSpace::NoWrap || s.whiteSpace == WhiteSpace::PreLine;
}

// `PreLine` is the one mode that both keeps line feeds and collapses spaces, so the trimming
// before a kept line feed in `textPieces` applies to it alone.
bool keepsNewlines(const ComputedStyle& s)
{
    return s.whiteSpace == WhiteSpace::Pre || s.whiteSpace == WhiteSpace::PreWrap || s.whiteSpace == WhiteSpace::PreLine;
}

// Only bytes below 0x80 change, so multi-byte UTF-8 sequences stay intact and the length stays the
// same. Any transform other than `None` and `Uppercase` lowers the text.
std::string transformed(std::string text, TextTransform transform)
{
    if (transform == TextTransform::None)
        return text;
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x80)
            c = static_cast<char>(transform == TextTransform::Uppercase ? std::toupper(static_cast<unsigned char>(c))
                                                                        : std::tolower(static_cast<unsigned char>(c)));
    return text;
}

float lineHeightOf(const ComputedStyle& s, const FontMetrics& metrics)
{
    switch (s.lineHeightKind) {
    case ComputedStyle::LineHeight::Number:
        return s.lineHeight * s.fontSize;
    case ComputedStyle::LineHeight::Length:
        return s.lineHeight;
    default:
        return metrics.lineHeight;
    }
}

// Above and below the baseline of a line-height box of `s`.
void lineExtents(const LayoutPass& pass, const ComputedStyle& s, float& above, float& below)
{
    const FontMetrics metrics = pass.text.metrics(pass.faceOf(s), s.fontSize);
    const float height = lineHeightOf(s, metrics);
    // Spare line height is split evenly above and below the font: ascent 12, descent 4 and a line
    // height of 20 give 14 above and 6 below. A line height smaller than the font makes the share
    // negative and pulls both sides in.
    above = (height - (metrics.ascent + metrics.descent)) / 2.0f + metrics.ascent;
    below = height - above;
}

// The pieces of a text node, made again only when its text or what measures it changed.
const std::vector<TextPiece>& textPieces(LayoutPass& pass, Element& node, const ComputedStyle& s)
{
    ElementLayoutState& st = node.layoutState();
    const int face = pass.faceOf(s);
    const std::string& given = node.text();
    // The available width is not part of this key, since pieces do not depend on it. Any new input
    // that changes the shaped text or its widths has to be both compared here and stored below, or
    // stale pieces are returned.
    if (st.piecesGeneration == pass.generation && st.piecesFace == face && st.piecesSize == s.fontSize
        && st.piecesSpacing == s.letterSpacing && st.piecesWhiteSpace == s.whiteSpace
        && st.piecesTransform == s.textTransform && st.piecesSource == given)
        return st.pieces;
    st.piecesGeneration = pass.generation;
    st.piecesFace = face;
    st.piecesSize = s.fontSize;
    st.piecesSpacing = s.letterSpacing;
    st.piecesWhiteSpace = s.whiteSpace;
    st.piecesTransform = s.textTransform;
    st.piecesSource = given;

    // Kept on the node because pieces, and later the line fragments, hold byte offsets into this
    // string and not into the node's own text.
    std::string& text = st.shapedText;
    // Valid text with no transform is read in place; the rest is made so first.
    std::string fixed;
    if (s.textTransform != TextTransform::None || !isValidUtf8(given))
        fixed = transformed(sanitizeUtf8(given), s.textTransform);
    const std::string& raw = fixed.empty() ? given : fixed;
    text.clear();
    text.reserve(raw.size());
    const bool collapse = collapsesSpaces(s);
    const bool newlines = keepsNewlines(s);
    for (const char c : raw) {
        const bool space = c == ' ' || c == '\t' || c == '\r' || c == '\f' || (c == '\n' && !newlines);
        if (c == '\n' && newlines) {
            // Collapsible spaces before a kept line feed go.
            while (collapse && !text.empty() && text.back() == ' ')
                text.pop_back();
            text += '\n';
            continue;
        }
        if (space) {
            // One leading space survives, because only `layoutInlineRun` knows whether the node
            // before ended in a space. Inside the text, a space, a tab and another space become
            // one space.
            if (collapse && !text.empty() && (text.back() == ' ' || text.back() == '\n'))
                continue;
            // Tabs, carriage returns and form feeds turn into plain spaces in every mode, so later
            // code has to look only for ' ' and '\n'.
            text += ' ';
            continue;
        }
        text += c;
    }
    std::vector<TextPiece>& out = st.pieces;
    out.clear();
    // A scratch list shared by the whole pass; its contents last only until the next text is
    // measured.
    std::vector<float>& advances = pass.advances;
    advances.clear();
    pass.text.advances(face, s.fontSize, text, advances);
    size_t codePoint = 0;
    // `codePoint` carries on from one call to the next, so pieces must be measured once each and
    // in order, line feeds included. Continuation bytes (10xxxxxx) are skipped because there is
    // one advance per code point: "é b" has four bytes but takes three advances.
    const auto widthOf = [&](size_t begin, size_t end) {
        float width = 0;
        for (size_t i = begin; i < end; ++i)
            if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
                width += (codePoint < advances.size() ? advances[codePoint] : 0.0f) + s.letterSpacing;
                ++codePoint;
            }
        return width;
    };
    for (size_t i = 0; i < text.size();) {
        size_t end = i + 1;
        // Each space and line feed is a piece of its own, while a word runs to the next one of
        // either.
        TextPiece::Kind kind = text[i] == '\n' ? TextPiece::Newline : text[i] == ' ' ? TextPiece::Space : TextPiece::Word;
        if (kind == TextPiece::Word)
            while (end < text.size() && text[end] != ' ' && text[end] != '\n')
                ++end;
        out.push_back({kind, static_cast<uint32_t>(i), static_cast<uint32_t>(end), widthOf(i, end)});
        i = end;
    }
    return out;
}

} // namespace

float layoutInlineRun(LayoutPass& pass, Element& e, const std::vector<Element*>& run, float avail, float top,
    size_t depth, bool measure)
{
    using Fragment = LineFragment;
    using Piece = TextPiece;
    ElementLayoutState& est = e.layoutState();
    const ComputedStyle& es = est.style;
    float strutAbove = 0, strutBelow = 0;
    lineExtents(pass, es, strutAbove, strutBelow);

    std::vector<Fragment> frags;
    // Every line starts with the extents of the container's own font, so a line with smaller text
    // or none at all keeps that height.
    std::vector<LineBox> lines(1, LineBox {0, strutAbove, strutBelow});
    std::vector<Element*> nodes; // every element and text node of the run, parents first
    float x = 0;
    bool lineHasContent = false;
    // The start of the run counts as following a space, which drops a collapsible space there.
    bool lastSpace = true;

    // Closes the current line and opens the next. Spaces at the end of the last text fragment are
    // taken off first: text 34 wide that ends in a space of 4 becomes 30 wide, and `end` moves
    // back over the space, so the line's width does not count it.
    const auto newLine = [&] {
        if (!frags.empty() && frags.back().line == lines.size() - 1 && frags.back().kind == Fragment::Text
            && frags.back().trailing > 0) {
            Fragment& last = frags.back();
            x -= last.trailing;
            last.width -= last.trailing;
            const std::string& shaped = last.owner->layoutState().shapedText;
            while (last.end > last.begin && shaped[last.end - 1] == ' ')
                --last.end;
            last.trailing = 0;
        }
        lines.back().width = x;
        lines.push_back({0, strutAbove, strutBelow});
        x = 0;
        lineHasContent = false;
        lastSpace = true;
    };
    const auto addToLine = [&](float above, float below) {
        lines.back().above = std::max(lines.back().above, above);
        lines.back().below = std::max(lines.back().below, below);
    };

    // Depth-first over the run without recursion: an entry with `exit` closes an inline element.
    struct Visit {
        Element* node;
        bool exit;
        // On an exit: the inline element's right margin, border and padding.
        float right = 0;
    };
    std::vector<Visit> stack;
    // Pushed backwards, so that the first child of the run is popped first.
    for (auto it = run.rbegin(); it != run.rend(); ++it)
        stack.push_back({*it, false});
    while (!stack.empty()) {
        const Visit visit = stack.back();
        stack.pop_back();
        Element& n = *visit.node;
        ElementLayoutState& ns = n.layoutState();
        const ComputedStyle& s = ns.style;
        if (visit.exit) {
            const float width = visit.right;
            float above = 0, below = 0;
            lineExtents(pass, s, above, below);
            frags.push_back({&n, Fragment::Marker, lines.size() - 1, x, width, above, below});
            x += width;
            continue;
        }
        if (!measure)
            nodes.push_back(&n);
        if (n.isText()) {
            const std::vector<Piece>& list = textPieces(pass, n, s);
            const std::string& text = ns.shapedText;
            // A collapsible space right after one of an earlier node goes.
            const bool skipFirstSpace = collapsesSpaces(s) && lastSpace;
            float above = 0, below = 0;
            lineExtents(pass, s, above, below);
            // Points into `frags`, which may move its storage on growth. It stays valid because
            // within this loop the only push is the one that sets it again.
            Fragment* current = nullptr;
            for (const Piece& piece : list) {
                if (piece.kind == Piece::Newline) {
                    newLine();
                    current = nullptr;
                    // Gives the line just opened the height of this text, even if nothing follows
                    // on it.
                    addToLine(above, below);
                    continue;
                }
                if (piece.kind == Piece::Space && ((!lineHasContent && collapsesSpaces(s)) || (skipFirstSpace && &piece == &list.front())))
                    continue;
                // Breaks come only before a word and only when the line already has content, so a
                // word wider than the line stays whole and overflows. Spaces never cause a break;
                // those left at the end are trimmed by `newLine`.
                if (piece.kind == Piece::Word && wraps(s) && lineHasContent && x + piece.width > avail + 0.01f) {
                    newLine();
                    current = nullptr;
                }
                float width = piece.width;
                if (piece.kind == Piece::Word && !lineHasContent && piece.begin > 0) {
                    // A word that starts a line does not kern with the space it was broken at.
                    pass.advances.clear();
                    // Overwriting the scratch advances does no harm here, as the widths of the
                    // pieces are already stored.
                    const std::string_view word(text.data() + piece.begin, piece.end - piece.begin);
                    pass.text.advances(pass.faceOf(s), s.fontSize, word, pass.advances);
                    width = 0;
                    for (const float a : pass.advances)
                        width += a + s.letterSpacing;
                }
                if (!current || current->line != lines.size() - 1) {
                    frags.push_back({&n, Fragment::Text, lines.size() - 1, x, 0, above, below, 0, piece.begin, piece.begin});
                    current = &frags.back();
                }
                current->width += width;
                current->end = piece.end;
                // Adds up the spaces since the last word, which is the amount `newLine` may take
                // off; a word resets it to 0.
                current->trailing = piece.kind == Piece::Space ? current->trailing + width : 0.0f;
                x += width;
                lineHasContent = true;
                addToLine(above, below);
            }
            // A line feed counts as a space for the next node. An empty text node leaves the flag
            // as it was.
            if (!list.empty())
                lastSpace = list.back().kind != Piece::Word;
            continue;
        }
        if (n.tag() == "br") {
            float above = 0, below = 0;
            lineExtents(pass, s, above, below);
            addToLine(above, below);
            newLine();
            continue;
        }
        if (atomicInline(n, s)) {
            float width = 0, height = 0;
            // A measure needs only a width, so the box is not laid out and its height stays 0.
            if (measure) {
                width = pass.intrinsicOuter(n, depth + 1);
            } else {
                pass.layoutBox(n, {avail, InlineBlockHeight, avail, Shrink, -1, -1}, depth + 1);
                width = ns.margin[Left] + ns.width + ns.margin[Right];
                height = ns.margin[Top] + ns.height + ns.margin[Bottom];
            }
            // Breaking before a box follows the container's white-space, while words follow the
            // style of their own text node.
            if (wraps(es) && lineHasContent && x + width > avail + 0.01f)
                newLine();
            // The whole margin box stands on the baseline: its height goes above and nothing
            // below.
            frags.push_back({&n, Fragment::Atomic, lines.size() - 1, x, width, height, 0});
            x += width;
            lineHasContent = true;
            lastSpace = false;
            addToLine(height, 0);
            continue;
        }
        // An inline element: its left edges, its children, then its right edges. A measure of the widest
        // line resolves them on the side: the element's kept layout keeps its own.
        std::array<float, 4> margin {}, border {}, padding {};
        resolveEdgesOf(s, avail, margin, border, padding);
        if (!measure) {
            ns.margin = margin;
            ns.border = border;
            ns.padding = padding;
        }
        const float width = margin[Left] + border[Left] + padding[Left];
        float above = 0, below = 0;
        lineExtents(pass, s, above, below);
        frags.push_back({&n, Fragment::Marker, lines.size() - 1, x, width, above, below});
        x += width;
        // Pushed before the children, so it is popped after all of them. The right edges travel in
        // the entry because a measure does not store them on the element.
        stack.push_back({&n, true, margin[Right] + border[Right] + padding[Right]});
        // Past the depth limit the children are skipped, but the exit entry is already on the
        // stack, so both edges still appear.
        if (depth + n.depth() > LayoutEngine::MaxDepth + e.depth())
            continue;
        for (size_t i = n.childCount(); i-- > 0;) {
            Element& child = *n.child(i);
            if (!displayedForLayout(child)) {
                if (!measure)
                    pass.finishHidden(child);
                continue;
            }
            if (child.layoutState().style.outOfFlow()) {
                // A measure neither hides nor defers anything, so it can run without disturbing
                // the positioning of the real layout.
                if (!measure)
                    deferPositioned(pass, child, n, 0, 0);
                continue;
            }
            stack.push_back({&child, false});
        }
    }
    // `newLine` trims and records the last line but also opens another one, which is removed
    // again.
    newLine();
    lines.pop_back();

    float widest = 0;
    for (const LineBox& line : lines)
        widest = std::max(widest, line.width);
    // Block flow reads this right after its call, before another run can replace it.
    pass.lastRunWidth = widest;
    if (measure)
        return widest;
    return placeLineBoxes(pass, e, frags, lines, nodes, avail, top);
}

} // namespace Solvarin::DocumentLayout
