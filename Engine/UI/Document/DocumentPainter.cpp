/*
 * Draws the documents of a context through a render interface, keeping compiled geometry, image
 * textures and a glyph atlas from frame to frame. `render` first walks the elements and only
 * records draws, while `geometryFor`, `imageFor` and `glyph` reuse or fill the caches. It then
 * uploads the atlas, releases the cache entries not stamped with the current `m_frame`, and
 * submits the draws in paint order. Vertices are relative to the element's border box and the
 * position travels with the draw, so an element that merely moves keeps its geometry. Colours are
 * premultiplied by alpha and by the opacity inherited through the scopes.
 */
#include "UI/Document/DocumentPainter.h"

#include "UI/Document/BoxGeometry.h"
#include "UI/Document/Document.h"
#include "UI/Document/DocumentContext.h"
#include "UI/Document/Element.h"
#include "UI/Document/ElementDisplay.h"
#include "UI/Document/FontEngine.h"
#include "UI/Document/HitTest.h"
#include "UI/Document/LayoutBox.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Solvarin {

namespace {

using Matrix = std::array<float, 16>;

Matrix identity()
{
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

// Column-major a x b.
Matrix multiply(const Matrix& a, const Matrix& b)
{
    Matrix out {};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            float sum = 0;
            // Element (r, c) sits at index c * 4 + r, so this is row r of `a` times column c of
            // `b`. Applied to a point, the product runs `b` first and `a` second.
            for (int k = 0; k < 4; ++k)
                sum += a[k * 4 + r] * b[c * 4 + k];
            out[c * 4 + r] = sum;
        }
    return out;
}

Matrix translation(float x, float y)
{
    Matrix m = identity();
    // Indices 12 and 13 are the x and y of the fourth column in the column-major layout.
    m[12] = x;
    m[13] = y;
    return m;
}

// Reads the leading float of `text`. `ok` turns false when no number starts there or the value is
// infinite or NaN; the returned value means nothing then. The copy supplies the terminating zero
// that `strtof` needs and a string view lacks.
float number(std::string_view text, bool& ok)
{
    std::string s(text);
    char* end = nullptr;
    const float value = std::strtof(s.c_str(), &end);
    ok = end != s.c_str() && std::isfinite(value);
    return value;
}

/// translate / translateX / translateY (px), scale / scaleX / scaleY and rotate (deg, rad); anything else
/// makes the whole transform void, as an invalid value would.
std::optional<Matrix> parseTransform(std::string_view text)
{
    Matrix m = identity();
    bool any = false;
    size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
            ++pos;
        if (pos >= text.size())
            break;
        const size_t open = text.find('(', pos), close = text.find(')', pos);
        if (open == std::string_view::npos || close == std::string_view::npos || close < open)
            return std::nullopt;
        // The name is everything up to the bracket, so a space or comma before `(` makes it match
        // no function below and voids the transform.
        const std::string_view name = text.substr(pos, open - pos);
        std::vector<float> args;
        std::vector<std::string> units;
        std::string_view inner = text.substr(open + 1, close - open - 1);
        while (!inner.empty()) {
            const size_t comma = inner.find(',');
            std::string_view arg = inner.substr(0, comma);
            while (!arg.empty() && std::isspace(static_cast<unsigned char>(arg.front())))
                arg.remove_prefix(1);
            while (!arg.empty() && std::isspace(static_cast<unsigned char>(arg.back())))
                arg.remove_suffix(1);
            // Splits the number from its unit: `-12.5px` gives `-12.5` and `px`. An argument
            // without a leading number, as in `translate(,5px)`, voids the transform.
            size_t unitAt = 0;
            while (unitAt < arg.size() && (std::isdigit(static_cast<unsigned char>(arg[unitAt])) || arg[unitAt] == '.'
                       || arg[unitAt] == '-' || arg[unitAt] == '+'))
                ++unitAt;
            bool ok = false;
            args.push_back(number(arg.substr(0, unitAt), ok));
            if (!ok)
                return std::nullopt;
            units.emplace_back(arg.substr(unitAt));
            if (comma == std::string_view::npos)
                break;
            inner.remove_prefix(comma + 1);
        }
        // Lengths are pixels with or without the unit; `50%` is refused.
        auto lengthsOk = [&] {
            return std::all_of(units.begin(), units.end(), [](const std::string& u) { return u.empty() || u == "px"; });
        };
        Matrix op = identity();
        if ((name == "translate" || name == "translateX" || name == "translateY") && !args.empty() && args.size() <= 2
            && lengthsOk()) {
            // A missing second argument of a translation is 0: `translate(5px)` moves by (5, 0)
            // and `translateY(5px)` by (0, 5).
            const float x = name == "translateY" ? 0 : args[0];
            const float y = name == "translateY" ? args[0] : (args.size() > 1 ? args[1] : 0);
            op = translation(x, y);
        } else if ((name == "scale" || name == "scaleX" || name == "scaleY") && !args.empty() && args.size() <= 2) {
            op[0] = name == "scaleY" ? 1 : args[0];
            // A single `scale` argument serves both axes: `scale(2)` gives (2, 2), `scale(2, 3)`
            // gives (2, 3), `scaleX(2)` gives (2, 1) and `scaleY(2)` gives (1, 2).
            op[5] = name == "scaleX" ? 1 : (name == "scaleY" ? args[0] : (args.size() > 1 ? args[1] : args[0]));
        } else if (name == "rotate" && args.size() == 1 && (units[0] == "deg" || units[0] == "rad")) {
            // A rotation needs its unit, so a bare `rotate(0)` is refused. `rotate(90deg)` takes
            // the point (1, 0) to (0, 1).
            const float radians = units[0] == "deg" ? args[0] * 3.14159265358979f / 180.0f : args[0];
            const float c = std::cos(radians), s = std::sin(radians);
            op[0] = c;
            op[1] = s;
            op[4] = -s;
            op[5] = c;
        } else {
            return std::nullopt;
        }
        // Multiplying on the right makes the last function written act first on a point:
        // `translate(10px) scale(2)` takes x = 5 to 10 and then to 20.
        m = multiply(m, op);
        any = true;
        pos = close + 1;
    }
    // Text of nothing but spaces counts as no transform, not as an identity.
    if (!any)
        return std::nullopt;
    return m;
}

// Alpha and opacity are combined before rounding, and each channel is scaled by the result. Red
// 255 with alpha 128 at opacity 0.5 becomes red 64, alpha 64.
std::array<uint8_t, 4> premultiplied(const Colour& c, float opacity)
{
    const float a = static_cast<float>(c.a) / 255.0f * std::clamp(opacity, 0.0f, 1.0f);
    auto channel = [&](uint8_t v) { return static_cast<uint8_t>(std::lround(static_cast<float>(v) * a)); };
    return {channel(c.r), channel(c.g), channel(c.b), static_cast<uint8_t>(std::lround(a * 255.0f))};
}

void pushColour(std::vector<float>& signature, const std::array<uint8_t, 4>& c)
{
    // A float holds each byte value exactly, so comparing signatures with == is reliable here.
    for (uint8_t v : c)
        signature.push_back(v);
}

// No `a` means unclipped so far, and `b` is then the whole clip. Otherwise the overlap is taken: 0
// to 100 with 50 to 150 leaves 50 to 100.
std::optional<UIRectangle> intersect(const std::optional<UIRectangle>& a, const UIRectangle& b)
{
    if (!a)
        return b;
    return UIRectangle {std::max(a->left, b.left), std::max(a->top, b.top), std::min(a->right, b.right),
        std::min(a->bottom, b.bottom)};
}

// Valid UTF-8 in, code points out (the layout's shaped text is valid).
std::vector<char32_t> codePoints(std::string_view utf8)
{
    std::vector<char32_t> out;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char b = static_cast<unsigned char>(utf8[i]);
        const int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        // The mask keeps the payload bits of the lead byte. For C3 A9 the length is 2 and the mask
        // 1F, which gives 3; shifted by 6 and joined with 29 hex, that is code point E9.
        char32_t cp = length == 1 ? b : b & (0x7F >> length);
        for (int k = 1; k < length && i + k < utf8.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        out.push_back(cp);
        i += static_cast<size_t>(length);
    }
    return out;
}

} // namespace

DocumentPainter::DocumentPainter(UIRenderInterface& render)
    : m_render(render)
{
}

// Releases through `m_render`, so the render interface must still be alive when the painter is
// destroyed.
DocumentPainter::~DocumentPainter()
{
    release();
}

// Brings the painter back to its empty state; the next `render` builds everything again. Text
// geometry and glyph places go together because the vertices hold atlas coordinates. `m_draws` may
// still name released handles, but `render` clears it before use.
void DocumentPainter::release()
{
    for (auto& [key, cached] : m_geometry)
        m_render.ReleaseGeometry(cached.geometry);
    m_geometry.clear();
    for (auto& [element, image] : m_images)
        if (image.texture)
            m_render.ReleaseTexture(image.texture);
    m_images.clear();
    if (m_atlas)
        m_render.ReleaseTexture(m_atlas);
    m_atlas = 0;
    m_glyphs.clear();
    m_atlasPixels.clear();
    m_shelfX = m_shelfY = m_shelfHeight = 0;
    m_atlasDirty = false;
}

size_t DocumentPainter::geometryCount() const
{
    return m_geometry.size();
}

size_t DocumentPainter::textureCount() const
{
    // Counts live textures: the atlas once it has been uploaded, and the images that loaded.
    size_t count = m_atlas ? 1 : 0;
    for (const auto& [element, image] : m_images)
        count += image.texture ? 1 : 0;
    return count;
}

void DocumentPainter::render(const DocumentContext& context)
{
    // Counted up before any painting, because the caches stamp their entries with this number and
    // the clean-up below drops those with another one.
    ++m_frame;
    m_draws.clear();
    const FontEngine& fonts = context.fonts();
    for (size_t i = 0; i < context.documentCount(); ++i) {
        if (Document* document = context.document(i))
            paint(*document, fonts);
    }
    // Has to follow all painting, which may add glyphs, and precede the submission, which reads
    // the new `m_atlas`.
    uploadAtlas();

    // What went away since the last frame gives its geometry and textures back.
    for (auto it = m_geometry.begin(); it != m_geometry.end();) {
        // Draws recorded in this frame name only entries stamped in it, so nothing still to be
        // submitted is released. The element pointers serve as keys here and are not followed, so
        // an entry may outlast its element until this point.
        if (it->second.seenFrame != m_frame) {
            m_render.ReleaseGeometry(it->second.geometry);
            it = m_geometry.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = m_images.begin(); it != m_images.end();) {
        if (it->second.seenFrame != m_frame) {
            if (it->second.texture)
                m_render.ReleaseTexture(it->second.texture);
            it = m_images.erase(it);
        } else {
            ++it;
        }
    }

    // `clip` and `transform` mirror what the renderer was last told, so that state calls are made
    // only on a change. `first` forces both calls for the first draw, since the state left by
    // earlier rendering is not known.
    std::optional<UIRectangle> clip;
    std::optional<Matrix> transform;
    bool first = true;
    for (const Draw& draw : m_draws) {
        if (first || draw.clip.has_value() != clip.has_value()
            || (clip && std::memcmp(&*clip, &*draw.clip, sizeof(UIRectangle)) != 0)) {
            m_render.EnableScissorRegion(draw.clip.has_value());
            if (draw.clip)
                m_render.SetScissorRegion(*draw.clip);
            clip = draw.clip;
        }
        if (first || draw.transform != transform) {
            m_render.SetTransform(draw.transform ? draw.transform->data() : nullptr);
            transform = draw.transform;
        }
        first = false;
        // Atlas draws look the texture up now rather than when recorded, because `uploadAtlas` may
        // have replaced it in between.
        m_render.RenderGeometry(draw.geometry, draw.x, draw.y, draw.atlas ? m_atlas : draw.texture);
    }
    // Leaves the renderer without scissor or transform for whatever is drawn next.
    if (clip)
        m_render.EnableScissorRegion(false);
    if (transform)
        m_render.SetTransform(nullptr);
}

void DocumentPainter::paint(Element& root, const FontEngine& fonts)
{
    // Stacking paints positioned boxes after content that follows them in the tree, so each element's scope
    // (opacity, transform, clip) comes from its own ancestors, not from what was painted just before it.
    ScopeMemo memo;
    for (Element* element : HitTest::paintSequence(root)) {
        // The root starts from a default scope; any other element takes what its parent hands to
        // its children, which already includes the parent's opacity, transform and clip.
        const Scope parent = element == &root ? Scope {} : childScope(*element->parent(), root, memo);
        const LayoutRect box = viewBorderBox(*element);
        const ElementLayoutState& st = element->layoutState();
        // A text element has no scope of its own, so it is painted straight in its parent's.
        if (element->isText()) {
            if (st.style.visibility == Visibility::Visible)
                paintText(*element, box, parent, fonts);
            continue;
        }
        // Passing false leaves out the element's own clip: it limits the children, not the
        // element's own border and background.
        const Scope scope = ownScope(*element, parent, false);
        if (st.style.visibility == Visibility::Visible && scope.opacity > 0) {
            paintBox(*element, box, scope);
            if (element->tag() == "img")
                paintImage(*element, box, scope);
        }
    }
}

// Works up to the root and stores each result on the way back, so siblings share their ancestors'
// scopes instead of computing them again. The memo lives for one `paint` call, because the scopes
// depend on the current layout and style.
const DocumentPainter::Scope& DocumentPainter::childScope(const Element& element, const Element& root, ScopeMemo& memo)
{
    if (const auto found = memo.find(&element); found != memo.end())
        return found->second;
    const Scope parent = &element == &root || !element.parent() ? Scope {} : childScope(*element.parent(), root, memo);
    return memo[&element] = ownScope(element, parent, true);
}

// Starts from the parent's scope and adds the element's own opacity, transform and, for children
// only, clip. Opacities multiply: 0.5 inside 0.5 gives 0.25. A transform that does not parse
// leaves the parent's in force.
DocumentPainter::Scope DocumentPainter::ownScope(const Element& element, const Scope& parent, bool forChildren)
{
    const ElementLayoutState& st = element.layoutState();
    const LayoutRect box = viewBorderBox(element);
    Scope scope = parent;
    scope.opacity *= std::clamp(st.style.opacity, 0.0f, 1.0f);
    if (!st.style.transform.empty() && st.style.transform != "none") {
        if (auto own = parseTransform(st.style.transform)) {
            // About the centre of the border box, as transform-origin's default.
            const float cx = box.x + box.width / 2, cy = box.y + box.height / 2;
            // Moves the centre to the origin, transforms, and moves back. For a 50 by 20 box at
            // (100, 100) with `scale(2)` the centre is (125, 110), and the corner (100, 100) lands
            // at (75, 90).
            const Matrix local = multiply(multiply(translation(cx, cy), *own), translation(-cx, -cy));
            // Layout boxes are in untransformed view pixels, so the element's own transform acts
            // first and the ancestors' after it.
            scope.transform = parent.transform ? multiply(*parent.transform, local) : local;
        }
    }
    if (forChildren && st.style.clips()) {
        // Rounds outwards so that partly covered edge pixels stay visible: 10.4 to 20.2 becomes 10
        // to 21.
        const UIRectangle padding {static_cast<int32_t>(std::floor(box.x + st.border[Left])),
            static_cast<int32_t>(std::floor(box.y + st.border[Top])),
            static_cast<int32_t>(std::ceil(box.x + box.width - st.border[Right])),
            static_cast<int32_t>(std::ceil(box.y + box.height - st.border[Bottom]))};
        scope.clip = intersect(scope.clip, padding);
    }
    return scope;
}

// Returns the compiled geometry for one slot of an element, calling `build` only when the
// signature differs from the stored one. Anything `build` reads that is missing from the signature
// will not cause a rebuild, so add new inputs there too. Returns 0 when there is nothing to draw,
// which callers test before recording a draw.
template<class Build>
UIGeometryHandle DocumentPainter::geometryFor(
    const Element* element, int slot, std::vector<float> signature, bool atlas, Build build)
{
    Cached& cached = m_geometry[{element, slot}];
    cached.seenFrame = m_frame;
    if (cached.geometry && cached.signature == signature)
        return cached.geometry;
    // The old geometry is released before its replacement is compiled, as the entry holds just one
    // handle.
    if (cached.geometry)
        m_render.ReleaseGeometry(cached.geometry);
    std::vector<UIVertex> vertices;
    std::vector<int32_t> indices;
    build(vertices, indices);
    cached.geometry = vertices.empty() ? 0 : m_render.CompileGeometry(vertices, indices);
    cached.signature = std::move(signature);
    cached.usesAtlas = atlas;
    if (cached.geometry)
        ++m_builds;
    return cached.geometry;
}

void DocumentPainter::paintBox(const Element& element, const LayoutRect& box, const Scope& scope)
{
    const ElementLayoutState& st = element.layoutState();
    const ComputedStyle& s = st.style;
    const auto background = premultiplied(s.backgroundColour, scope.opacity);
    std::array<std::array<uint8_t, 4>, 4> borders;
    // A box with no visible background or border stops before `geometryFor`. Its entry is then not
    // stamped, and `render` releases any geometry left from an earlier frame.
    bool anything = background[3] != 0;
    for (int side = 0; side < 4; ++side) {
        borders[side] = premultiplied(s.borderColour[side], scope.opacity);
        anything = anything || (st.border[side] > 0 && borders[side][3] != 0);
    }
    if (!anything)
        return;
    BoxPaint paint;
    paint.width = box.width;
    paint.height = box.height;
    paint.border = st.border;
    paint.borderColour = borders;
    paint.background = background;
    paint.radii = resolveCornerRadii(s.borderRadius, box.width, box.height);
    // Lists size, colours, border widths and radii, the values that go into `paint`. The position
    // is left out on purpose, so scrolling reuses the geometry; a change of opacity shows through
    // the premultiplied colours.
    std::vector<float> signature {box.width, box.height};
    pushColour(signature, background);
    for (int side = 0; side < 4; ++side) {
        signature.push_back(st.border[side]);
        pushColour(signature, borders[side]);
    }
    for (const CornerPixels& corner : paint.radii)
        signature.insert(signature.end(), {corner.x, corner.y});
    const UIGeometryHandle geometry = geometryFor(&element, 0, std::move(signature), false,
        [&](auto& vertices, auto& indices) { buildBoxGeometry(paint, vertices, indices); });
    if (geometry)
        m_draws.push_back({geometry, box.x, box.y, 0, false, scope.clip, scope.transform});
}

void DocumentPainter::paintText(const Element& text, const LayoutRect& box, const Scope& scope, const FontEngine& fonts)
{
    const ElementLayoutState& st = text.layoutState();
    const ComputedStyle& s = st.style;
    if (st.runs.empty())
        return;
    const int face = fonts.resolve(s.fontFamily, s.fontWeight, s.italic ? FontStyle::Italic : FontStyle::Normal);
    if (face < 0)
        return;
    const auto colour = premultiplied(s.colour, scope.opacity);
    if (colour[3] == 0)
        return;
    std::vector<float> signature {static_cast<float>(face), s.fontSize};
    pushColour(signature, colour);
    for (const TextRun& run : st.runs) {
        // The length in front of the bytes marks where each run ends, so the same bytes divided
        // differently between runs give another signature.
        signature.insert(signature.end(), {run.x, run.y, run.baseline, static_cast<float>(run.text.size())});
        for (unsigned char c : run.text)
            signature.push_back(c);
    }
    const UIGeometryHandle geometry
        = geometryFor(&text, 0, std::move(signature), true, [&](auto& vertices, auto& indices) {
              std::vector<float> advances;
              const float scale = 1.0f / static_cast<float>(AtlasSize);
              for (const TextRun& run : st.runs) {
                  const std::vector<char32_t> points = codePoints(run.text);
                  advances.clear();
                  fonts.advances(face, s.fontSize, run.text, advances);
                  float pen = run.x;
                  // The baseline snaps to a whole pixel for the entire run: 10.3 + 12.4 = 22.7
                  // becomes 23.
                  const float baseline = std::round(run.y + run.baseline);
                  for (size_t i = 0; i < points.size(); ++i) {
                      const Glyph& g = glyph(fonts.faceForCodePoint(face, points[i]), s.fontSize, points[i], fonts);
                      if (g.placed && g.width > 0) {
                          // Only the drawn position is rounded; `pen` keeps its fraction so that
                          // errors do not add up. With advances of 7.4 the pen stands at 0, 7.4
                          // and 14.8, and the glyphs start from 0, 7 and 15.
                          const float x0 = std::round(pen) + static_cast<float>(g.left);
                          const float y0 = baseline - static_cast<float>(g.top);
                          appendUIQuad(vertices, indices, x0, y0, x0 + static_cast<float>(g.width),
                              y0 + static_cast<float>(g.height), colour, static_cast<float>(g.x) * scale,
                              static_cast<float>(g.y) * scale, static_cast<float>(g.x + g.width) * scale,
                              static_cast<float>(g.y + g.height) * scale);
                      }
                      // The pen moves on even when a glyph has no place in the atlas, so the
                      // following ones keep their positions.
                      if (i < advances.size())
                          pen += advances[i];
                  }
              }
          });
    if (geometry)
        m_draws.push_back({geometry, box.x, box.y, 0, true, scope.clip, scope.transform});
}

DocumentPainter::Image* DocumentPainter::imageFor(const Element& element)
{
    const std::string source = element.attributeOr("src");
    Image& image = m_images[&element];
    image.seenFrame = m_frame;
    // Loads for a new entry or a changed source. `failed` keeps a source that did not load from
    // being tried again in every frame while its entry lives.
    if (image.source != source || (!image.texture && !image.failed)) {
        if (image.texture)
            m_render.ReleaseTexture(image.texture);
        // The reset also wipes the frame stamp, which is set again below; without it `render`
        // would drop the image at the end of this frame.
        image = Image {};
        image.source = source;
        image.seenFrame = m_frame;
        if (!source.empty())
            image.texture = m_render.LoadTexture(image.width, image.height, source);
        image.failed = image.texture == 0;
    }
    return image.texture ? &image : nullptr;
}

// Asking for the size loads the image if need be. Outside `render` the entry gets the stamp of the
// last frame, so the next `render` releases it unless it paints the image. On false, `width` and
// `height` are left as they were.
bool DocumentPainter::imageSize(const Element& element, float& width, float& height)
{
    const Image* image = imageFor(element);
    if (!image)
        return false;
    width = static_cast<float>(image->width);
    height = static_cast<float>(image->height);
    return true;
}

void DocumentPainter::paintImage(const Element& element, const LayoutRect& box, const Scope& scope)
{
    const Image* image = imageFor(element);
    if (!image)
        return;
    const ElementLayoutState& st = element.layoutState();
    // The image fills the content box, relative to the border box: at width 100 with border 2 and
    // padding 3 on both sides, x runs from 5 to 95.
    const float x0 = st.border[Left] + st.padding[Left], y0 = st.border[Top] + st.padding[Top];
    const float x1 = box.width - st.border[Right] - st.padding[Right];
    const float y1 = box.height - st.border[Bottom] - st.padding[Bottom];
    const auto colour = premultiplied(Colour {255, 255, 255, 255}, scope.opacity);
    // White premultiplied has four equal channels, so alpha alone stands for the colour in the
    // signature. The texture travels with the draw, so a new source keeps the quad. Slot 1 keeps
    // it apart from the box geometry in slot 0.
    const UIGeometryHandle geometry = geometryFor(&element, 1, {x0, y0, x1, y1, static_cast<float>(colour[3])}, false,
        [&](auto& vertices, auto& indices) { appendUIQuad(vertices, indices, x0, y0, x1, y1, colour, 0, 0, 1, 1); });
    if (geometry)
        m_draws.push_back({geometry, box.x, box.y, image->texture, false, scope.clip, scope.transform});
}

// Rasterizes a glyph once per face, size and code point and gives it a fixed place in the atlas.
// The entry is stored even when nothing was placed, so later calls return it without rasterizing
// again until `release` empties the cache.
const DocumentPainter::Glyph& DocumentPainter::glyph(int face, float size, char32_t codePoint, const FontEngine& fonts)
{
    auto [it, added] = m_glyphs.try_emplace({face, size, codePoint});
    Glyph& g = it->second;
    if (!added)
        return g;
    const GlyphBitmap bitmap = fonts.rasterize(face, size, codePoint);
    g.left = bitmap.left;
    g.top = bitmap.top;
    g.width = bitmap.width;
    g.height = bitmap.height;
    if (bitmap.width <= 0 || bitmap.height <= 0)
        return g;
    if (m_atlasPixels.empty())
        m_atlasPixels.assign(static_cast<size_t>(AtlasSize) * AtlasSize * 4, 0);
    // Shelves with a pixel between glyphs, so linear filtering does not bleed.
    if (m_shelfX + bitmap.width + 1 > AtlasSize) {
        // Starts a new shelf below the tallest glyph of the current one. After a first shelf of
        // height 12, `m_shelfY` is 13 and glyphs begin at row 14, which leaves row 13 blank.
        m_shelfX = 0;
        m_shelfY += m_shelfHeight + 1;
        m_shelfHeight = 0;
    }
    if (bitmap.width + 1 > AtlasSize || m_shelfY + bitmap.height + 1 > AtlasSize)
        return g; // full: the glyph is not drawn
    // Glyphs 10 and 6 wide start at columns 1 and 12: the first covers 1 to 10, and column 11
    // stays blank.
    g.x = m_shelfX + 1;
    g.y = m_shelfY + 1;
    for (int row = 0; row < bitmap.height; ++row)
        for (int col = 0; col < bitmap.width; ++col) {
            const uint8_t c = bitmap.coverage[static_cast<size_t>(row) * bitmap.width + col];
            uint8_t* px = &m_atlasPixels[(static_cast<size_t>(g.y + row) * AtlasSize + g.x + col) * 4];
            px[0] = px[1] = px[2] = px[3] = c; // white, premultiplied by its coverage
        }
    g.placed = true;
    m_shelfX += bitmap.width + 1;
    m_shelfHeight = std::max(m_shelfHeight, bitmap.height);
    m_atlasDirty = true;
    return g;
}

// Sends the whole atlas again, but only after a frame that placed new glyphs.
void DocumentPainter::uploadAtlas()
{
    if (!m_atlasDirty)
        return;
    m_atlasDirty = false;
    // Glyphs keep their places, so text geometry stays valid with the new texture.
    if (m_atlas)
        m_render.ReleaseTexture(m_atlas);
    m_atlas = m_render.GenerateTexture(m_atlasPixels, AtlasSize, AtlasSize);
}

} // namespace Solvarin
