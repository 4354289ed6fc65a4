// Rounded corners: the radii fitted to the box, the geometry built for them on the CPU (checked by compositing
// its triangles at sample points), and a golden picture of rounded boxes painted through the GPU layer
// (tests/fixtures/render/golden/ui_rounded_boxes.png; SOLVARIN_UPDATE_GOLDEN=1 rewrites it).
#include "UI/Document/BoxGeometry.h"
#include "UI/Document/DocumentPainter.h"
#include "UI/Runtime/Frame/RuntimeUIRenderInterface.h"
#include "PaintIntoTarget.h"
#include "UILayoutFixture.h"

#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/GPU/Texture.h"
#include "Support/GPUTestContext.h"
#include "Support/GoldenPicture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace Solvarin {
namespace {

constexpr float kRoundPi = 3.14159265358979f;

/// Premultiplied colour in 0..1.
struct BoxComposite {
    float r = 0, g = 0, b = 0, a = 0;
};

/// What the triangles leave at (x, y) when drawn in order with premultiplied blending over nothing.
BoxComposite boxCompositeAt(const std::vector<UIVertex>& vertices, const std::vector<int32_t>& indices, float x, float y)
{
    BoxComposite out;
    for (size_t i = 0; i + 2 < indices.size(); i += 3) {
        const UIVertex& p0 = vertices[indices[i]];
        const UIVertex& p1 = vertices[indices[i + 1]];
        const UIVertex& p2 = vertices[indices[i + 2]];
        const float area = (p1.position[0] - p0.position[0]) * (p2.position[1] - p0.position[1])
            - (p2.position[0] - p0.position[0]) * (p1.position[1] - p0.position[1]);
        if (std::fabs(area) < 1e-9f)
            continue;
        const float w1 = ((x - p0.position[0]) * (p2.position[1] - p0.position[1])
                             - (p2.position[0] - p0.position[0]) * (y - p0.position[1]))
            / area;
        const float w2 = ((p1.position[0] - p0.position[0]) * (y - p0.position[1])
                             - (x - p0.position[0]) * (p1.position[1] - p0.position[1]))
            / area;
        const float w0 = 1 - w1 - w2;
        // A little slack, so a point on an edge that two triangles share is not missed by both.
        if (w0 < -1e-5f || w1 < -1e-5f || w2 < -1e-5f)
            continue;
        float c[4];
        for (int k = 0; k < 4; ++k)
            c[k] = (w0 * p0.colour[k] + w1 * p1.colour[k] + w2 * p2.colour[k]) / 255.0f;
        out = {c[0] + out.r * (1 - c[3]), c[1] + out.g * (1 - c[3]), c[2] + out.b * (1 - c[3]), c[3] + out.a * (1 - c[3])};
    }
    return out;
}

struct BoxMesh {
    std::vector<UIVertex> vertices;
    std::vector<int32_t> indices;
};

BoxMesh buildBoxMesh(const BoxPaint& box)
{
    BoxMesh mesh;
    buildBoxGeometry(box, mesh.vertices, mesh.indices);
    return mesh;
}

BoxPaint uniformBoxPaint(float width, float height, float radius, float border, UIColour background, UIColour edge)
{
    BoxPaint box;
    box.width = width;
    box.height = height;
    box.background = background;
    for (int side = 0; side < 4; ++side) {
        box.border[side] = border;
        box.borderColour[side] = edge;
    }
    for (CornerPixels& corner : box.radii)
        corner = {radius, radius};
    return box;
}

constexpr UIColour kOpaqueBlue {0, 0, 255, 255};
constexpr UIColour kOpaqueYellow {255, 255, 0, 255};

std::string radiiText(const CornerRadii& radii)
{
    std::string text;
    for (const CornerPixels& c : radii) {
        char part[48];
        std::snprintf(part, sizeof part, "%s%.3g,%.3g", text.empty() ? "" : " ", c.x, c.y);
        text += part;
    }
    return text;
}

TEST(RoundedBoxGeometry, RadiiAreFittedToTheBoxTogether)
{
    struct Case {
        const char* what;
        float width, height;
        CornerRadii radii;
        const char* fitted;
    };
    const Case cases[] = {
        {"radii that fit stay", 100, 50, {{{10, 10}, {10, 10}, {10, 10}, {10, 10}}}, "10,10 10,10 10,10 10,10"},
        {"two radii exactly filling a side stay", 100, 200, {{{50, 5}, {50, 5}, {0, 0}, {0, 0}}}, "50,5 50,5 0,0 0,0"},
        {"just past the side all scale by one factor", 100, 200, {{{50, 5}, {50.5f, 5}, {10, 10}, {0, 0}}},
            "49.8,4.98 50.2,4.98 9.95,9.95 0,0"},
        {"the tightest side decides", 60, 30, {{{40, 40}, {40, 40}, {40, 40}, {40, 40}}}, "15,15 15,15 15,15 15,15"},
        {"elliptical radii scale both ways", 80, 100, {{{50, 10}, {50, 10}, {50, 10}, {50, 10}}}, "40,8 40,8 40,8 40,8"},
        {"one zero radius makes a square corner that claims nothing", 40, 40, {{{30, 0}, {30, 30}, {0, 0}, {0, 0}}},
            "0,0 30,30 0,0 0,0"},
        {"an empty box has no radii", 0, 30, {{{4, 4}, {4, 4}, {4, 4}, {4, 4}}}, "0,0 0,0 0,0 0,0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(radiiText(fitCornerRadii(c.radii, c.width, c.height)), c.fitted);
    }

    // Percentages are of the width across and of the height down, fitted the same way.
    std::array<CornerRadius, 4> half;
    half.fill({StyleLength::percent(50), StyleLength::percent(50)});
    EXPECT_EQ(radiiText(resolveCornerRadii(half, 80, 40)), "40,20 40,20 40,20 40,20");
    std::array<CornerRadius, 4> more;
    more.fill({StyleLength::percent(60), StyleLength::px(30)});
    EXPECT_EQ(radiiText(resolveCornerRadii(more, 80, 40)), "32,20 32,20 32,20 32,20");
}

TEST(RoundedBoxGeometry, SquareCornersGiveTheQuadsOfASquareBox)
{
    BoxPaint box = uniformBoxPaint(40, 20, 0, 0, kOpaqueBlue, kOpaqueYellow);
    box.border = {2, 0, 3, 1};
    BoxMesh expected;
    appendUIQuad(expected.vertices, expected.indices, 1, 2, 40, 17, kOpaqueBlue);
    appendUIQuad(expected.vertices, expected.indices, 0, 0, 40, 2, kOpaqueYellow);
    appendUIQuad(expected.vertices, expected.indices, 0, 17, 40, 20, kOpaqueYellow);
    appendUIQuad(expected.vertices, expected.indices, 0, 2, 1, 17, kOpaqueYellow);
    for (const CornerRadii& radii : {CornerRadii {}, CornerRadii {{{10, 0}, {0, 10}, {0, 0}, {0, 0}}}}) {
        box.radii = radii;
        const BoxMesh mesh = buildBoxMesh(box);
        EXPECT_EQ(mesh.indices, expected.indices);
        ASSERT_EQ(mesh.vertices.size(), expected.vertices.size());
        for (size_t i = 0; i < mesh.vertices.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(mesh.vertices[i].position[0], expected.vertices[i].position[0]);
            EXPECT_EQ(mesh.vertices[i].position[1], expected.vertices[i].position[1]);
            EXPECT_EQ(std::memcmp(mesh.vertices[i].colour, expected.vertices[i].colour, 4), 0);
        }
    }
}

TEST(RoundedBoxGeometry, ARoundedBackgroundCoversTheRoundedRectangleWithSoftEdges)
{
    const float w = 60, h = 40, r = 10;
    const BoxMesh mesh = buildBoxMesh(uniformBoxPaint(w, h, r, 0, kOpaqueBlue, kOpaqueYellow));
    // Covered area, from samples a quarter pixel apart (offset so none falls on a shared edge).
    const float step = 0.25f, offset = 0.0371f;
    double covered = 0;
    float softest = 1;
    for (float y = -2 + offset; y < h + 2; y += step)
        for (float x = -2 + offset; x < w + 2; x += step) {
            const BoxComposite c = boxCompositeAt(mesh.vertices, mesh.indices, x, y);
            covered += c.a * step * step;
            if (c.a > 0.02f && c.a < 0.98f)
                softest = std::min(softest, std::fabs(c.a - 0.5f));
        }
    EXPECT_NEAR(covered, w * h - (4 - kRoundPi) * r * r, 2.0);
    EXPECT_LT(softest, 0.1f) << "the curves fade out through half coverage";
    // Just outside each corner's curve nothing, just inside it all; the middle of a straight edge is hard.
    const float d = r * (1 - std::sqrt(0.5f)); // where the diagonal meets the curve
    for (const auto& [cx, cy, sx, sy] : {std::array<float, 4> {0, 0, 1, 1}, {w, 0, -1, 1}, {w, h, -1, -1}, {0, h, 1, -1}}) {
        SCOPED_TRACE(std::to_string(cx) + "," + std::to_string(cy));
        EXPECT_LT(boxCompositeAt(mesh.vertices, mesh.indices, cx + sx * (d - 1), cy + sy * (d - 1)).a, 0.01f);
        EXPECT_GT(boxCompositeAt(mesh.vertices, mesh.indices, cx + sx * (d + 1), cy + sy * (d + 1)).a, 0.99f);
    }
    EXPECT_GT(boxCompositeAt(mesh.vertices, mesh.indices, w / 2 + offset, 0.25f).a, 0.99f);
    EXPECT_LT(boxCompositeAt(mesh.vertices, mesh.indices, w / 2 + offset, -0.25f).a, 0.01f);
}

TEST(RoundedBoxGeometry, TheBorderRingMeetsTheBackgroundWithoutAGapAndSplitsItsCornersBetweenTheSides)
{
    const float w = 60, h = 40, r = 12, width = 3;
    BoxPaint box = uniformBoxPaint(w, h, r, width, kOpaqueBlue, kOpaqueYellow);
    box.borderColour[Left] = {255, 0, 0, 255};
    const BoxMesh mesh = buildBoxMesh(box);
    // Along the top left curve: at the border's middle the side's colour, the left one before the middle of
    // the corner and the top one after; inside the ring the background, fully opaque across the seam.
    const float cx = r, cy = r;
    for (int degrees = 1; degrees < 90; ++degrees) {
        SCOPED_TRACE(degrees);
        const float angle = kRoundPi + static_cast<float>(degrees) * kRoundPi / 180;
        const float ux = std::cos(angle), uy = std::sin(angle);
        const BoxComposite mid = boxCompositeAt(mesh.vertices, mesh.indices, cx + ux * (r - width / 2), cy + uy * (r - width / 2));
        if (degrees < 44) {
            EXPECT_GT(mid.r, 0.99f);
            EXPECT_LT(mid.g, 0.01f);
        } else if (degrees > 46) {
            EXPECT_GT(mid.g, 0.99f);
        }
        for (float depth = width - 1.5f; depth <= width + 1.5f; depth += 0.25f)
            EXPECT_GT(boxCompositeAt(mesh.vertices, mesh.indices, cx + ux * (r - depth), cy + uy * (r - depth)).a, 0.999f)
                << "depth " << depth;
        const BoxComposite inside = boxCompositeAt(mesh.vertices, mesh.indices, cx + ux * (r - width - 1.5f), cy + uy * (r - width - 1.5f));
        EXPECT_GT(inside.b, 0.99f);
    }
    // Nothing reaches past the box by more than the half pixel of a fringe.
    for (const UIVertex& v : mesh.vertices) {
        EXPECT_GE(v.position[0], -0.5f);
        EXPECT_LE(v.position[0], w + 0.5f);
        EXPECT_GE(v.position[1], -0.5f);
        EXPECT_LE(v.position[1], h + 0.5f);
    }
}

struct RoundedPaintView : Testing::UIView {};

class RoundedBoxGoldenTest : public GPU::Test::GPUTest {};

// Uniform, per-corner, circular, oversized, elliptical and translucent corners, and a rounded box cut by the
// scissor of an overflow-hidden parent.
TEST_F(RoundedBoxGoldenTest, RoundedBoxesMatchTheirGolden)
{
    RoundedPaintView view;
    ASSERT_TRUE(view.parse(
        "<rml><head><style>body { display: block; } div { display: block; position: absolute; } "
        "#a { left: 8px; top: 8px; width: 50px; height: 34px; background-color: #2e6fd8; border: 3px #ffcc00; "
        "border-radius: 12px; } "
        "#b { left: 72px; top: 8px; width: 48px; height: 32px; background-color: #d83a2e; border-width: 4px; "
        "border-color: #ffffff #00ff00 #0000ff #ff00ff; border-radius: 0 16px 4px 24px; } "
        "#c { left: 136px; top: 8px; width: 40px; height: 40px; background-color: #3ad86a; border-radius: 50%; } "
        "#d { left: 8px; top: 62px; width: 70px; height: 24px; background-color: #e0e0e0; border-radius: 40px; } "
        "#e { left: 86px; top: 58px; width: 46px; height: 26px; background-color: rgba(255, 255, 255, 128); "
        "border: 2px #ffffff; border-radius: 20px / 10px; } "
        "#clip { left: 146px; top: 58px; width: 44px; height: 44px; overflow: hidden; border: 1px #888888; } "
        "#cut { position: static; margin-left: 12px; margin-top: 18px; width: 60px; height: 34px; "
        "background-color: #ffa500; border-top-left-radius: 14px; border-bottom-right-radius: 14px; }"
        "</style></head><body><div id=\"a\"/><div id=\"b\"/><div id=\"c\"/><div id=\"d\"/><div id=\"e\"/>"
        "<div id=\"clip\"><div id=\"cut\"/></div></body></rml>"));
    const uint32_t w = 200, h = 120;
    SolvarinUIRenderInterface ui(ctx.device);
    Testing::RgbaPicture picture {w, h, {}};
    ASSERT_TRUE(Testing::paintIntoTarget(ctx, ui, view.context, w, h, picture.rgba));
    auto at = [&](uint32_t x, uint32_t y) {
        const uint8_t* p = &picture.rgba[(y * w + x) * 4];
        return std::array<int, 3> {p[0], p[1], p[2]};
    };
    const std::array<int, 3> clear {20, 20, 24};
    EXPECT_EQ(at(8, 8), clear) << "the rounded corner leaves the box's corner pixel alone";
    EXPECT_EQ(at(36, 8), (std::array<int, 3> {255, 204, 0})) << "the top border";
    EXPECT_EQ(at(73, 8), (std::array<int, 3> {255, 255, 255})) << "a square corner keeps its pixels";
    // The orange box reaches x 219 and y 111 but is cut at its parent's padding box (to x 191, y 103), where
    // the parent's grey border shows.
    const std::array<int, 3> orange {255, 165, 0}, grey {136, 136, 136};
    EXPECT_EQ(at(190, 102), orange);
    EXPECT_EQ(at(191, 102), grey);
    EXPECT_EQ(at(190, 103), grey);
    Testing::expectMatchesGoldenPicture("ui_rounded_boxes", picture);
    EXPECT_TRUE(ui.liveGeometry().empty());
}

} // namespace
} // namespace Solvarin
