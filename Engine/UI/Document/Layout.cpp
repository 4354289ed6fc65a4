/*
 * Turns a styled element tree into boxes with sizes, scroll extents, text runs and positions
 * relative to an anchor element. LayoutEngine::layout runs one Pass from the document down: a box
 * whose kept result still fits is reused, otherwise its width is settled, its children are laid
 * out as blocks, inline lines or flex lines, and its height follows from them. A box sizes itself,
 * while its position is written by whoever placed it. Absolute and fixed boxes wait in a stack of
 * frames until their containing block has its size. Results and memos live in each element's
 * layout state, and viewBorderBox later adds up the anchors to get view coordinates.
 */
#include "UI/Document/Layout.h"

#include "UI/Document/Document.h"
#include "UI/Document/Element.h"
#include "UI/Document/TextMeasurer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <unordered_map>

namespace Solvarin {

namespace {

// The finite ceiling for lengths. It also serves as the available width when a run is measured
// without wrapping.
constexpr float Huge = ComputedStyle::MaxLength;
// The containing block height of atomic inline boxes: unknown, so their percentage heights and offsets
// resolve as on a first layout, whatever the line's block was laid out at before.
constexpr float InlineBlockHeight = -1.0f;

// How an auto width is found: Fill takes all the room, Shrink takes the content's width up to that
// room. The cached mode is set to -1 where no kept layout may match, since that equals neither.
enum Mode : int { Fill = 0, Shrink = 1 };

// What a parent tells a box before it is sized. The fields are compared for exact equality when a
// kept or measured result is looked up, so the same situation has to produce the same numbers.
struct Constraint {
    // The base for percentages of widths and of all margins and paddings.
    float cbWidth = 0;
    /// Negative when the containing block's height is not known yet.
    float cbHeight = -1;
    // The room for the margin box. It is smaller than cbWidth when an absolute box has insets.
    float avail = 0;
    int mode = Fill;
    // Forced sizes are border-box sizes that replace the styled ones, skipping the minimum and
    // maximum too; negative means not forced.
    float forcedWidth = -1;
    float forcedHeight = -1;
};

bool displayedForLayout(const Element& e)
{
    // An element without a state, not yet styled or nested too deep counts as hidden, so the style
    // is read only after those tests.
    const ElementLayoutState* st = e.layoutStateIfAny();
    return e.isShown() && st && st->styled && !st->tooDeep && st->style.display != Display::None;
}

bool replaced(const Element& e)
{
    return e.tag() == "img";
}

bool blockLevel(const Element& e, const ComputedStyle& s)
{
    return !e.isText() && (s.display == Display::Block || s.display == Display::Flex);
}

// Takes one undivided place on a line. Block-level elements are included because a block inside an
// inline element reaches inlineRun like any other child.
bool atomicInline(const Element& e, const ComputedStyle& s)
{
    return !e.isText() && (s.display == Display::InlineBlock || replaced(e) || blockLevel(e, s));
}

float hEdges(const ElementLayoutState& st)
{
    return st.border[Left] + st.border[Right] + st.padding[Left] + st.padding[Right];
}

float vEdges(const ElementLayoutState& st)
{
    return st.border[Top] + st.border[Bottom] + st.padding[Top] + st.padding[Bottom];
}

// All four sides resolve percentages against the containing width, top and bottom too. Padding and
// border are held at 0 or more, while a margin may stay negative.
void resolveEdgesOf(const ComputedStyle& s, float cbWidth, std::array<float, 4>& margin, std::array<float, 4>& border,
    std::array<float, 4>& padding)
{
    for (int i = 0; i < 4; ++i) {
        margin[i] = s.margin[i].resolve(cbWidth, 0.0f);
        padding[i] = std::max(0.0f, s.padding[i].resolve(cbWidth, 0.0f));
        border[i] = std::clamp(s.borderWidth[i], 0.0f, Huge);
    }
}

void resolveEdges(ElementLayoutState& st, float cbWidth)
{
    resolveEdgesOf(st.style, cbWidth, st.margin, st.border, st.padding);
}

// A specified size as a content-box size; negative when it is auto or a percentage of an unknown size.
float specifiedContent(const StyleLength& length, float base, float edges, BoxSizing sizing)
{
    if (length.isAuto() || length.isNone())
        return -1.0f;
    const float value = length.resolve(base, -1.0f);
    if (value < 0.0f)
        return -1.0f;
    // A border-box width of 100 with edges of 30 leaves 70 for content, and with edges of 120 it
    // leaves 0. A content-box width stays 100.
    return sizing == BoxSizing::BorderBox ? std::max(0.0f, value - edges) : value;
}

float clampSize(float size, const StyleLength& minimum, const StyleLength& maximum, float base, float edges, BoxSizing sizing)
{
    // A maximum that cannot be resolved is ignored and such a minimum counts as 0. The minimum is
    // applied last and so wins: size 50 with maximum 40 and minimum 60 gives 60.
    const float high = maximum.isNone() ? Huge : specifiedContent(maximum, base, edges, sizing);
    const float low = std::max(0.0f, specifiedContent(minimum, base, edges, sizing));
    if (high >= 0.0f)
        size = std::min(size, high);
    return std::max(size, low);
}

float attributeNumber(const Element& e, std::string_view name)
{
    const std::string* text = e.attribute(name);
    if (!text || text->empty())
        return -1.0f;
    char* end = nullptr;
    const float value = std::strtof(text->c_str(), &end);
    // "120" and "120px" both give 120; "50%", a negative number or one too large for a float
    // counts as not given, which is -1.
    if (!std::isfinite(value) || value < 0.0f || (end && *end != '\0' && std::string_view(end) != "px"))
        return -1.0f;
    return std::min(value, Huge);
}

// The three white-space tests overlap on purpose of the values: PreLine wraps, collapses spaces
// and keeps newlines, while Pre only keeps newlines.
bool wraps(const ComputedStyle& s)
{
    return s.whiteSpace == WhiteSpace::Normal || s.whiteSpace == WhiteSpace::PreWrap || s.whiteSpace == WhiteSpace::PreLine;
}

bool collapsesSpaces(const ComputedStyle& s)
{
    return s.whiteSpace == WhiteSpace::Normal || s.whiteSpace == WhiteSpace::NoWrap || s.whiteSpace == WhiteSpace::PreLine;
}

bool keepsNewlines(const ComputedStyle& s)
{
    return s.whiteSpace == WhiteSpace::Pre || s.whiteSpace == WhiteSpace::PreWrap || s.whiteSpace == WhiteSpace::PreLine;
}

std::string transformed(std::string text, TextTransform transform)
{
    if (transform == TextTransform::None)
        return text;
    // Only ASCII bytes change case. Bytes from 0x80 up belong to multi-byte UTF-8 sequences and
    // would be broken by a bytewise conversion.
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

// Above and below the baseline of a line-height box.
void lineExtents(const ComputedStyle& s, const FontMetrics& metrics, float& above, float& below)
{
    const float height = lineHeightOf(s, metrics);
    // The space left over from ascent and descent is split evenly above and below: height 20 with
    // ascent 10 and descent 4 gives 3 + 10 = 13 above and 7 below. With a height under 14 the
    // split is negative and the lines move closer together.
    above = (height - (metrics.ascent + metrics.descent)) / 2.0f + metrics.ascent;
    below = height - above;
}

} // namespace

float ElementLayoutState::maxScrollTop() const
{
    return std::max(0.0f, scrollHeight - clientHeight());
}

// The working state of one layout run. Its methods call each other recursively down the tree and
// share the frames, the scratch advances and the measuring count.
struct LayoutEngine::Pass {
    const LayoutEngine& engine;
    Element* root = nullptr;
    // Boxes computed, measured ones included, plus inline nodes placed on lines. Boxes reused from
    // a kept or measured result add nothing.
    size_t count = 0;
    /// Tells this pass's memos from those of earlier passes.
    uint64_t id = 0;
    /// Above zero while a box is only measured: boxes below are sized, not placed for good, and the
    /// absolute boxes below wait for the layout that places them.
    int measuring = 0;

    using Pending = DeferredBox;
    // An open containing block and the boxes that wait for its final size.
    struct Frame {
        Element* block;
        std::vector<Pending> pending;
    };
    // Innermost block at the back. While the document is being computed its frame is at the front,
    // where fixed boxes are sent.
    std::vector<Frame> frames {};
    // Scratch for text measuring, cleared before each use. Its contents do not outlive the next
    // call to pieces().
    std::vector<float> advances {};
    // Fixed boxes placed by a block other than the document. That happens while the document
    // places its own waiting boxes: its frame is already popped, so a fixed box found below one of
    // them lands in that box's frame.
    std::vector<PlacedFixedBox> placedFixed {};

    using Piece = TextPiece;
    // A part of one node on one line: a slice of text, an atomic box, or a marker for the left or
    // right edges of an inline element. x counts from the line's start, above and below from its
    // baseline.
    struct Fragment {
        Element* owner;
        enum Kind { Text, Atomic, Marker } kind;
        size_t line;
        float x, width, above, below;
        // Width of the spaces the fragment currently ends in, which newLine takes off again.
        float trailing = 0;
        // The bytes of the owner's shaped text on this line.
        size_t begin = 0, end = 0;
    };
    // Line height is above + below. The two are kept apart because everything on the line shares
    // one baseline.
    struct Line {
        float width = 0, above = 0, below = 0;
    };

    int faceOf(const ComputedStyle& s) const
    {
        return engine.m_text.resolve(s.fontFamily, s.fontWeight, s.italic);
    }

    // The pieces of a text node, made again only when its text or what measures it changed.
    const std::vector<Piece>& pieces(Element& node, const ComputedStyle& s)
    {
        ElementLayoutState& st = node.layoutState();
        const int face = faceOf(s);
        const std::string& given = node.text();
        // Each input that affects shaping is compared, the source text included, so any difference
        // rebuilds the pieces and an unchanged node costs one string comparison.
        if (st.piecesGeneration == engine.m_generation && st.piecesFace == face && st.piecesSize == s.fontSize
            && st.piecesSpacing == s.letterSpacing && st.piecesWhiteSpace == s.whiteSpace
            && st.piecesTransform == s.textTransform && st.piecesSource == given)
            return st.pieces;
        st.piecesGeneration = engine.m_generation;
        st.piecesFace = face;
        st.piecesSize = s.fontSize;
        st.piecesSpacing = s.letterSpacing;
        st.piecesWhiteSpace = s.whiteSpace;
        st.piecesTransform = s.textTransform;
        st.piecesSource = given;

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
        // With newlines kept and spaces collapsed, "a", two spaces, a line feed, a space and "b"
        // become "a", line feed, "b". A leading space of the node stays, since only inlineRun
        // knows what comes before it on the line.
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
                if (collapse && !text.empty() && (text.back() == ' ' || text.back() == '\n'))
                    continue;
                text += ' ';
                continue;
            }
            text += c;
        }
        std::vector<Piece>& out = st.pieces;
        out.clear();
        advances.clear();
        // The text is measured whole, so an advance may depend on its neighbours across piece
        // borders. One advance is expected per code point.
        engine.m_text.advances(face, s.fontSize, text, advances);
        size_t codePoint = 0;
        // Adds up the advances of the code points that start in the byte range; UTF-8 continuation
        // bytes are passed over, so a two-byte letter counts once. codePoint carries on from call
        // to call, so the ranges must follow each other from the start without gaps.
        const auto widthOf = [&](size_t begin, size_t end) {
            float width = 0;
            for (size_t i = begin; i < end; ++i)
                if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
                    width += (codePoint < advances.size() ? advances[codePoint] : 0.0f) + s.letterSpacing;
                    ++codePoint;
                }
            return width;
        };
        // Each space and each newline is a piece of its own, and a word runs to the next of them.
        // A newline goes through widthOf as well, which keeps the code point count in step.
        for (size_t i = 0; i < text.size();) {
            size_t end = i + 1;
            Piece::Kind kind = text[i] == '\n' ? Piece::Newline : text[i] == ' ' ? Piece::Space : Piece::Word;
            if (kind == Piece::Word)
                while (end < text.size() && text[end] != ' ' && text[end] != '\n')
                    ++end;
            out.push_back({kind, static_cast<uint32_t>(i), static_cast<uint32_t>(end), widthOf(i, end)});
            i = end;
        }
        return out;
    }

    void naturalImageSize(const Element& e, float& width, float& height)
    {
        width = attributeNumber(e, "width");
        height = attributeNumber(e, "height");
        float w = 0, h = 0;
        // The hook is asked only when an attribute is missing. A single missing side follows the
        // image's ratio: an image of 200 by 100 with a height attribute of 50 gets the width 200 *
        // 50 / 100 = 100.
        if ((width < 0 || height < 0) && engine.m_images && engine.m_images(e, w, h)) {
            if (width < 0 && height < 0) {
                width = w;
                height = h;
            } else if (width < 0) {
                width = h > 0 ? w * height / h : w;
            } else {
                height = w > 0 ? h * width / w : h;
            }
        }
        // Sides still unknown are -1 at this point and become 0.
        width = std::max(width, 0.0f);
        height = std::max(height, 0.0f);
    }

    // The widest the content box of `e` gets when nothing wraps.
    float intrinsicContent(Element& e, size_t depth)
    {
        if (depth > MaxDepth)
            return 0.0f;
        ElementLayoutState& st = e.layoutState();
        // Once per pass: nested flex rows ask it of every box below at every level.
        if (st.intrinsicPass == id && st.intrinsicDepth == depth)
            return st.intrinsicWidth;
        const float width = computeIntrinsic(e, depth);
        st.intrinsicPass = id;
        // Depth is part of the memo's key because the MaxDepth cut-off makes the width depend on
        // how deep the walk began.
        st.intrinsicDepth = depth;
        st.intrinsicWidth = width;
        return width;
    }

    float computeIntrinsic(Element& e, size_t depth)
    {
        ElementLayoutState& st = e.layoutState();
        if (replaced(e)) {
            float w = 0, h = 0;
            naturalImageSize(e, w, h);
            return w;
        }
        const ComputedStyle& s = st.style;
        float widest = 0.0f, sum = 0.0f;
        size_t items = 0;
        std::vector<Element*> run;
        // Neighbouring inline children are measured together as one unbroken line. A block-level
        // child ends the run, and so does the end of the list.
        const auto flushRun = [&] {
            if (!run.empty())
                widest = std::max(widest, inlineRun(e, run, Huge, 0.0f, depth, true));
            run.clear();
        };
        for (size_t i = 0; i < e.childCount(); ++i) {
            Element& c = *e.child(i);
            if (!displayedForLayout(c) || c.layoutState().style.outOfFlow())
                continue;
            if (s.display == Display::Flex) {
                // Text directly in a flex container takes no room, matching layoutFlex, which
                // hides it.
                if (c.isText())
                    continue;
                const float outer = intrinsicOuter(c, depth + 1);
                widest = std::max(widest, outer);
                sum += outer;
                ++items;
            } else if (blockLevel(c, c.layoutState().style)) {
                flushRun();
                widest = std::max(widest, intrinsicOuter(c, depth + 1));
            } else {
                run.push_back(&c);
            }
        }
        flushRun();
        // A flex row is as wide as its items side by side: 50, 30 and 20 with a gap of 10 need 100
        // + 2 * 10 = 120. Everything else needs just its widest child or line.
        if (s.display == Display::Flex
            && (s.flexDirection == FlexDirection::Row || s.flexDirection == FlexDirection::RowReverse) && items > 0)
            return sum + s.columnGap.resolve(0.0f, 0.0f) * static_cast<float>(items - 1);
        return widest;
    }

    // The margin box width of `e` when nothing wraps.
    float intrinsicOuter(Element& e, size_t depth)
    {
        // Measured on a copy: a kept layout of `e` must keep its resolved edges.
        ElementLayoutState st;
        st.style = e.layoutState().style;
        // The containing width is not known in this question, and -1 says so to every percentage.
        resolveEdges(st, -1.0f);
        const ComputedStyle& s = st.style;
        const float edges = hEdges(st);
        float content = specifiedContent(s.width, -1.0f, edges, s.boxSizing);
        if (content < 0)
            content = intrinsicContent(e, depth);
        content = clampSize(content, s.minWidth, s.maxWidth, -1.0f, edges, s.boxSizing);
        return content + edges + st.margin[Left] + st.margin[Right];
    }

    void finishHidden(Element& e)
    {
        ElementLayoutState& st = e.layoutState();
        // Clears what an earlier layout left, so a hidden box has no size or text, and marks it
        // done. Its descendants are not visited.
        st.x = st.y = st.width = st.height = 0;
        st.scrollWidth = st.scrollHeight = 0;
        st.runs.clear();
        st.laidOut = true;
        st.needsLayout = false;
        st.anchor = e.parent();
        st.anchoredToView = false;
    }

    void applyRelative(ElementLayoutState& st, float cbWidth, float cbHeight)
    {
        const ComputedStyle& s = st.style;
        if (s.position != Position::Relative)
            return;
        // Left wins over right and top over bottom when both are set. The shift is added after the
        // box was placed, and parents advance by size and margins, so siblings do not move.
        if (!s.inset[Left].isAuto())
            st.x += s.inset[Left].resolve(cbWidth, 0.0f);
        else if (!s.inset[Right].isAuto())
            st.x -= s.inset[Right].resolve(cbWidth, 0.0f);
        if (!s.inset[Top].isAuto())
            st.y += s.inset[Top].resolve(cbHeight, 0.0f);
        else if (!s.inset[Bottom].isAuto())
            st.y -= s.inset[Bottom].resolve(cbHeight, 0.0f);
    }

    // The box's kept layout is of these constraints and nothing below it changed since.
    bool kept(const ElementLayoutState& st, const Constraint& c) const
    {
        // The generation is compared too, so results made under another engine generation are
        // computed afresh even with equal constraints.
        return !st.needsLayout && st.laidOut && st.cacheContaining == c.cbWidth && st.cacheHeight == c.cbHeight
            && st.cacheWidth == c.avail && st.cacheMode == c.mode && st.cacheForcedWidth == c.forcedWidth
            && st.cacheForcedHeight == c.forcedHeight && st.cacheGeneration == engine.m_generation;
    }

    void remember(ElementLayoutState& st, const Constraint& c, size_t depth)
    {
        // Measured sizes hold for one pass. The first one stored in a new pass throws out those of
        // the pass before.
        if (st.measuredPass != id) {
            st.measured.clear();
            st.measuredPass = id;
        }
        // The edges are stored beside the size because automatic margins depend on the constraints
        // as well.
        st.measured.push_back({c.cbWidth, c.cbHeight, c.avail, c.forcedWidth, c.forcedHeight, c.mode, depth, st.width,
            st.height, st.scrollWidth, st.scrollHeight, st.margin, st.border, st.padding});
    }

    const MeasuredBox* recalled(const ElementLayoutState& st, const Constraint& c, size_t depth) const
    {
        if (st.measuredPass != id)
            return nullptr;
        for (const MeasuredBox& m : st.measured)
            if (m.cbWidth == c.cbWidth && m.cbHeight == c.cbHeight && m.avail == c.avail && m.mode == c.mode
                && m.forcedWidth == c.forcedWidth && m.forcedHeight == c.forcedHeight && m.depth == depth)
                return &m;
        return nullptr;
    }

    // Sizes the box under `c` for a parent that only needs its size (and margins) yet: the state holds them
    // after, but the box is laid out for good by a later `layoutBox`. Each box is measured once per set of
    // constraints in a pass, so nested flex lines cost once per level, not twice.
    void measureBox(Element& e, const Constraint& c, size_t depth)
    {
        ElementLayoutState& st = e.layoutState();
        // A kept layout already has the right size, and returning here leaves what lies below it
        // valid.
        if (kept(st, c))
            return;
        if (const MeasuredBox* m = recalled(st, c, depth)) {
            st.width = m->width;
            st.height = m->height;
            st.scrollWidth = m->scrollWidth;
            st.scrollHeight = m->scrollHeight;
            st.margin = m->margin;
            st.border = m->border;
            st.padding = m->padding;
            // Only the size and edges come back; the children may still be arranged for another
            // set of constraints.
            st.laidOut = true;
        } else {
            ++measuring;
            computeBox(e, c, depth);
            --measuring;
        }
        // What lies below is not this size's layout now.
        st.cacheMode = -1;
    }

    void layoutBox(Element& e, const Constraint& c, size_t depth)
    {
        // Below a measured box everything is merely measured too, so no descendant is taken as
        // placed for good.
        if (measuring > 0) {
            measureBox(e, c, depth);
            return;
        }
        ElementLayoutState& st = e.layoutState();
        if (kept(st, c)) {
            // Kept as it is; what it holds for blocks above still goes to them.
            for (const Pending& p : st.escaping)
                for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame)
                    if (frame->block == p.block || (!p.block && frame + 1 == frames.rend())) {
                        // Each box that waits joins the frame of its own containing block, sought
                        // from the innermost outwards. A fixed box has no block and goes to the
                        // outermost frame.
                        frame->pending.push_back(p);
                        break;
                    }
            // The fixed boxes placed below it take the view as it is now.
            for (const PlacedFixedBox& f : st.fixedWithin) {
                // The view's size is not part of the constraints that kept() compares, so these
                // boxes are placed again even though the box above them is reused. Recording them
                // again lets the ancestors being computed remember them as well.
                placedFixed.push_back(f);
                layoutPositioned(f.box, *f.block, f.depth);
            }
            return;
        }
        computeBox(e, c, depth);
    }

    void computeBox(Element& e, const Constraint& c, size_t depth)
    {
        ElementLayoutState& st = e.layoutState();
        ++count;
        const ComputedStyle& s = st.style;
        // Edges come first: both content sizes are found by subtracting them, and the children are
        // offset by them.
        resolveEdges(st, c.cbWidth);
        const float hEdge = hEdges(st), vEdge = vEdges(st);

        float natW = -1, natH = -1;
        if (replaced(e))
            naturalImageSize(e, natW, natH);

        float contentW = 0;
        if (c.forcedWidth >= 0) {
            contentW = std::max(0.0f, c.forcedWidth - hEdge);
        } else {
            contentW = specifiedContent(s.width, c.cbWidth, hEdge, s.boxSizing);
            // Two automatic margins centre a box of specified width: with 500 available, content
            // 300 and edges 20, the remaining 180 is split into 90 on each side.
            if (contentW >= 0 && c.mode == Fill && s.margin[Left].isAuto() && s.margin[Right].isAuto()) {
                const float free = std::max(0.0f, c.avail - contentW - hEdge);
                st.margin[Left] = st.margin[Right] = free / 2.0f;
            }
            if (contentW < 0 && natW >= 0) {
                contentW = natW;
            } else if (contentW < 0) {
                // An auto width fills the room or, when shrinking, takes the unwrapped content
                // width if that is smaller: content 120 in a room of 300 gives 120, content 400
                // gives 300.
                const float room = std::max(0.0f, c.avail - st.margin[Left] - st.margin[Right] - hEdge);
                contentW = c.mode == Fill ? room : std::min(intrinsicContent(e, depth), room);
            }
            contentW = clampSize(contentW, s.minWidth, s.maxWidth, c.cbWidth, hEdge, s.boxSizing);
        }
        // Stays -1 when the height depends on the content. The children then see an unknown
        // containing height, and percentage heights among them count as auto.
        float contentH = -1;
        if (c.forcedHeight >= 0)
            contentH = std::max(0.0f, c.forcedHeight - vEdge);
        else if (const float h = specifiedContent(s.height, c.cbHeight, vEdge, s.boxSizing); h >= 0)
            contentH = clampSize(h, s.minHeight, s.maxHeight, c.cbHeight, vEdge, s.boxSizing);
        else if (natH >= 0)
            contentH = natH;

        // A measure places no absolute box: the layout for good does.
        const bool block = measuring == 0 && (&e == root || s.isPositioned());
        // How many boxes wait in each open frame before the children run. Those added beyond these
        // counts come from below this box and are remembered as escaping it.
        std::vector<size_t> before;
        if (measuring == 0)
            for (const Frame& frame : frames)
                before.push_back(frame.pending.size());
        const size_t fixedBefore = placedFixed.size();
        // Opened after the counts were taken, so boxes that this block places itself are not
        // recorded as escaping.
        if (block)
            frames.push_back({&e, {}});
        float used = 0;
        float extentW = 0;
        if (!replaced(e))
            used = layoutChildren(e, contentW, contentH, depth, extentW);
        // The children's height is known now, so an auto height can be set and held to its limits.
        if (contentH < 0)
            contentH = clampSize(used, s.minHeight, s.maxHeight, c.cbHeight, vEdge, s.boxSizing);
        st.width = contentW + hEdge;
        st.height = contentH + vEdge;
        // The scroll extent is at least the client size, so content that fits gives a maximum
        // scroll of 0.
        st.scrollHeight = std::max(used + st.padding[Top] + st.padding[Bottom], st.clientHeight());
        st.scrollWidth = std::max(extentW + st.padding[Left] + st.padding[Right], st.clientWidth());
        st.laidOut = true;
        st.needsLayout = false;
        // The constraints are stored as they were received, because kept() compares them with the
        // next ones before any of this work is done.
        st.cacheContaining = c.cbWidth;
        st.cacheHeight = c.cbHeight;
        st.cacheWidth = c.avail;
        st.cacheMode = c.mode;
        st.cacheForcedWidth = c.forcedWidth;
        st.cacheForcedHeight = c.forcedHeight;
        st.cacheGeneration = engine.m_generation;
        remember(st, c, depth);
        if (block) {
            // The waiting boxes are moved out and the frame popped before any is placed: placing
            // one computes it, and that pushes frames of its own. It happens after the size is set
            // because right and bottom insets and percentages need it.
            std::vector<Pending> pending = std::move(frames.back().pending);
            frames.pop_back();
            for (const Pending& p : pending) {
                if (!p.block && &e != root)
                    placedFixed.push_back({p, &e, depth});
                layoutPositioned(p, e, depth);
            }
        }
        if (measuring == 0) {
            // Recorded so that a later pass which keeps this box can still hand these on to the
            // blocks above it.
            st.escaping.clear();
            for (size_t i = 0; i < before.size(); ++i)
                for (size_t j = before[i]; j < frames[i].pending.size(); ++j)
                    st.escaping.push_back(frames[i].pending[j]);
            st.fixedWithin.assign(placedFixed.begin() + static_cast<std::ptrdiff_t>(fixedBefore), placedFixed.end());
        }
        // Content may have become shorter since the last layout: a scroll of 300 is cut to 120
        // when that is now the most.
        if (e.scrollTop() > st.maxScrollTop())
            e.setScrollTop(st.maxScrollTop());
    }

    void deferPositioned(Element& c, Element& parent, float staticX, float staticY)
    {
        // A measure opens no frames, and the layout that places the parent comes through here
        // again.
        if (measuring > 0)
            return;
        const bool fixed = c.layoutState().style.position == Position::Fixed;
        // At least one frame must be open. The document and every positioned box open one when
        // laid out for good, and that covers both ways in.
        Frame& frame = fixed ? frames.front() : frames.back();
        frame.pending.push_back({&c, &parent, staticX, staticY, fixed ? nullptr : frame.block});
    }

    void layoutPositioned(const Pending& p, Element& block, size_t depth)
    {
        Element& c = *p.box;
        ElementLayoutState& st = c.layoutState();
        const ComputedStyle& s = st.style;
        const bool fixed = s.position == Position::Fixed;
        const ElementLayoutState& cb = block.layoutState();
        // Absolute boxes are placed within the padding box, so the origin lies inside the border
        // and the size is the client size. Fixed boxes take the view.
        const float cbX = fixed ? 0.0f : cb.border[Left];
        const float cbY = fixed ? 0.0f : cb.border[Top];
        const float cbW = fixed ? engine.m_viewWidth : cb.clientWidth();
        const float cbH = fixed ? engine.m_viewHeight : cb.clientHeight();
        // Stands for an automatic inset. No ordinary number could, since insets may be zero or
        // negative.
        const float nan = std::nanf("");
        const auto inset = [&](int side, float base) { return s.inset[side].isAuto() ? nan : s.inset[side].resolve(base, 0.0f); };
        const float l = inset(Left, cbW), r = inset(Right, cbW), t = inset(Top, cbH), b = inset(Bottom, cbH);
        Constraint k {cbW, cbH, cbW - (std::isnan(l) ? 0 : l) - (std::isnan(r) ? 0 : r), Shrink, -1, -1};
        const float mL = s.margin[Left].resolve(cbW, 0), mR = s.margin[Right].resolve(cbW, 0);
        const float mT = s.margin[Top].resolve(cbW, 0), mB = s.margin[Bottom].resolve(cbW, 0);
        // With both insets set and an auto width, the box spans the distance: 400 wide with insets
        // 10 and 20 and no margins forces 370. Height works alike below.
        if (s.width.isAuto() && !std::isnan(l) && !std::isnan(r))
            k.forcedWidth = std::max(0.0f, cbW - l - r - mL - mR);
        if (s.height.isAuto() && !std::isnan(t) && !std::isnan(b))
            k.forcedHeight = std::max(0.0f, cbH - t - b - mT - mB);
        k.avail = std::max(0.0f, k.avail);
        // Laid out before it is positioned, because a right or bottom inset needs the finished
        // width or height.
        layoutBox(c, k, depth + 1);

        if (!fixed && std::isnan(l) && std::isnan(r) && std::isnan(t) && std::isnan(b)) {
            // At its static place: kept relative to its parent, so it moves with it when that moves.
            st.x = p.staticX + mL;
            st.y = p.staticY + mT;
            st.anchor = p.parent;
            st.anchoredToView = false;
            return;
        }
        // The static place is given relative to the parent, so the offsets of the boxes up to the
        // containing block are added to express it in the block's coordinates. It is used for an
        // axis on which both insets are automatic.
        float sx = p.staticX, sy = p.staticY;
        for (const Element* a = p.parent; a && a != &block; a = a->layoutState().anchor) {
            sx += a->layoutState().x;
            sy += a->layoutState().y;
            if (a->layoutState().anchoredToView)
                break;
        }
        // Left wins over right. From the right, a box 100 wide with an inset of 20 in a block of
        // 400 with no border starts at 400 - 20 - 100 = 280.
        st.x = !std::isnan(l) ? cbX + l + mL : !std::isnan(r) ? cbX + cbW - r - mR - st.width : sx + mL;
        st.y = !std::isnan(t) ? cbY + t + mT : !std::isnan(b) ? cbY + cbH - b - mB - st.height : sy + mT;
        st.anchor = fixed ? nullptr : &block;
        st.anchoredToView = fixed;
    }

    // Stacks the children from the top of the content box and returns the height they use; extentW
    // receives the widest extent. Neighbouring inline children are gathered into a run, which has
    // to be flushed before a block is placed so that y already includes its lines.
    float layoutChildren(Element& e, float contentW, float contentH, size_t depth, float& extentW)
    {
        ElementLayoutState& st = e.layoutState();
        if (st.style.display == Display::Flex)
            return layoutFlex(e, contentW, contentH, depth, extentW);
        const float left = st.border[Left] + st.padding[Left];
        const float top = st.border[Top] + st.padding[Top];
        float y = 0;
        std::vector<Element*> run;
        const auto flushRun = [&] {
            if (!run.empty()) {
                const float height = inlineRun(e, run, contentW, y, depth, false);
                extentW = std::max(extentW, m_lastRunWidth);
                y += height;
            }
            run.clear();
        };
        for (size_t i = 0; i < e.childCount(); ++i) {
            Element& c = *e.child(i);
            ElementLayoutState& cs = c.layoutState();
            if (!displayedForLayout(c)) {
                finishHidden(c);
                continue;
            }
            if (cs.style.outOfFlow()) {
                // The place it would have had in the flow is passed along; the box itself does not
                // move y.
                deferPositioned(c, e, left, top + y);
                continue;
            }
            if (!blockLevel(c, cs.style)) {
                run.push_back(&c);
                continue;
            }
            flushRun();
            // Must come before the margins are read below, since computing the box resolves them
            // and may centre it.
            layoutBox(c, {contentW, contentH, contentW, Fill, -1, -1}, depth + 1);
            cs.anchor = &e;
            cs.anchoredToView = false;
            cs.x = left + cs.margin[Left];
            cs.y = top + y + cs.margin[Top];
            applyRelative(cs, contentW, contentH);
            extentW = std::max(extentW, cs.margin[Left] + cs.width + cs.margin[Right]);
            // Vertical margins add up and do not collapse: bottom 10 followed by top 20 leaves 30
            // between two blocks.
            y += cs.margin[Top] + cs.height + cs.margin[Bottom];
        }
        flushRun();
        return y;
    }

    // A second result of inlineRun, to be read right after the call. The run sets it after its
    // atomic boxes are laid out, so runs nested in those do not leave their width here.
    float m_lastRunWidth = 0;

    // Lays out (or, with `measure`, only measures: the widest line) a run of
    // inline-level children of `e` from `top` of its content box; returns the run's height.
    float inlineRun(Element& e, const std::vector<Element*>& run, float avail, float top, size_t depth, bool measure)
    {
        ElementLayoutState& est = e.layoutState();
        const ComputedStyle& es = est.style;
        float strutAbove = 0, strutBelow = 0;
        // The element's own font sets the least height of every line, so a line of small text is
        // not lower than its container's line height.
        lineExtents(es, engine.m_text.metrics(faceOf(es), es.fontSize), strutAbove, strutBelow);

        std::vector<Fragment> frags;
        std::vector<Line> lines(1, Line {0, strutAbove, strutBelow});
        std::vector<Element*> nodes; // every element and text node of the run, parents first
        float x = 0;
        // No break is made before the first content of a line, so a word wider than the room
        // overflows alone on its line and the loop still moves on.
        bool lineHasContent = false;
        // True at the start so that a collapsible space at the beginning of the run is dropped.
        bool lastSpace = true;

        const auto newLine = [&] {
            // Spaces at the end of a line are cut from both the width and the byte range, so they
            // neither shift aligned text nor appear in the text run.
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
            // The two maxima are separate: text with 13 above and 7 below beside a box of 40 above
            // and 0 below makes a line of 47, not 40.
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
        // The stack returns the last entry first, so nodes are pushed in reverse to be visited in
        // document order.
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
                lineExtents(s, engine.m_text.metrics(faceOf(s), s.fontSize), above, below);
                frags.push_back({&n, Fragment::Marker, lines.size() - 1, x, width, above, below});
                x += width;
                continue;
            }
            if (!measure)
                nodes.push_back(&n);
            if (n.isText()) {
                const std::vector<Piece>& list = pieces(n, s);
                const std::string& text = ns.shapedText;
                // A collapsible space right after one of an earlier node goes.
                const bool skipFirstSpace = collapsesSpaces(s) && lastSpace;
                float above = 0, below = 0;
                lineExtents(s, engine.m_text.metrics(faceOf(s), s.fontSize), above, below);
                Fragment* current = nullptr;
                for (const Piece& piece : list) {
                    if (piece.kind == Piece::Newline) {
                        // The line after the break gets this text's extents even if nothing
                        // follows, so an empty last line still has its height.
                        newLine();
                        current = nullptr;
                        addToLine(above, below);
                        continue;
                    }
                    // Collapsible spaces are dropped at the start of a line, and at the start of
                    // the node when the text before it ended in one.
                    if (piece.kind == Piece::Space && ((!lineHasContent && collapsesSpaces(s)) || (skipFirstSpace && &piece == &list.front())))
                        continue;
                    // The tolerance keeps rounding from breaking a line that fits: with 80 used of
                    // 100, a word of 20.005 stays and one of 25 moves to the next line.
                    if (piece.kind == Piece::Word && wraps(s) && lineHasContent && x + piece.width > avail + 0.01f) {
                        newLine();
                        current = nullptr;
                    }
                    float width = piece.width;
                    if (piece.kind == Piece::Word && !lineHasContent && piece.begin > 0) {
                        // A word that starts a line does not kern with the space it was broken at.
                        advances.clear();
                        const std::string_view word(text.data() + piece.begin, piece.end - piece.begin);
                        engine.m_text.advances(faceOf(s), s.fontSize, word, advances);
                        width = 0;
                        for (const float a : advances)
                            width += a + s.letterSpacing;
                    }
                    // Consecutive pieces of a node on one line share a fragment and so become one
                    // text run. The pointer stays valid because within this loop frags grows just
                    // here, where it is set anew.
                    if (!current || current->line != lines.size() - 1) {
                        frags.push_back({&n, Fragment::Text, lines.size() - 1, x, 0, above, below, 0, piece.begin, piece.begin});
                        current = &frags.back();
                    }
                    current->width += width;
                    current->end = piece.end;
                    // Grows over a row of spaces and goes back to 0 at a word, so spaces between
                    // words are not trimmed.
                    current->trailing = piece.kind == Piece::Space ? current->trailing + width : 0.0f;
                    x += width;
                    lineHasContent = true;
                    addToLine(above, below);
                }
                // An empty text node leaves the flag as it was, so the spaces on either side of it
                // still collapse.
                if (!list.empty())
                    lastSpace = list.back().kind != Piece::Word;
                continue;
            }
            if (n.tag() == "br") {
                float above = 0, below = 0;
                lineExtents(s, engine.m_text.metrics(faceOf(s), s.fontSize), above, below);
                addToLine(above, below);
                newLine();
                continue;
            }
            if (atomicInline(n, s)) {
                float width = 0, height = 0;
                // Measuring asks for the unwrapped width alone and leaves the box's own state as
                // it is; the height is not needed then.
                if (measure) {
                    width = intrinsicOuter(n, depth + 1);
                } else {
                    layoutBox(n, {avail, InlineBlockHeight, avail, Shrink, -1, -1}, depth + 1);
                    width = ns.margin[Left] + ns.width + ns.margin[Right];
                    height = ns.margin[Top] + ns.height + ns.margin[Bottom];
                }
                if (wraps(es) && lineHasContent && x + width > avail + 0.01f)
                    newLine();
                // The whole margin box counts as above, so its bottom edge rests on the baseline.
                frags.push_back({&n, Fragment::Atomic, lines.size() - 1, x, width, height, 0});
                x += width;
                lineHasContent = true;
                // A space that follows the box is kept, even if there was one before it.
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
            lineExtents(s, engine.m_text.metrics(faceOf(s), s.fontSize), above, below);
            frags.push_back({&n, Fragment::Marker, lines.size() - 1, x, width, above, below});
            x += width;
            // Pushed before the children, so it is popped after all of them and closes the element
            // with its right edges.
            stack.push_back({&n, true, margin[Right] + border[Right] + padding[Right]});
            // The nesting below `e` is added to the depth of `e` itself. Beyond the limit the
            // children are passed over, yet the closing marker still comes.
            if (depth + n.depth() > MaxDepth + e.depth())
                continue;
            for (size_t i = n.childCount(); i-- > 0;) {
                Element& child = *n.child(i);
                if (!displayedForLayout(child)) {
                    // A measure leaves hidden children alone, so that it does not disturb the kept
                    // layout.
                    if (!measure)
                        finishHidden(child);
                    continue;
                }
                if (child.layoutState().style.outOfFlow()) {
                    if (!measure)
                        deferPositioned(child, n, 0, 0);
                    continue;
                }
                stack.push_back({&child, false});
            }
        }
        // Closes the last line, which trims it and stores its width. That also opens an empty
        // line, removed at once, so the line numbers in the fragments stay right.
        newLine();
        lines.pop_back();

        float widest = 0;
        for (const Line& line : lines)
            widest = std::max(widest, line.width);
        m_lastRunWidth = widest;
        if (measure)
            return widest;

        const float left = est.border[Left] + est.padding[Left];
        // `top` is the height already used by earlier blocks and runs in the content box.
        const float contentTop = est.border[Top] + est.padding[Top] + top;
        std::vector<float> lineTop(lines.size());
        float height = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            lineTop[i] = height;
            height += lines[i].above + lines[i].below;
        }
        // The share of the free space that goes before the line: with 200 available and a line of
        // 140, centring shifts it by 30 and right alignment by 60. A line wider than the room is
        // not shifted.
        const float align = es.textAlign == TextAlign::Center ? 0.5f : es.textAlign == TextAlign::Right ? 1.0f : 0.0f;

        // The rectangle around all fragments of each node, in the coordinates of `e`. An inline
        // element that spans two lines gets one rectangle that covers both parts.
        std::unordered_map<const Element*, LayoutRect> rects;
        const auto unite = [&](const Element* node, const LayoutRect& r) {
            auto [it, fresh] = rects.try_emplace(node, r);
            if (fresh)
                return;
            LayoutRect& u = it->second;
            const float x0 = std::min(u.x, r.x), y0 = std::min(u.y, r.y);
            const float x1 = std::max(u.x + u.width, r.x + r.width), y1 = std::max(u.y + u.height, r.y + r.height);
            u = {x0, y0, x1 - x0, y1 - y0};
        };
        // The fragments below append their runs, so those of the previous layout have to go first.
        for (const Element* node : nodes)
            node->layoutState().runs.clear();
        for (const Fragment& f : frags) {
            const Line& line = lines[f.line];
            const float offset = std::max(0.0f, avail - line.width) * align;
            const float fx = left + offset + f.x;
            // Lowers a fragment by the difference in extents so that baselines meet: with 40 above
            // for the line and 13 for the text, the text starts 27 down.
            const float fy = contentTop + lineTop[f.line] + line.above - f.above;
            const LayoutRect r {fx, fy, f.width, f.above + f.below};
            if (f.kind == Fragment::Text)
                f.owner->layoutState().runs.push_back({fx, fy, f.width, f.above + f.below, f.above,
                    f.owner->layoutState().shapedText.substr(f.begin, f.end - f.begin)});
            if (f.kind == Fragment::Atomic) {
                ElementLayoutState& as = f.owner->layoutState();
                // The margins were resolved when the box was laid out in the loop above. The
                // relative shift comes before its rectangle is stored, so what is kept is where
                // the box really stands.
                as.x = fx + as.margin[Left];
                as.y = fy + as.margin[Top];
                applyRelative(as, avail, InlineBlockHeight);
                unite(f.owner, {as.x, as.y, as.width, as.height});
            } else {
                unite(f.owner, r);
            }
            // Every inline element between the owner and `e` grows to hold the fragment. For an
            // atomic box they take its margin box without the relative shift.
            for (const Element* a = f.owner->parent(); a && a != &e; a = a->parent())
                unite(a, f.kind == Fragment::Atomic ? LayoutRect {fx, fy, f.width, f.above} : r);
        }
        // Boxes relative to their parents; text runs relative to their text node.
        for (Element* node : nodes) {
            ElementLayoutState& ns = node->layoutState();
            const auto found = rects.find(node);
            // A node that left no fragment, such as a "br" or text whose spaces were all dropped,
            // gets an empty box at the top of the run.
            const LayoutRect r = found == rects.end() ? LayoutRect {left, contentTop, 0, 0} : found->second;
            LayoutRect parent {0, 0, 0, 0};
            // For a direct child of `e` the parent rectangle stays at zero, because the
            // coordinates already count from the border box of `e`.
            if (node->parent() != &e) {
                const auto p = rects.find(node->parent());
                if (p != rects.end())
                    parent = p->second;
            }
            for (TextRun& runPiece : ns.runs) {
                runPiece.x -= r.x;
                runPiece.y -= r.y;
            }
            ns.anchor = node->parent();
            ns.anchoredToView = false;
            // Its size came from layoutBox, so just the position is changed from the coordinates
            // of `e` to those of its parent.
            if (atomicInline(*node, ns.style)) {
                ns.x -= parent.x;
                ns.y -= parent.y;
                continue;
            }
            ++count;
            ns.x = r.x - parent.x;
            ns.y = r.y - parent.y;
            ns.width = r.width;
            ns.height = r.height;
            ns.scrollWidth = r.width;
            ns.scrollHeight = r.height;
            ns.laidOut = true;
            ns.needsLayout = false;
            // The box came from a line and not from a constraint, so kept() must not accept it.
            ns.cacheMode = -1;
        }
        return height;
    }

    // Lays out items along a main axis, horizontal for rows and vertical for columns: base sizes
    // first, then lines, then growing or shrinking, cross sizes and positions. Returns the content
    // height and sets extentW to the content width.
    float layoutFlex(Element& e, float cw, float ch, size_t depth, float& extentW)
    {
        ElementLayoutState& est = e.layoutState();
        const ComputedStyle& s = est.style;
        const bool row = s.flexDirection == FlexDirection::Row || s.flexDirection == FlexDirection::RowReverse;
        const bool reverse = s.flexDirection == FlexDirection::RowReverse || s.flexDirection == FlexDirection::ColumnReverse;
        // Negative for a column whose height depends on its content. In that case nothing wraps,
        // grows, shrinks or is justified.
        const float mainSize = row ? cw : ch;
        const float crossSize = row ? ch : cw;
        const float gapMain = (row ? s.columnGap : s.rowGap).resolve(std::max(mainSize, 0.0f), 0.0f);
        const float gapCross = (row ? s.rowGap : s.columnGap).resolve(std::max(crossSize, 0.0f), 0.0f);
        const float left = est.border[Left] + est.padding[Left];
        const float top = est.border[Top] + est.padding[Top];

        struct Item {
            Element* e;
            // base is the size before flexing and size the one after it. Both are content-box
            // sizes, so edges and margins are added wherever outer sizes are compared.
            float base, size, edgesMain, marginMain, marginCross;
            FlexAlign align;
        };
        std::vector<Item> items;
        for (size_t i = 0; i < e.childCount(); ++i) {
            Element& c = *e.child(i);
            ElementLayoutState& cs = c.layoutState();
            if (!displayedForLayout(c) || c.isText()) {
                finishHidden(c);
                continue;
            }
            if (cs.style.outOfFlow()) {
                deferPositioned(c, e, left, top);
                continue;
            }
            const ComputedStyle& is = cs.style;
            // Needed before the item is laid out, since its base size and outer size depend on its
            // edges.
            resolveEdges(cs, cw);
            const float edgesMain = row ? hEdges(cs) : vEdges(cs);
            const float marginMain = row ? cs.margin[Left] + cs.margin[Right] : cs.margin[Top] + cs.margin[Bottom];
            const float marginCross = row ? cs.margin[Top] + cs.margin[Bottom] : cs.margin[Left] + cs.margin[Right];
            const FlexAlign align = is.alignSelf == FlexAlign::Auto ? s.alignItems : is.alignSelf;
            // The base size comes from the flex basis, else from the width or height, else from
            // the content.
            float base = specifiedContent(is.flexBasis, mainSize, edgesMain, is.boxSizing);
            if (base < 0)
                base = specifiedContent(row ? is.width : is.height, mainSize, edgesMain, is.boxSizing);
            if (base < 0) {
                if (row) {
                    base = intrinsicContent(c, depth + 1);
                } else {
                    // Only its height is wanted here: the line lays it out for good.
                    const bool stretch = align == FlexAlign::Stretch && is.width.isAuto();
                    // A stretched item is measured at the width it will finally have, because its
                    // height depends on where its text wraps.
                    measureBox(c, {cw, ch, cw, stretch ? Fill : Shrink, stretch ? std::max(0.0f, cw - marginCross) : -1.0f, -1},
                        depth + 1);
                    base = cs.height - edgesMain;
                }
            }
            const StyleLength& minMain = row ? is.minWidth : is.minHeight;
            const StyleLength& maxMain = row ? is.maxWidth : is.maxHeight;
            // The limits are applied already here, so lines are broken by sizes the items can
            // really take.
            base = clampSize(base, minMain, maxMain, mainSize, edgesMain, is.boxSizing);
            items.push_back({&c, base, base, edgesMain, marginMain, marginCross, align});
        }

        // Lines, each a range of items.
        std::vector<std::pair<size_t, size_t>> lines;
        const bool wrap = s.flexWrap != FlexWrap::NoWrap && mainSize >= 0;
        for (size_t i = 0; i < items.size();) {
            size_t end = i;
            float used = 0;
            while (end < items.size()) {
                const float outer = items[end].base + items[end].edgesMain + items[end].marginMain;
                const float next = used + (end > i ? gapMain : 0.0f) + outer;
                // The first item of a line is accepted whatever its size, so each turn takes at
                // least one. Three items of 40 with a gap of 10 in 100 reach 40, 90 and then 140,
                // so the third starts a new line.
                if (wrap && end > i && next > mainSize + 0.01f)
                    break;
                used = next;
                ++end;
            }
            lines.emplace_back(i, end);
            i = end;
        }

        float crossCursor = 0;
        float mainUsedMax = 0;
        for (size_t lineIndex = 0; lineIndex < lines.size(); ++lineIndex) {
            const auto [begin, end] = lines[lineIndex];
            // A line holds at least one item, so the unsigned count minus one cannot wrap.
            float used = gapMain * static_cast<float>(end - begin - 1);
            float grow = 0, shrink = 0;
            for (size_t i = begin; i < end; ++i) {
                const ComputedStyle& is = items[i].e->layoutState().style;
                used += items[i].base + items[i].edgesMain + items[i].marginMain;
                grow += is.flexGrow;
                // Shrinking is weighted by base size, so large items give up more than small ones.
                shrink += is.flexShrink * items[i].base;
            }
            const float free = mainSize >= 0 ? mainSize - used : 0.0f;
            for (size_t i = begin; i < end; ++i) {
                const ComputedStyle& is = items[i].e->layoutState().style;
                float size = items[i].base;
                // Free space of 60 with grow factors 1 and 2 adds 20 and 40. A lack of 30 with
                // equal shrink factors and bases 100 and 200 takes away 10 and 20.
                if (free > 0 && grow > 0)
                    size += free * is.flexGrow / grow;
                else if (free < 0 && shrink > 0)
                    size += free * is.flexShrink * items[i].base / shrink;
                const StyleLength& minMain = row ? is.minWidth : is.minHeight;
                const StyleLength& maxMain = row ? is.maxWidth : is.maxHeight;
                // The limits are applied once after the sharing; what an item gives back here goes
                // to the justification below, not to the other items.
                items[i].size = clampSize(std::max(0.0f, size), minMain, maxMain, mainSize, items[i].edgesMain, is.boxSizing);
            }
            // Single-line containers with a known cross size stretch their items to it.
            const float knownCross = lines.size() == 1 && crossSize >= 0 ? crossSize : -1.0f;
            float lineCross = 0;
            const auto stretches = [&](const Item& item) {
                const ComputedStyle& is = item.e->layoutState().style;
                return item.align == FlexAlign::Stretch && (row ? is.height.isAuto() : is.width.isAuto());
            };
            // Forces the main size to the flexed one, and the cross size too if the item stretches
            // and the target is known. Returns the item's outer cross size, from which the line's
            // cross size is taken.
            const auto layoutItem = [&](Item& item, float stretchTo, bool measureOnly) {
                ElementLayoutState& cs = item.e->layoutState();
                const float cross = stretches(item) && stretchTo >= 0 ? std::max(0.0f, stretchTo - item.marginCross) : -1.0f;
                const float mainBox = item.size + item.edgesMain;
                const Constraint k = row ? Constraint {cw, ch, mainBox, Fill, mainBox, cross}
                                         : Constraint {cw, ch, cw, Shrink, cross, mainBox};
                if (measureOnly)
                    measureBox(*item.e, k, depth + 1);
                else
                    layoutBox(*item.e, k, depth + 1);
                return (row ? cs.height : cs.width) + item.marginCross;
            };
            // An item stretched to the line below is only measured here.
            for (size_t i = begin; i < end; ++i)
                lineCross = std::max(lineCross, layoutItem(items[i], knownCross, knownCross < 0 && stretches(items[i])));
            // When the cross size was not known, the tallest or widest item has now set it, and
            // stretched items are laid out again to match. Items with a cross size of their own
            // get the same constraints as before, so their layout is simply kept.
            if (knownCross >= 0)
                lineCross = knownCross;
            else
                for (size_t i = begin; i < end; ++i)
                    if (items[i].align == FlexAlign::Stretch)
                        layoutItem(items[i], lineCross, false);

            // Summed again from the final sizes, since the limits may have changed what the
            // sharing gave out.
            float mainUsed = gapMain * static_cast<float>(end - begin - 1);
            for (size_t i = begin; i < end; ++i)
                mainUsed += items[i].size + items[i].edgesMain + items[i].marginMain;
            const float leftover = mainSize >= 0 ? std::max(0.0f, mainSize - mainUsed) : 0.0f;
            const float n = static_cast<float>(end - begin);
            float start = 0, between = 0;
            // With 60 left over and three items, SpaceBetween puts 30 between them, SpaceAround 20
            // between and 10 at the ends, and SpaceEvenly 15 everywhere.
            switch (s.justifyContent) {
            case JustifyContent::FlexEnd:
                start = leftover;
                break;
            case JustifyContent::Center:
                start = leftover / 2;
                break;
            case JustifyContent::SpaceBetween:
                // A single item has no gap to widen, and the test also avoids a division by zero.
                between = n > 1 ? leftover / (n - 1) : 0;
                break;
            case JustifyContent::SpaceAround:
                between = leftover / n;
                start = between / 2;
                break;
            case JustifyContent::SpaceEvenly:
                between = leftover / (n + 1);
                start = between;
                break;
            default:
                break;
            }
            float cursor = start;
            for (size_t i = begin; i < end; ++i) {
                Item& item = items[i];
                ElementLayoutState& cs = item.e->layoutState();
                const float outerMain = item.size + item.edgesMain + item.marginMain;
                const float outerCross = (row ? cs.height : cs.width) + item.marginCross;
                float crossOffset = 0;
                if (item.align == FlexAlign::FlexEnd)
                    crossOffset = lineCross - outerCross;
                else if (item.align == FlexAlign::Center)
                    crossOffset = (lineCross - outerCross) / 2;
                // In reverse the position is mirrored: in a main size of 300 the first item, 80
                // wide, starts at 300 - 0 - 80 = 220.
                const float mainPos = reverse && mainSize >= 0 ? mainSize - cursor - outerMain : cursor;
                cs.anchor = &e;
                cs.anchoredToView = false;
                if (row) {
                    cs.x = left + mainPos + cs.margin[Left];
                    cs.y = top + crossCursor + crossOffset + cs.margin[Top];
                } else {
                    cs.x = left + crossCursor + crossOffset + cs.margin[Left];
                    cs.y = top + mainPos + cs.margin[Top];
                }
                // Applied after the normal position is set; the cursor uses outer sizes, so the
                // next item is not affected.
                applyRelative(cs, cw, ch);
                cursor += outerMain + gapMain + between;
            }
            mainUsedMax = std::max(mainUsedMax, mainUsed);
            // The cross gap goes between lines and not after the last one.
            crossCursor += lineCross + (lineIndex + 1 < lines.size() ? gapCross : 0.0f);
        }
        extentW = row ? std::max(mainUsedMax, cw) : crossCursor;
        if (row)
            return crossCursor;
        // A column of known height reports that height even if its items need more or less.
        return ch >= 0 ? ch : mainUsedMax;
    }
};

LayoutEngine::LayoutEngine(
    const TextMeasurer& text, float viewWidth, float viewHeight, ImageSizeHook images, unsigned generation)
    : m_text(text)
    , m_viewWidth(std::max(0.0f, viewWidth))
    , m_viewHeight(std::max(0.0f, viewHeight))
    , m_images(std::move(images))
    , m_generation(generation)
{
}

size_t LayoutEngine::layout(Document& document)
{
    // Process-wide, so no element keeps a memo that a later pass of another engine could take for its own.
    static std::atomic<uint64_t> s_passes {0};
    Pass pass {*this};
    pass.root = &document;
    pass.id = ++s_passes;
    ElementLayoutState& st = document.layoutState();
    // Without a style, or when the document is not displayed, nothing is touched and the count is
    // 0.
    if (!st.styled || st.style.display == Display::None)
        return 0;
    const ComputedStyle& s = st.style;
    Constraint c {m_viewWidth, m_viewHeight, m_viewWidth, Fill, -1, -1};
    // An auto-sized document is forced to the size of the view, so its border box covers the view
    // exactly.
    if (s.width.isAuto())
        c.forcedWidth = m_viewWidth;
    if (s.height.isAuto())
        c.forcedHeight = m_viewHeight;
    // The document's frame takes the fixed boxes too, so it is the first.
    pass.layoutBox(document, c, 0);
    // The document ends every chain of anchors. Its margins become its position, as no parent is
    // there to place it.
    st.anchor = nullptr;
    st.anchoredToView = true;
    st.x = st.margin[Left];
    st.y = st.margin[Top];
    return pass.count;
}

LayoutRect viewBorderBox(const Element& element)
{
    const ElementLayoutState* own = element.layoutStateIfAny();
    // A box that was not laid out yields an empty rectangle at the origin.
    if (!own || !own->laidOut)
        return {};
    LayoutRect box {own->x, own->y, own->width, own->height};
    // Climbs the anchors and not the parents, since an absolute box hangs on its containing block.
    // A box anchored to the view ends the climb after its own position was added.
    for (const ElementLayoutState* st = own; st && !st->anchoredToView && st->anchor;) {
        const Element* anchor = st->anchor;
        const ElementLayoutState* as = anchor->layoutStateIfAny();
        if (!as)
            break;
        // The scroll of each anchor moves what it holds, while a box's own scroll does not move
        // itself: y 50 in an anchor at 100 scrolled by 30 ends up at 120.
        box.x += as->x - as->scrollLeft;
        box.y += as->y - anchor->scrollTop();
        st = as;
    }
    return box;
}

LayoutRect Element::borderBox() const
{
    return viewBorderBox(*this);
}

void Element::scrollIntoView()
{
    if (!m_layout || !m_layout->laidOut)
        return;
    // The least move that brings [low, high) inside [start, end): nearest, both ways.
    const auto nearest = [](float low, float high, float start, float end) {
        if (low < start)
            return low - start;
        // The smaller of two moves: for a span of 0 to 100, a box from 90 to 130 moves by 30,
        // while one from 20 to 200 moves by 20 and not 100, so its start stays in sight.
        if (high > end)
            return std::min(high - end, low - start);
        return 0.0f;
    };
    // Goes from the nearest ancestor outwards, so outer containers see where the inner ones have
    // brought the element.
    for (Element* a = m_parent; a; a = a->m_parent) {
        ElementLayoutState* st = a->m_layout.get();
        if (!st || !st->laidOut)
            continue;
        const bool scrollsX = st->style.overflowX == Overflow::Auto || st->style.overflowX == Overflow::Scroll;
        if (!st->style.scrolls() && !scrollsX)
            continue;
        // Both rectangles are taken anew for each ancestor because the scrolling done so far has
        // moved the element.
        const LayoutRect box = viewBorderBox(*this);
        const LayoutRect view = viewBorderBox(*a);
        if (st->style.scrolls()) {
            // The visible area begins inside the border, so the edge of the border box is not used
            // directly.
            const float top = view.y + st->border[Top];
            const float delta = nearest(box.y, box.y + box.height, top, top + st->clientHeight());
            if (delta != 0)
                a->setScrollTop(std::clamp(a->scrollTop() + delta, 0.0f, st->maxScrollTop()));
        }
        if (scrollsX) {
            const float left = view.x + st->border[Left];
            const float delta = nearest(box.x, box.x + box.width, left, left + st->clientWidth());
            // The horizontal counterpart of maxScrollTop(), held at 0 when the content is no wider
            // than the client area.
            const float most = std::max(0.0f, st->scrollWidth - st->clientWidth());
            st->scrollLeft = std::clamp(st->scrollLeft + delta, 0.0f, most);
        }
    }
}

} // namespace Solvarin
