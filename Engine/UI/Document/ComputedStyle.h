#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace Solvarin {

enum class Display : uint8_t { Inline, Block, InlineBlock, Flex, None };
enum class Position : uint8_t { Static, Relative, Absolute, Fixed };
enum class Visibility : uint8_t { Visible, Hidden };
enum class Overflow : uint8_t { Visible, Hidden, Auto, Scroll };
enum class WhiteSpace : uint8_t { Normal, NoWrap, Pre, PreWrap, PreLine };
enum class TextAlign : uint8_t { Left, Right, Center, Justify };
enum class TextTransform : uint8_t { None, Uppercase, Lowercase };
enum class BoxSizing : uint8_t { ContentBox, BorderBox };
enum class FlexDirection : uint8_t { Row, RowReverse, Column, ColumnReverse };
enum class FlexWrap : uint8_t { NoWrap, Wrap, WrapReverse };
enum class JustifyContent : uint8_t { FlexStart, FlexEnd, Center, SpaceBetween, SpaceAround, SpaceEvenly };
/// `Auto` only for align-self: take the container's align-items.
enum class FlexAlign : uint8_t { Auto, FlexStart, FlexEnd, Center, Baseline, Stretch };

/// A colour with straight (not premultiplied) alpha.
struct Colour {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Colour&) const = default;
};

/// A computed length: pixels, a percentage of a size known only at layout, `auto` or `none`.
struct StyleLength {
    enum class Kind : uint8_t { Px, Percent, Auto, None };
    float value = 0.0f;
    Kind kind = Kind::Px;

    static StyleLength px(float v) { return {v, Kind::Px}; }
    static StyleLength percent(float v) { return {v, Kind::Percent}; }
    static StyleLength automatic() { return {0.0f, Kind::Auto}; }
    static StyleLength none() { return {0.0f, Kind::None}; }
    bool isAuto() const { return kind == Kind::Auto; }
    bool isNone() const { return kind == Kind::None; }
    /// Pixels against `base`; `fallback` for auto and none, and for a percentage of an unknown (negative) base.
    float resolve(float base, float fallback = 0.0f) const;
    bool operator==(const StyleLength&) const = default;
};

/// Sides in the order of the box shorthands.
enum Side : int { Top = 0, Right = 1, Bottom = 2, Left = 3 };
/// Corners in the order of the `border-radius` shorthand.
enum Corner : int { TopLeft = 0, TopRight = 1, BottomRight = 2, BottomLeft = 3 };

/// The radii of one rounded corner; percentages are of the border box's width and height.
struct CornerRadius {
    StyleLength horizontal {};
    StyleLength vertical {};
    bool operator==(const CornerRadius&) const = default;
};

/// Every style value an element ends up with after the cascade. Lengths in
/// em, rem and dp are already pixels; percentages wait for the layout.
struct ComputedStyle {
    /// The clamp of font sizes, in pixels.
    static constexpr float MinFontSize = 1.0f;
    static constexpr float MaxFontSize = 4096.0f;
    /// Lengths beyond this many pixels either way are clamped to it.
    static constexpr float MaxLength = 1.0e6f;
    static constexpr float DefaultFontSize = 16.0f;

    Display display = Display::Inline;
    Position position = Position::Static;
    Visibility visibility = Visibility::Visible;
    Overflow overflowX = Overflow::Visible;
    Overflow overflowY = Overflow::Visible;
    BoxSizing boxSizing = BoxSizing::ContentBox;

    StyleLength width = StyleLength::automatic();
    StyleLength height = StyleLength::automatic();
    StyleLength minWidth = StyleLength::px(0);
    StyleLength minHeight = StyleLength::px(0);
    StyleLength maxWidth = StyleLength::none();
    StyleLength maxHeight = StyleLength::none();
    std::array<StyleLength, 4> margin {};
    std::array<StyleLength, 4> padding {};
    std::array<float, 4> borderWidth {};
    std::array<Colour, 4> borderColour {};
    /// By `Corner`; zero is a square corner.
    std::array<CornerRadius, 4> borderRadius {};
    /// top, right, bottom, left.
    std::array<StyleLength, 4> inset {
        StyleLength::automatic(), StyleLength::automatic(), StyleLength::automatic(), StyleLength::automatic()};
    bool zIndexAuto = true;
    int zIndex = 0;

    Colour colour {0, 0, 0, 255};
    Colour backgroundColour {};
    float opacity = 1.0f;

    std::string fontFamily;
    int fontWeight = 400;
    bool italic = false;
    float fontSize = DefaultFontSize;
    /// Line height: a multiple of the font size, an absolute length, or the face's own (`normal`).
    enum class LineHeight : uint8_t { Normal, Number, Length } lineHeightKind = LineHeight::Normal;
    float lineHeight = 0.0f;
    float letterSpacing = 0.0f;
    WhiteSpace whiteSpace = WhiteSpace::Normal;
    TextAlign textAlign = TextAlign::Left;
    TextTransform textTransform = TextTransform::None;
    bool pointerEvents = true;

    FlexDirection flexDirection = FlexDirection::Row;
    FlexWrap flexWrap = FlexWrap::NoWrap;
    JustifyContent justifyContent = JustifyContent::FlexStart;
    FlexAlign alignItems = FlexAlign::Stretch;
    FlexAlign alignSelf = FlexAlign::Auto;
    float flexGrow = 0.0f;
    float flexShrink = 1.0f;
    StyleLength flexBasis = StyleLength::automatic();
    StyleLength rowGap {};
    StyleLength columnGap {};

    /// Kept as written for the renderer; layout ignores it.
    std::string transform;

    bool operator==(const ComputedStyle&) const = default;

    /// Takes the inherited values (colour, fonts, text, visibility, pointer events) of `parent`.
    void inheritFrom(const ComputedStyle& parent);
    bool isPositioned() const { return position != Position::Static; }
    bool outOfFlow() const { return position == Position::Absolute || position == Position::Fixed; }
    bool scrolls() const { return overflowY == Overflow::Auto || overflowY == Overflow::Scroll; }
    bool clips() const { return overflowX != Overflow::Visible || overflowY != Overflow::Visible; }
};

/// What em, rem and dp lengths are measured against while one element is styled.
struct StyleEnvironment {
    float densityRatio = 1.0f;
    float rootFontSize = ComputedStyle::DefaultFontSize;
    float parentFontSize = ComputedStyle::DefaultFontSize;
};

/// Parses values of single (not shorthand) properties into a computed style.
class StyleValues {
public:
    /// Applies `value` of the property `name` to `style` (whose font size is
    /// final unless `name` is "font-size"). False, with `style` unchanged, for
    /// a value that does not parse; true without effect for a property the
    /// layout does not use.
    static bool apply(ComputedStyle& style, std::string_view name, std::string_view value, const StyleEnvironment& env);
    /// `#rgb`, `#rgba`, `#rrggbb`, `#rrggbbaa`, `rgb()`, `rgba()` or a basic name.
    static bool parseColour(std::string_view text, Colour& out);
    /// A length with its unit (px, dp, em, rem, %; 0 alone), or `auto` / `none` where allowed.
    static bool parseLength(std::string_view text, const StyleEnvironment& env, float fontSize, StyleLength& out,
        bool allowAuto, bool allowNone, bool allowPercent = true, bool allowNegative = true);
};

} // namespace Solvarin
