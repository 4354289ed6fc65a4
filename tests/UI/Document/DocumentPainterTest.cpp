/*
 * Renders parsed documents with a DocumentPainter and checks what it asks of the render interface.
 * Most tests pass a RecordingRenderInterface, which stores the compiled vertices and the draw
 * calls and fails when a handle is released that it does not hold. They cover colours, reuse of
 * geometry between frames, clipping, transforms, images and text. The last test paints through
 * SolvarinUIRenderInterface on a GPU and reads pixels back. After a change to a document the
 * context has to be updated before the next render.
 */
#include "UI/Document/DocumentPainter.h"

#include "FontFolder.h"
#include "UI/Document/Element.h"
#include "UI/Document/RuntimeUIFonts.h"
#include "UI/Runtime/Frame/RuntimeUIRenderInterface.h"
#include "PaintIntoTarget.h"
#include "UILayoutFixture.h"

#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/GPU/Texture.h"
#include "Support/GPUTestContext.h"

#include <gtest/gtest.h>

#include <stb_image_write.h>

#include <filesystem>
#include <map>
#include <set>

namespace Solvarin {
namespace {

using Solvarin::Testing::kFontFolder;

/// Keeps what the painter compiled and writes down the calls that matter.
class RecordingRenderInterface : public UIRenderInterface {
public:
    struct Mesh {
        std::vector<UIVertex> vertices;
    };
    // One draw together with the scissor and transform that were set when it was made, since later
    // calls overwrite that state.
    struct DrawCall {
        UIGeometryHandle geometry;
        float x, y;
        UITextureHandle texture;
        bool scissor;
        UIRectangle region;
        bool transformed;
        float tx;
    };

    UIGeometryHandle CompileGeometry(std::span<const UIVertex> vertices, std::span<const int32_t>) override
    {
        // The vertices are copied, as the span is only a view of the painter's data. Indices are
        // not kept, because the tests look at corners and colours alone.
        meshes[next] = {std::vector<UIVertex>(vertices.begin(), vertices.end())};
        return next++;
    }
    void RenderGeometry(UIGeometryHandle geometry, float x, float y, UITextureHandle texture) override
    {
        draws.push_back({geometry, x, y, texture, scissor, region, transformed, tx});
    }
    // Erasing must find exactly one entry, so a second release or an unknown handle fails the
    // test.
    void ReleaseGeometry(UIGeometryHandle geometry) override { EXPECT_EQ(meshes.erase(geometry), 1u); }
    UITextureHandle LoadTexture(int32_t& width, int32_t& height, const std::string& source) override
    {
        // Noted before the failure below, so that failed attempts are counted too.
        loads.push_back(source);
        if (source.find("missing") != std::string::npos)
            return 0;
        // The file is never opened. Each image that loads is 32 by 16, which lets the tests name
        // icons that do not exist on disk.
        width = 32;
        height = 16;
        textures.insert(next);
        return next++;
    }
    UITextureHandle GenerateTexture(std::span<const uint8_t>, int32_t, int32_t) override
    {
        textures.insert(next);
        return next++;
    }
    void ReleaseTexture(UITextureHandle texture) override { EXPECT_EQ(textures.erase(texture), 1u); }
    void EnableScissorRegion(bool enabled) override { scissor = enabled; }
    void SetScissorRegion(const UIRectangle& r) override { region = r; }
    void SetTransform(const float* matrix) override
    {
        transformed = matrix != nullptr;
        // Element 12 is the shift along x in a matrix stored column by column. A null matrix
        // switches the transform off.
        tx = matrix ? matrix[12] : 0;
    }

    std::map<UIGeometryHandle, Mesh> meshes;
    std::set<UITextureHandle> textures;
    std::vector<DrawCall> draws;
    std::vector<std::string> loads;
    // Shared by geometry and textures, so no two handles are equal. It starts at 1 because 0
    // stands for no texture.
    UIGeometryHandle next = 1;
    bool scissor = false;
    UIRectangle region;
    bool transformed = false;
    float tx = 0;
};

struct PaintView : Testing::UIView {
    // The fonts are registered on construction, so they are there before a test parses markup that
    // uses them.
    PaintView() { registerRuntimeUIFonts(context.fonts(), kFontFolder); }
};

// Returns the first draw at exactly this offset, or null. The pointer leads into the list of draws
// and must not be used once that list is cleared or grows. Comparing floats exactly works here
// because the layouts use whole pixels.
const RecordingRenderInterface::DrawCall* drawAt(const RecordingRenderInterface& r, float x, float y)
{
    for (const auto& d : r.draws)
        if (d.x == x && d.y == y)
            return &d;
    return nullptr;
}

TEST(DocumentPainter, BoxesCarryPremultipliedOpacityAndAreBuiltOnce)
{
    PaintView view;
    Document* document = view.parse("<rml><head><style>body { display: block; } "
                                    "#box { display: block; margin-left: 10px; margin-top: 5px; width: 40px; "
                                    "height: 20px; background-color: rgba(200, 100, 50, 255); opacity: 0.5; "
                                    "border-top-width: 2px; border-top-color: #00ff00; } "
                                    "#box.far { margin-left: 30px; } #box.red { background-color: #ff0000; }"
                                    "</style></head><body><div id=\"box\"/><div id=\"other\" "
                                    "style=\"display: block; width: 5px; height: 5px; background-color: #0000ff\"/>"
                                    "</body></rml>");
    ASSERT_TRUE(document);
    RecordingRenderInterface recorder;
    DocumentPainter painter(recorder);
    painter.render(view.context);
    const auto* box = drawAt(recorder, 10, 5);
    ASSERT_TRUE(box);
    const auto& vertices = recorder.meshes.at(box->geometry).vertices;
    // A rectangle takes four vertices. Only the top border has a width, so there are two
    // rectangles, the background first and the border from vertex 4 on.
    ASSERT_EQ(vertices.size(), 8u); // background and the top border
    // The opacity of 0.5 is multiplied into all four channels: 200, 100, 50 and 255 become 100,
    // 50, 25 and 128, the last one rounded up from 127.5.
    EXPECT_EQ(std::vector<uint8_t>(vertices[0].colour, vertices[0].colour + 4), (std::vector<uint8_t> {100, 50, 25, 128}));
    EXPECT_EQ(std::vector<uint8_t>(vertices[4].colour, vertices[4].colour + 4), (std::vector<uint8_t> {0, 128, 0, 128}));
    // Vertex positions count from the corner of the box, and the place of the box is passed with
    // the draw call. That is why moving a box does not need new geometry.
    EXPECT_EQ(vertices[0].position[1], 2.0f); // the background starts below the border
    const uint64_t built = painter.geometryBuilds();
    // One build for each of the two boxes.
    EXPECT_EQ(built, 2u);

    struct Step {
        const char* name;
        const char* className;
        uint64_t rebuilds;
        float x;
    };
    // A new margin changes only the draw offset, from 10 to 30, and builds nothing. A new colour
    // is part of the vertices, so it costs one build, for the changed box alone. The margin falls
    // back to 10 in that step because the other class is taken off.
    const Step steps[] = {{"unchanged", nullptr, 0, 10}, {"moved", "far", 0, 30}, {"recoloured", "red", 1, 10}};
    uint64_t expected = built;
    Element* element = document->elementById("box");
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // The null check comes first, as a std::string must not be made from a null pointer. Both
        // classes are set in every step, so nothing is left over from the step before.
        element->setClass("far", step.className && std::string(step.className) == "far");
        element->setClass("red", step.className && std::string(step.className) == "red");
        // Brings style and layout up to date with the new classes before the painter looks at
        // them.
        view.context.update();
        // Without this, drawAt could find a draw from an earlier frame.
        recorder.draws.clear();
        painter.render(view.context);
        expected += step.rebuilds;
        EXPECT_EQ(painter.geometryBuilds(), expected);
        EXPECT_TRUE(drawAt(recorder, step.x, 5));
    }
    painter.release();
    // After release the painter holds no geometry, so the recorder must have got every mesh back.
    EXPECT_TRUE(recorder.meshes.empty());
}

TEST(DocumentPainter, OverflowClipsChildrenAndTransformsApply)
{
    PaintView view;
    ASSERT_TRUE(view.parse("<rml><head><style>body { display: block; } "
                           "#clip { display: block; width: 50px; height: 30px; border-left-width: 3px; "
                           "overflow: hidden; } "
                           "#inner { display: block; width: 200px; height: 200px; background-color: #ffffff; } "
                           "#moved { display: block; width: 10px; height: 10px; background-color: #ffffff; "
                           "transform: translateX(7px); }"
                           "</style></head><body><div id=\"clip\"><div id=\"inner\"/></div><div id=\"moved\"/>"
                           "</body></rml>"));
    RecordingRenderInterface recorder;
    DocumentPainter painter(recorder);
    painter.render(view.context);
    // The clipping box has no background and makes no draw of its own, so the two draws are its
    // child and the moved box.
    ASSERT_EQ(recorder.draws.size(), 2u);
    const auto& inner = recorder.draws[0];
    EXPECT_TRUE(inner.scissor);
    // Children are cut to the area inside the border: it starts at 3, after the left border, and
    // ends at 3 + 50 = 53, although the child is 200 wide.
    EXPECT_EQ(std::vector<int32_t>({inner.region.left, inner.region.top, inner.region.right, inner.region.bottom}),
        (std::vector<int32_t> {3, 0, 53, 30}));
    EXPECT_FALSE(inner.transformed);
    const auto& moved = recorder.draws[1];
    EXPECT_FALSE(moved.scissor);
    EXPECT_TRUE(moved.transformed);
    EXPECT_FLOAT_EQ(moved.tx, 7.0f);
    // Scissor and transform are both off again after the frame, so they do not carry over into
    // whatever is drawn next.
    EXPECT_FALSE(recorder.scissor);
    EXPECT_FALSE(recorder.transformed);
}

TEST(DocumentPainter, ImagesLoadThroughTheInterfaceAndAreReleased)
{
    PaintView view;
    RecordingRenderInterface recorder;
    DocumentPainter painter(recorder);
    // Set before parsing, because layout already needs the image size: the width of 32 is checked
    // below before anything has been rendered.
    view.context.setImageSizeHook(
        [&](const Element& image, float& w, float& h) { return painter.imageSize(image, w, h); });
    Document* document = view.parse("<rml><head><style>body { display: block; } img { display: block; }</style>"
                                    "</head><body><img id=\"icon\" src=\"icons/key.png\"/>"
                                    "<img src=\"icons/missing.png\"/></body></rml>");
    ASSERT_TRUE(document);
    EXPECT_EQ(viewBorderBox(*document->elementById("icon")).width, 32.0f);
    painter.render(view.context);
    // The image that failed to load makes no draw.
    ASSERT_EQ(recorder.draws.size(), 1u);
    EXPECT_NE(recorder.draws[0].texture, 0u);
    painter.render(view.context);
    // Loaded once, the missing one tried once.
    EXPECT_EQ(recorder.loads, (std::vector<std::string> {"icons/key.png", "icons/missing.png"}));
    // A removed element gives its texture and geometry back at the next render.
    Element* icon = document->elementById("icon");
    // Only the tree changes here. The painter gives the handles back when it renders again and no
    // longer meets the element.
    icon->parent()->removeChild(icon);
    view.context.update();
    painter.render(view.context);
    EXPECT_TRUE(recorder.textures.empty());
    EXPECT_TRUE(recorder.meshes.empty());
}

TEST(DocumentPainter, TextUsesTheGlyphAtlas)
{
    PaintView view;
    ASSERT_TRUE(view.parse("<rml><head><style>body { display: block; font-family: \"Solvarin UI\"; "
                           "font-size: 20px; color: #ffffff; }</style></head><body>Hi</body></rml>"));
    RecordingRenderInterface recorder;
    DocumentPainter painter(recorder);
    painter.render(view.context);
    ASSERT_EQ(recorder.draws.size(), 1u);
    // Two letters with four vertices each, drawn in a single call.
    EXPECT_EQ(recorder.meshes.at(recorder.draws[0].geometry).vertices.size(), 8u);
    // The texture of the text is one the recorder handed out and still holds, and it is the only
    // one the painter keeps.
    EXPECT_EQ(recorder.textures.count(recorder.draws[0].texture), 1u);
    EXPECT_EQ(painter.textureCount(), 1u);
    painter.release();
    EXPECT_TRUE(recorder.textures.empty());
}

class DocumentPainterGPUTest : public GPU::Test::GPUTest {};

TEST_F(DocumentPainterGPUTest, PaintsBoxesAndTextIntoATarget)
{
    PaintView view;
    ASSERT_TRUE(view.parse("<rml><head><style>body { display: block; font-family: \"Solvarin UI\"; "
                           "font-size: 24px; color: #ffffff; } "
                           "#panel { display: block; margin: 10px; width: 140px; height: 60px; padding: 8px; "
                           "background-color: rgba(40, 80, 160, 200); border-width: 2px; border-color: #ffcc00; }"
                           "</style></head><body><div id=\"panel\">RESUME</div></body></rml>"));
    const uint32_t w = 200, h = 100;
    // Lives longer than the block below, so it can be asked afterwards what is still held.
    SolvarinUIRenderInterface ui(ctx.device);
    {
        std::vector<uint8_t> pixels;
        ASSERT_TRUE(Testing::paintIntoTarget(ctx, ui, view.context, w, h, pixels));
        // Setting this variable writes the painted image to the given path, to be looked at by
        // eye. It has no effect on the checks.
        if (const char* out = std::getenv("SOLVARIN_UI_PAINT_PNG"))
            stbi_write_png(out, w, h, 4, pixels.data(), w * 4);
        auto at = [&](uint32_t x, uint32_t y) {
            // Pixels lie row by row with four bytes each.
            const uint8_t* p = &pixels[(y * w + x) * 4];
            return std::array<int, 4> {p[0], p[1], p[2], p[3]};
        };
        // Outside, border, background (200/255 of the colour over the clear colour).
        EXPECT_EQ(at(2, 2), (std::array<int, 4> {20, 20, 24, 255}));
        // The margin is 10 and the border 2 wide, so column 11 is the last one of the left border.
        EXPECT_EQ(at(11, 40), (std::array<int, 4> {255, 204, 0, 255}));
        // Inside the panel, but below the line of text, so only the background shows.
        const auto inside = at(150, 70);
        // Red comes to 31 + 4 = 35, and blue in the next check to 125 + 5 = 130. The tolerance of
        // 2 leaves room for rounding in the blend.
        EXPECT_NEAR(inside[0], 40 * 200 / 255 + 20 * 55 / 255, 2);
        EXPECT_NEAR(inside[2], 160 * 200 / 255 + 24 * 55 / 255, 2);
        // The text leaves near-white pixels in its line.
        int bright = 0;
        // The text starts at 20 in both directions: 10 of margin, 2 of border and 8 of padding.
        // The border cannot be counted by mistake, as its blue is 0.
        for (uint32_t y = 20; y < 50; ++y)
            for (uint32_t x = 20; x < 150; ++x)
                bright += at(x, y)[0] > 200 && at(x, y)[1] > 200 && at(x, y)[2] > 200;
        // A low bar on purpose loose about glyph shapes: it asks only that text was drawn.
        EXPECT_GT(bright, 30);
    }
    // Painting has ended and the interface is still alive, so anything listed here would be
    // geometry or a texture that was never given back.
    EXPECT_TRUE(ui.liveGeometry().empty());
    EXPECT_TRUE(ui.textureLabels().empty());
}

} // namespace
} // namespace Solvarin
