#pragma once

#include "UI/Document/Layout/LayoutEngine.h"
#include "UI/Document/UIRenderInterface.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Solvarin {

class DocumentContext;
class Element;
class FontEngine;

/// Paints the shown documents of a context through a render interface: backgrounds and borders (rounded
/// corners with anti-aliased curves, `BoxGeometry.h`), text as
/// quads from a glyph atlas, `img` elements, opacity folded into the premultiplied vertex colours, clipping
/// of overflow by scissor and `transform` by the interface's transform. An element's geometry is compiled
/// once and rebuilt only when what it draws changes; moving it only changes the translation. The thread that
/// drives the UI uses it; the interface must outlive it.
class DocumentPainter {
public:
    /// Side of the square glyph atlas in pixels.
    static constexpr int AtlasSize = 1024;

    explicit DocumentPainter(UIRenderInterface& render);
    /// Releases everything it holds through the interface.
    ~DocumentPainter();
    DocumentPainter(const DocumentPainter&) = delete;
    DocumentPainter& operator=(const DocumentPainter&) = delete;

    /// Draws the shown documents in load order, as laid out by the context's last update.
    void render(const DocumentContext& context);
    /// Releases every geometry and texture; the next render builds them again.
    void release();
    /// The natural size of an `img` element from its image (loaded through the interface on first use);
    /// false when it does not load. For `DocumentContext::setImageSizeHook`.
    bool imageSize(const Element& image, float& width, float& height);

    /// Geometries compiled since construction (rebuilds included).
    uint64_t geometryBuilds() const { return m_builds; }
    /// Geometries and textures held now.
    size_t geometryCount() const;
    size_t textureCount() const;

private:
    struct Glyph {
        int x = 0, y = 0, width = 0, height = 0, left = 0, top = 0;
        bool placed = false;
    };
    struct Cached {
        std::vector<float> signature;
        UIGeometryHandle geometry = 0;
        bool usesAtlas = false;
        uint64_t seenFrame = 0;
    };
    struct Image {
        std::string source;
        UITextureHandle texture = 0;
        int32_t width = 0, height = 0;
        bool failed = false;
        uint64_t seenFrame = 0;
    };
    struct Draw {
        UIGeometryHandle geometry;
        float x, y;
        UITextureHandle texture;
        bool atlas;
        std::optional<UIRectangle> clip;
        std::optional<std::array<float, 16>> transform;
    };
    struct Scope {
        float opacity = 1.0f;
        std::optional<UIRectangle> clip;
        std::optional<std::array<float, 16>> transform;
    };

    using ScopeMemo = std::unordered_map<const Element*, Scope>;

    /// Paints `root` and what is displayed below it in stacking order.
    void paint(Element& root, const FontEngine& fonts);
    /// The scope `element` paints itself in (`forChildren` false) or its children in (its clip added).
    static Scope ownScope(const Element& element, const Scope& parent, bool forChildren);
    /// The scope the children of `element` paint in, from its ancestors up to `root`, kept in `memo`.
    static const Scope& childScope(const Element& element, const Element& root, ScopeMemo& memo);
    void paintBox(const Element& element, const LayoutRect& box, const Scope& scope);
    void paintText(const Element& text, const LayoutRect& box, const Scope& scope, const FontEngine& fonts);
    void paintImage(const Element& image, const LayoutRect& box, const Scope& scope);
    /// Reuses the element's geometry when the signature is unchanged, else builds it again with `build`.
    template<class Build>
    UIGeometryHandle geometryFor(const Element* element, int slot, std::vector<float> signature, bool atlas, Build build);
    Image* imageFor(const Element& element);
    const Glyph& glyph(int face, float size, char32_t codePoint, const FontEngine& fonts);
    void uploadAtlas();

    UIRenderInterface& m_render;
    std::map<std::pair<const Element*, int>, Cached> m_geometry;
    std::map<const Element*, Image> m_images;
    std::map<std::tuple<int, float, char32_t>, Glyph> m_glyphs;
    std::vector<uint8_t> m_atlasPixels;
    int m_shelfX = 0, m_shelfY = 0, m_shelfHeight = 0;
    bool m_atlasDirty = false;
    UITextureHandle m_atlas = 0;
    std::vector<Draw> m_draws;
    uint64_t m_frame = 0;
    uint64_t m_builds = 0;
};

} // namespace Solvarin
