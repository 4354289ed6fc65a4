/*
 * Turns a box's size, borders, background and corner radii into triangles appended to the caller's
 * vertex and index lists. Radii are first resolved to pixels and scaled to fit; buildBoxGeometry
 * then emits plain quads if every corner is square and otherwise goes through buildRoundedBox.
 * That path walks the outline clockwise, records a list of stations and joins neighbouring ones
 * into a background fan and a border ring. Indices are offset by the number of vertices already
 * present, so several boxes can share the same lists.
 */
#include "UI/Document/BoxGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Solvarin {

namespace {

constexpr float kBoxHalfPi = 1.57079632679489662f;
constexpr float kBoxPi = 2.0f * kBoxHalfPi;
/// How far a chord may stray from its arc, in pixels.
constexpr float kArcTolerance = 0.2f;
/// Curves tighter than this are not worth a fringe.
constexpr float kMinFringeRadius = 1.0f;

/// Clockwise from the top left: the side each corner leaves and the one it enters, and the angle its arc
/// starts at (screen coordinates, y down).
struct BoxCornerFrame {
    int before, after;
    float start;
};
// With y down, a growing angle runs clockwise: the top left arc goes from pi (pointing left) to
// 1.5 pi (pointing up). Rows follow `Corner`, because one index picks both the row and the radii.
constexpr BoxCornerFrame kBoxCornerFrames[4] = {
    {Left, Top, kBoxPi}, {Top, Right, 1.5f * kBoxPi}, {Right, Bottom, 0.0f}, {Bottom, Left, kBoxHalfPi}};

int boxArcSegments(float radius)
{
    if (radius <= 0.0f)
        return 0;
    // One chord is enough here, and returning early keeps the acos argument below between 0 and 1;
    // under a radius of 0.1 it would drop below -1 and give NaN.
    if (radius <= kArcTolerance)
        return 1;
    // For a radius of 10 the step is acos(0.98), about 0.2 radians, and 1.571 / 0.2003 = 7.84
    // rounds up to 8 segments.
    const float step = std::acos(1.0f - kArcTolerance / radius);
    return std::clamp(static_cast<int>(std::ceil(kBoxHalfPi / step)), 2, 64);
}

struct BoxPoint {
    float x = 0, y = 0;
};

/// One place along the outline: the outer and the inner edge of the border there, each where its fill ends
/// and where its fringe fades out, with the colour of the side it belongs to.
struct BoxStation {
    BoxPoint outerFill, outerFade, innerFill, innerFade;
    // Without a fringe, the fill and fade points of that edge coincide.
    bool outerFringe = false, innerFringe = false;
    UIColour colour {};
    // Whether the side's border is shown here, which decides how far the background reaches.
    bool covered = false;
};

/// An arc of one corner: its centre and radii (zero: a square corner at the centre).
struct BoxArc {
    float cx = 0, cy = 0, rx = 0, ry = 0;

    // The smaller radius decides, so moving the arc half a pixel inwards still leaves a radius of
    // at least 0.5.
    bool fringed() const { return std::min(rx, ry) >= kMinFringeRadius; }
    BoxPoint at(float angle, float grow) const
    {
        if (rx <= 0.0f || ry <= 0.0f)
            return {cx, cy};
        return {cx + std::max(rx + grow, 0.0f) * std::cos(angle), cy + std::max(ry + grow, 0.0f) * std::sin(angle)};
    }
};

void pushBoxVertex(std::vector<UIVertex>& vertices, BoxPoint p, const UIColour& colour)
{
    UIVertex v;
    v.position[0] = p.x;
    v.position[1] = p.y;
    std::memcpy(v.colour, colour.data(), 4);
    vertices.push_back(v);
}

/// The quad a0 b0 b1 a1 with a0 and a1 in `ca`, b0 and b1 in `cb` unless their own colours are given.
void pushBoxQuad(std::vector<UIVertex>& vertices, std::vector<int32_t>& indices, BoxPoint a0, BoxPoint b0,
    BoxPoint b1, BoxPoint a1, const UIColour& ca0, const UIColour& cb0, const UIColour& cb1, const UIColour& ca1)
{
    // One visible corner is enough to keep the quad, since fringes run from a colour to
    // transparent.
    if (ca0[3] == 0 && cb0[3] == 0 && cb1[3] == 0 && ca1[3] == 0)
        return;
    // Taken before the pushes, so the two triangles refer to the four vertices added here.
    const int32_t base = static_cast<int32_t>(vertices.size());
    pushBoxVertex(vertices, a0, ca0);
    pushBoxVertex(vertices, b0, cb0);
    pushBoxVertex(vertices, b1, cb1);
    pushBoxVertex(vertices, a1, ca1);
    for (int i : {0, 1, 2, 0, 2, 3})
        indices.push_back(base + i);
}

void buildRoundedBox(const BoxPaint& box, std::vector<UIVertex>& vertices, std::vector<int32_t>& indices)
{
    const float w = box.width, h = box.height;
    const auto& border = box.border;
    // The padding edge; borders wider than the box meet where their widths divide it.
    float x0 = border[Left], x1 = w - border[Right], y0 = border[Top], y1 = h - border[Bottom];
    // A width of 10 with borders 12 and 4 puts both edges at 10 * 12 / 16 = 7.5, leaving no
    // padding box across.
    if (x1 < x0)
        x0 = x1 = border[Left] + border[Right] > 0 ? w * border[Left] / (border[Left] + border[Right]) : 0;
    if (y1 < y0)
        y0 = y1 = border[Top] + border[Bottom] > 0 ? h * border[Top] / (border[Top] + border[Bottom]) : 0;

    const CornerRadii& outer = box.radii;
    CornerRadii inner;
    // Widths of the vertical and the horizontal side meeting at each corner. An outer radius of 10
    // beside a border of 4 leaves 6 inside; a border wider than the radius leaves a square inner
    // corner.
    const float sideX[4] = {border[Left], border[Right], border[Right], border[Left]};
    const float sideY[4] = {border[Top], border[Top], border[Bottom], border[Bottom]};
    for (int c = 0; c < 4; ++c)
        inner[c] = {std::max(outer[c].x - sideX[c], 0.0f), std::max(outer[c].y - sideY[c], 0.0f)};
    // The padding box is smaller than the border box, so the reduced radii are fitted again; a
    // collapsed padding box makes all of them square.
    inner = fitCornerRadii(inner, x1 - x0, y1 - y0);

    UIColour sideColour[4];
    bool anyBorder = false;
    for (int side = 0; side < 4; ++side) {
        // A side without width or with a fully transparent colour counts as not shown and gets the
        // clear colour.
        const bool shown = border[side] > 0 && box.borderColour[side][3] != 0;
        sideColour[side] = shown ? box.borderColour[side] : UIColour {};
        anyBorder = anyBorder || shown;
    }

    std::vector<BoxStation> stations;
    for (int c = 0; c < 4; ++c) {
        const BoxCornerFrame& frame = kBoxCornerFrames[c];
        const bool right = c == TopRight || c == BottomRight, bottom = c == BottomRight || c == BottomLeft;
        // Square corners are expected to hold zero in both radii, as fitCornerRadii leaves them;
        // the centre is then the corner point itself.
        const BoxArc outerArc {right ? w - outer[c].x : outer[c].x, bottom ? h - outer[c].y : outer[c].y,
            outer[c].square() ? 0.0f : outer[c].x, outer[c].square() ? 0.0f : outer[c].y};
        const BoxArc innerArc {right ? x1 - inner[c].x : x0 + inner[c].x, bottom ? y1 - inner[c].y : y0 + inner[c].y,
            inner[c].square() ? 0.0f : inner[c].x, inner[c].square() ? 0.0f : inner[c].y};
        // The sides share the corner in proportion to their widths, as a square corner's mitre does.
        const float before = border[frame.before], after = border[frame.after];
        // The part of the quarter turn that belongs to the side before the corner: equal widths
        // give 0.5, widths 3 and 1 about 0.8, and a missing side before gives 0.
        const float split = before + after > 0 ? std::atan2(before, after) / kBoxHalfPi : 0.5f;
        auto station = [&](float t, int side) {
            const float angle = frame.start + t * kBoxHalfPi;
            // The ends of an arc meet straight edges, which have no fringe, so the fringe tapers
            // to nothing there.
            const bool interior = t > 1e-4f && t < 1.0f - 1e-4f;
            BoxStation s;
            s.outerFringe = interior && outerArc.fringed();
            s.innerFringe = interior && innerArc.fringed();
            // Fill and fade lie half a pixel either side of the true curve. The signs swap for the
            // inner edge because the border lies outside it.
            s.outerFill = outerArc.at(angle, s.outerFringe ? -0.5f : 0.0f);
            s.outerFade = outerArc.at(angle, s.outerFringe ? 0.5f : 0.0f);
            s.innerFill = innerArc.at(angle, s.innerFringe ? 0.5f : 0.0f);
            s.innerFade = innerArc.at(angle, s.innerFringe ? -0.5f : 0.0f);
            s.colour = sideColour[side];
            s.covered = s.colour[3] != 0;
            stations.push_back(s);
        };
        // The outer arc sets the count for both edges, so inner and outer points share their
        // angles and pair up.
        const int segments = outer[c].square() ? 0 : boxArcSegments(std::max(outer[c].x, outer[c].y));
        bool splitDone = false;
        for (int i = 0; i <= segments && segments > 0; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(segments);
            // The split point is added twice, once in each side's colour, so the colour changes
            // sharply instead of blending across a segment.
            if (!splitDone && t > split) {
                station(split, frame.before);
                station(split, frame.after);
                splitDone = true;
            }
            station(t, t <= split ? frame.before : frame.after);
        }
        // Reached by square corners, which have no segments, and by a split of 1, which no sample
        // exceeds.
        if (!splitDone) {
            station(split, frame.before);
            station(split, frame.after);
        }
    }
    const size_t count = stations.size();
    const UIColour clear {};

    if (x1 > x0 && y1 > y0 && box.background[3] != 0) {
        // A fan from the middle of the padding box, which its convex outline surrounds. Under a shown border
        // the background reaches the border's own fade, so the two blend without a seam.
        const int32_t centre = static_cast<int32_t>(vertices.size());
        pushBoxVertex(vertices, {(x0 + x1) / 2, (y0 + y1) / 2}, box.background);
        for (const BoxStation& s : stations)
            pushBoxVertex(vertices, s.covered ? s.innerFill : s.innerFade, box.background);
        for (size_t k = 0; k < count; ++k) {
            indices.push_back(centre);
            indices.push_back(centre + 1 + static_cast<int32_t>(k));
            indices.push_back(centre + 1 + static_cast<int32_t>((k + 1) % count));
        }
        // Where no border is shown, the background needs its own fringe, from innerFade out to
        // innerFill.
        for (size_t k = 0; k < count; ++k) {
            const BoxStation& a = stations[k];
            const BoxStation& b = stations[(k + 1) % count];
            if ((a.covered && b.covered) || !(a.innerFringe || b.innerFringe))
                continue;
            // A covered end collapses to a single clear point, so this fringe narrows to nothing
            // where a shown border begins.
            pushBoxQuad(vertices, indices, a.covered ? a.innerFill : a.innerFade, b.covered ? b.innerFill : b.innerFade,
                b.innerFill, a.innerFill, a.covered ? clear : box.background, b.covered ? clear : box.background,
                clear, clear);
        }
    }
    if (!anyBorder)
        return;
    for (size_t k = 0; k < count; ++k) {
        const BoxStation& a = stations[k];
        const BoxStation& b = stations[(k + 1) % count];
        // The last station of one corner and the first of the next share a side, so this quad also
        // draws the straight stretch between them. Sides not shown are dropped by pushBoxQuad.
        pushBoxQuad(vertices, indices, a.outerFill, b.outerFill, b.innerFill, a.innerFill, a.colour, b.colour,
            b.colour, a.colour);
        if (a.outerFringe || b.outerFringe)
            pushBoxQuad(vertices, indices, a.outerFill, b.outerFill, b.outerFade, a.outerFade, a.colour, b.colour,
                clear, clear);
        if (a.innerFringe || b.innerFringe)
            pushBoxQuad(vertices, indices, a.innerFill, b.innerFill, b.innerFade, a.innerFade, a.colour, b.colour,
                clear, clear);
    }
}

} // namespace

CornerRadii fitCornerRadii(CornerRadii radii, float width, float height)
{
    // Written as a negation so that NaN sizes also give square corners.
    if (!(width > 0.0f) || !(height > 0.0f))
        return {};
    for (CornerPixels& corner : radii)
        if (corner.square() || !std::isfinite(corner.x) || !std::isfinite(corner.y))
            corner = {};
    float factor = 1.0f;
    auto fit = [&](float side, float a, float b) {
        // Radii of 80 and 70 on a side of 100 give 100 / 150, which scales them to about 53.3 and
        // 46.7.
        if (a + b > side)
            factor = std::min(factor, side / (a + b));
    };
    fit(width, radii[TopLeft].x, radii[TopRight].x);
    fit(width, radii[BottomLeft].x, radii[BottomRight].x);
    fit(height, radii[TopLeft].y, radii[BottomLeft].y);
    fit(height, radii[TopRight].y, radii[BottomRight].y);
    if (factor < 1.0f)
        for (CornerPixels& corner : radii)
            corner = {corner.x * factor, corner.y * factor};
    return radii;
}

CornerRadii resolveCornerRadii(const std::array<CornerRadius, 4>& style, float width, float height)
{
    CornerRadii radii;
    // Percentages use the width across and the height down, so 50% on a 200 x 100 box gives radii
    // of 100 and 50.
    for (int c = 0; c < 4; ++c)
        radii[c] = {std::max(style[c].horizontal.resolve(std::max(width, 0.0f)), 0.0f),
            std::max(style[c].vertical.resolve(std::max(height, 0.0f)), 0.0f)};
    return fitCornerRadii(radii, width, height);
}

void appendUIQuad(std::vector<UIVertex>& vertices, std::vector<int32_t>& indices, float x0, float y0, float x1,
    float y1, UIColour colour, float u0, float v0, float u1, float v1)
{
    // Inverted rectangles are dropped too, as when borders leave no room for a background.
    if (x1 <= x0 || y1 <= y0 || colour[3] == 0)
        return;
    const int32_t base = static_cast<int32_t>(vertices.size());
    const float corners[4][4] = {{x0, y0, u0, v0}, {x1, y0, u1, v0}, {x1, y1, u1, v1}, {x0, y1, u0, v1}};
    for (const auto& c : corners) {
        UIVertex v;
        v.position[0] = c[0];
        v.position[1] = c[1];
        v.texCoord[0] = c[2];
        v.texCoord[1] = c[3];
        std::memcpy(v.colour, colour.data(), 4);
        vertices.push_back(v);
    }
    for (int i : {0, 1, 2, 0, 2, 3})
        indices.push_back(base + i);
}

void buildBoxGeometry(const BoxPaint& box, std::vector<UIVertex>& vertices, std::vector<int32_t>& indices)
{
    // A single rounded corner sends the whole box down the rounded path.
    const bool rounded = std::any_of(box.radii.begin(), box.radii.end(), [](const CornerPixels& c) { return !c.square(); });
    if (rounded) {
        buildRoundedBox(box, vertices, indices);
        return;
    }
    const float w = box.width, h = box.height;
    const float t = box.border[Top], r = box.border[Right], b = box.border[Bottom], l = box.border[Left];
    // The background stops at the borders, so translucent borders do not show it through.
    appendUIQuad(vertices, indices, l, t, w - r, h - b, box.background);
    // Top and bottom span the full width and the sides fit between them, so borders that fit the
    // box do not overlap and translucent colours are not blended twice at the corners.
    appendUIQuad(vertices, indices, 0, 0, w, t, box.borderColour[Top]);
    appendUIQuad(vertices, indices, 0, h - b, w, h, box.borderColour[Bottom]);
    appendUIQuad(vertices, indices, 0, t, l, h - b, box.borderColour[Left]);
    appendUIQuad(vertices, indices, w - r, t, w, h - b, box.borderColour[Right]);
}

} // namespace Solvarin
