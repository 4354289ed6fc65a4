/*
 * Composes one replay frame in software, writing straight into the BGRA buffer handed in for the
 * video. SpatialPresentationFrames::draw fixes the layout and paints back to front: background,
 * trial images, captions, then for a pair the divider, titles and decision card. A canvas wrapper
 * does the filling, blending and scaling with y pointing up, so layout coordinates count from the
 * bottom edge. Text comes from one process-wide font object that keeps rendered glyphs between
 * frames and serves one caller at a time under a lock.
 */
#include "Spatial/Presentation/SpatialPresentation.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace Solvarin {

namespace fs = std::filesystem;

namespace {

// Components run from 0 to 1 and are not multiplied by alpha; blend does that multiplication
// itself.
struct PresentationColour {
    float r, g, b, a;
};
constexpr PresentationColour kBackground {0.045f, 0.053f, 0.063f, 1.f};
constexpr PresentationColour kTextColour {0.94f, 0.94f, 0.94f, 1.f};
constexpr PresentationColour kCaptionBar {0.f, 0.f, 0.f, 0.6f};
// Counted in code points, not bytes. Longer text is cut there without an ellipsis.
constexpr size_t kTextLimit = 96;

/// A BGRA buffer addressed with the origin at the bottom left and y up.
struct PresentationCanvas {
    // Borrowed, so it must outlive the canvas. It may be larger than width × height; the picture
    // then sits in its top-left part, because rows are flipped with the canvas height.
    VideoWriter::PixelBuffer& buffer;
    int width;
    int height;

    // Does no bounds check, so callers clip first. With height 1080, y = 0 is buffer row 1079 and
    // y = 1079 is row 0.
    uint8_t* pixel(int x, int y) const
    {
        return buffer.baseAddress() + static_cast<size_t>(height - 1 - y) * buffer.bytesPerRow
            + static_cast<size_t>(x) * 4;
    }

    /// Source-over of a premultiplied colour scaled by `coverage`.
    static void blend(uint8_t* p, const PresentationColour& c, float coverage)
    {
        // The 0.6 black caption bar over an opaque byte of 200 gives 0 + 200 × 0.4 = 80, while
        // alpha gives 153 + 102 = 255, so an opaque target stays opaque.
        const float a = c.a * coverage;
        const float keep = 1.f - a;
        p[0] = static_cast<uint8_t>(std::lround(c.b * a * 255.f + p[0] * keep));
        p[1] = static_cast<uint8_t>(std::lround(c.g * a * 255.f + p[1] * keep));
        p[2] = static_cast<uint8_t>(std::lround(c.r * a * 255.f + p[2] * keep));
        p[3] = static_cast<uint8_t>(std::lround(a * 255.f + p[3] * keep));
    }

    void fill(int x, int y, int w, int h, const PresentationColour& c) const
    {
        // Clipped to half-open ranges: x1 and y1 are the first column and row not painted. A
        // rectangle wholly outside leaves an empty range and draws nothing.
        const int x0 = std::max(0, x), x1 = std::min(width, x + w);
        const int y0 = std::max(0, y), y1 = std::min(height, y + h);
        if (x0 >= x1 || y0 >= y1)
            return;
        // An opaque fill needs no blending: one row is written pixel by pixel and then copied to
        // the others.
        if (c.a >= 1.f) {
            const uint8_t bgra[4] = {static_cast<uint8_t>(std::lround(c.b * 255.f)),
                static_cast<uint8_t>(std::lround(c.g * 255.f)), static_cast<uint8_t>(std::lround(c.r * 255.f)), 255};
            uint8_t* first = pixel(x0, y0);
            for (int col = x0; col < x1; ++col)
                std::copy(bgra, bgra + 4, first + static_cast<size_t>(col - x0) * 4);
            for (int row = y0 + 1; row < y1; ++row)
                std::copy(first, first + static_cast<size_t>(x1 - x0) * 4, pixel(x0, row));
            return;
        }
        for (int row = y0; row < y1; ++row)
            for (int col = x0; col < x1; ++col)
                blend(pixel(col, row), c, 1.f);
    }

    /// Draws `image` into the rectangle whose lower-left corner is (x, y), `w` × `h` pixels, resampled
    /// bilinearly; pixels whose centres fall inside are drawn.
    void drawImage(const SpatialPresentationImage& image, double x, double y, double w, double h) const
    {
        if (w <= 0 || h <= 0)
            return;
        // A pixel's centre lies at its index + 0.5, so this is the first pixel whose centre is not
        // left of x: 10.3 gives 10, 10.6 gives 11. The end uses the same rounding and is
        // exclusive, so rectangles that share an edge neither overlap nor leave a gap.
        const int x0 = std::max(0, static_cast<int>(std::ceil(x - 0.5)));
        const int x1 = std::min(width, static_cast<int>(std::ceil(x + w - 0.5)));
        const int y0 = std::max(0, static_cast<int>(std::ceil(y - 0.5)));
        const int y1 = std::min(height, static_cast<int>(std::ceil(y + h - 0.5)));
        if (x0 >= x1 || y0 >= y1)
            return;
        // Source pixels per canvas pixel: below 1 enlarges, above 1 shrinks.
        const double sx = image.width / w;
        const double sy = image.height / h;
        const bool exact = sx == 1.0 && sy == 1.0 && x == std::floor(x) && y == std::floor(y);
        // The horizontal neighbours and weights are the same for every row, so they are worked out
        // once per column.
        std::vector<int> left(x1 - x0), right(x1 - x0);
        std::vector<float> fraction(x1 - x0);
        for (int col = x0; col < x1; ++col) {
            // Maps the canvas pixel's centre to a source sample position, clamped so that the
            // borders repeat the edge pixel. Enlarging 960 to 1920 gives sx = 0.5: column 0 yields
            // -0.25, clamped to 0, and column 1 yields 0.25, a quarter of the way from sample 0 to
            // sample 1.
            const double u = std::clamp((col + 0.5 - x) * sx - 0.5, 0.0, image.width - 1.0);
            left[col - x0] = static_cast<int>(u);
            right[col - x0] = std::min(left[col - x0] + 1, image.width - 1);
            fraction[col - x0] = static_cast<float>(u - left[col - x0]);
        }
        if (exact && image.rgba.size() == static_cast<size_t>(image.width) * image.height * 4) {
            // Unscaled and pixel-aligned: a swizzle per row.
            for (int row = y0; row < y1; ++row) {
                // Turns a canvas row into a top-down image row. For a 1080-row image at y = 116,
                // row 116 reads source row 1079 and row 1195 reads row 0.
                const int sourceRow = static_cast<int>(y) + image.height - 1 - row;
                const uint8_t* source = image.rgba.data()
                    + (static_cast<size_t>(sourceRow) * image.width + (x0 - static_cast<int>(x))) * 4;
                uint8_t* target = pixel(x0, row);
                for (int col = x0; col < x1; ++col, source += 4, target += 4) {
                    // Red and blue change places between RGBA and BGRA. Only pixels that are not
                    // fully opaque pay for a blend.
                    if (source[3] == 255) {
                        target[0] = source[2];
                        target[1] = source[1];
                        target[2] = source[0];
                        target[3] = 255;
                    } else {
                        blend(target, {source[0] / 255.f, source[1] / 255.f, source[2] / 255.f, 1.f}, source[3] / 255.f);
                    }
                }
            }
            return;
        }
        for (int row = y0; row < y1; ++row) {
            // Image rows run top down; canvas rows bottom up.
            const double v = std::clamp((y + h - (row + 0.5)) * sy - 0.5, 0.0, image.height - 1.0);
            // At the image's last row both neighbours are the same row, so nothing past the end of
            // the pixels is read.
            const int top = static_cast<int>(v);
            const int bottom = std::min(top + 1, image.height - 1);
            const float fy = static_cast<float>(v - top);
            const uint8_t* upper = image.rgba.data() + static_cast<size_t>(top) * image.width * 4;
            const uint8_t* lower = image.rgba.data() + static_cast<size_t>(bottom) * image.width * 4;
            for (int col = x0; col < x1; ++col) {
                const int i = col - x0;
                float rgba[4];
                const float fx = fraction[i];
                for (int c = 0; c < 4; ++c) {
                    // Interpolates along x in the two rows first, then along y between the
                    // results.
                    const float a = upper[left[i] * 4 + c] * (1 - fx) + upper[right[i] * 4 + c] * fx;
                    const float b = lower[left[i] * 4 + c] * (1 - fx) + lower[right[i] * 4 + c] * fx;
                    rgba[c] = a * (1 - fy) + b * fy;
                }
                uint8_t* p = pixel(col, row);
                if (rgba[3] >= 255.f) {
                    p[0] = static_cast<uint8_t>(std::lround(rgba[2]));
                    p[1] = static_cast<uint8_t>(std::lround(rgba[1]));
                    p[2] = static_cast<uint8_t>(std::lround(rgba[0]));
                    p[3] = 255;
                } else {
                    blend(p, {rgba[0] / 255.f, rgba[1] / 255.f, rgba[2] / 255.f, 1.f}, rgba[3] / 255.f);
                }
            }
        }
    }

    /// Draws `image` scaled to fit the rectangle, centred on it.
    void drawImageFit(const SpatialPresentationImage& image, double x, double y, double w, double h) const
    {
        // The smaller ratio keeps the whole image visible. A 1000 × 1000 image in 1920 × 1080
        // scales by 1.08 to 1080 × 1080 and leaves 420 pixels free on each side. The image's sides
        // must not be zero; draw rejects such images beforehand.
        const double scale = std::min(w / image.width, h / image.height);
        const double dw = image.width * scale;
        const double dh = image.height * scale;
        drawImage(image, x + (w - dw) / 2, y + (h - dh) / 2, dw, dh);
    }
};

/// The first `limit` code points of UTF-8 `text`, decoded; a broken byte becomes U+FFFD.
std::vector<char32_t> presentationCodePoints(const std::string& text, size_t limit)
{
    std::vector<char32_t> points;
    for (size_t i = 0; i < text.size() && points.size() < limit;) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        // The lead byte's high bits give the sequence length; 0 marks a byte that cannot start a
        // character, such as a stray continuation byte.
        const int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size()) {
            points.push_back(0xFFFD);
            ++i;
            continue;
        }
        // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for two, three or four
        // bytes. For C2 B7 this leaves 2, and the loop adds 0x37 to make U+00B7.
        char32_t point = length == 1 ? lead : lead & (0x7F >> length);
        bool valid = true;
        for (int k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            valid = valid && (next >> 6) == 2;
            point = (point << 6) | (next & 0x3F);
        }
        points.push_back(valid ? point : 0xFFFD);
        // After a broken sequence only one byte is skipped, so a valid character that follows it
        // is still decoded.
        i += valid ? length : 1;
    }
    return points;
}

/// The presentation's one face, loaded once: the runtime UI's Lato beside the program, else Debian's copy.
class PresentationFont {
public:
    static PresentationFont& shared()
    {
        static PresentationFont font;
        return font;
    }

    // Draws one unwrapped line whose pen starts at x, clipping at the canvas edges. Without a
    // loaded face it draws nothing and reports no error, so the frame still succeeds.
    void draw(const PresentationCanvas& canvas, const std::string& text, int x, int baseline, int size)
    {
        // Held for the whole string, because the face's current size, its glyph slot and the cache
        // are all shared state.
        std::lock_guard lock(m_mutex);
        if (!m_face)
            return;
        // Must come before rendered, which files glyphs under the size it is given but renders at
        // whatever size the face has.
        if (size != m_size) {
            FT_Set_Pixel_Sizes(m_face, 0, static_cast<FT_UInt>(size));
            m_size = size;
        }
        double pen = x;
        FT_UInt previous = 0;
        for (const char32_t point : presentationCodePoints(text, kTextLimit)) {
            const FT_UInt index = FT_Get_Char_Index(m_face, point);
            // Index 0 means the start of the text or a character the face lacks; neither is
            // kerned. FreeType gives the distance in 1/64 pixel.
            if (previous && index && FT_HAS_KERNING(m_face)) {
                FT_Vector kerning;
                if (FT_Get_Kerning(m_face, previous, index, FT_KERNING_DEFAULT, &kerning) == 0)
                    pen += kerning.x / 64.0;
            }
            previous = index;
            const Glyph* glyph = rendered(size, index);
            if (!glyph)
                continue;
            // The pen keeps its fraction and only the placement is rounded, so rounding errors do
            // not add up along the line.
            const int left = static_cast<int>(std::lround(pen)) + glyph->left;
            for (int row = 0; row < glyph->rows; ++row) {
                // Bitmap rows run downwards from the glyph's top. With baseline 48 and top 25, row
                // 0 lands on y = 72 and row 24 on y = 48.
                const int y = baseline + glyph->top - 1 - row;
                if (y < 0 || y >= canvas.height)
                    continue;
                for (int col = 0; col < glyph->width; ++col) {
                    const int px = left + col;
                    const uint8_t coverage = glyph->coverage[static_cast<size_t>(row) * glyph->width + col];
                    if (px < 0 || px >= canvas.width || coverage == 0)
                        continue;
                    PresentationCanvas::blend(canvas.pixel(px, y), kTextColour, coverage / 255.f);
                }
            }
            pen += glyph->advance;
        }
    }

private:
    // Offsets and advance are in pixels; coverage holds one byte per pixel, tightly packed, top
    // row first.
    struct Glyph {
        int left = 0, top = 0, width = 0, rows = 0;
        double advance = 0;
        std::vector<uint8_t> coverage;
    };

    /// The glyph at the current size, rendered once per size; none when FreeType cannot render it.
    const Glyph* rendered(int size, FT_UInt index)
    {
        // Size in the upper 32 bits, glyph index in the lower, so one glyph at two sizes has two
        // entries.
        const uint64_t key = (static_cast<uint64_t>(size) << 32) | index;
        if (auto found = m_glyphs.find(key); found != m_glyphs.end())
            return found->second ? &*found->second : nullptr;
        // The empty entry is made before loading, so a failure is remembered and not tried again.
        // Map nodes do not move, so pointers handed out stay valid as the cache grows.
        std::optional<Glyph>& slot = m_glyphs[key];
        if (FT_Load_Glyph(m_face, index, FT_LOAD_RENDER) != 0)
            return nullptr;
        // FreeType reuses this slot for the next glyph, so the bitmap has to be copied out.
        const FT_GlyphSlot loaded = m_face->glyph;
        const FT_Bitmap& bitmap = loaded->bitmap;
        Glyph glyph;
        glyph.left = loaded->bitmap_left;
        glyph.top = loaded->bitmap_top;
        glyph.width = static_cast<int>(bitmap.width);
        glyph.rows = static_cast<int>(bitmap.rows);
        glyph.advance = loaded->advance.x / 64.0;
        glyph.coverage.resize(static_cast<size_t>(glyph.width) * glyph.rows);
        // Copied row by row because the bitmap's pitch may be wider than the glyph.
        for (int row = 0; row < glyph.rows; ++row)
            std::copy(bitmap.buffer + row * bitmap.pitch, bitmap.buffer + row * bitmap.pitch + glyph.width,
                glyph.coverage.begin() + static_cast<ptrdiff_t>(row) * glyph.width);
        slot = std::move(glyph);
        return &*slot;
    }

    PresentationFont()
    {
        if (FT_Init_FreeType(&m_library) != 0)
            return;
        std::error_code ec;
        // For a program at /opt/app/bin/editor the first candidate lies under /opt/app/Resources.
        const fs::path program = fs::read_symlink("/proc/self/exe", ec);
        const fs::path candidates[] = {
            program.parent_path().parent_path() / "Resources" / "RuntimeUI" / "LatoLatin-Bold.ttf",
            "/usr/share/fonts/truetype/lato/Lato-Bold.ttf",
            "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
        };
        // The first file that opens wins; if none does, the null face makes draw skip all text.
        for (const fs::path& candidate : candidates)
            if (!candidate.empty() && FT_New_Face(m_library, candidate.c_str(), 0, &m_face) == 0)
                return;
        m_face = nullptr;
    }
    ~PresentationFont()
    {
        // The face goes first, since closing the library would also destroy its faces.
        if (m_face)
            FT_Done_Face(m_face);
        if (m_library)
            FT_Done_FreeType(m_library);
    }

    std::mutex m_mutex;
    std::map<uint64_t, std::optional<Glyph>> m_glyphs;
    int m_size = 0;
    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
};

} // namespace

// Positions for a pair are fixed for the 3840 × 1440 canvas, while a single trial's image scales
// with the size passed in. A failure can leave the buffer partly painted.
std::optional<SpatialPresentationFailure> SpatialPresentationFrames::draw(
    const std::vector<const SpatialPresentationImage*>& images, VideoWriter::PixelBuffer& buffer, int width,
    int height, const Difference* decision, const SpatialPresentationImage* sharedObservation) const
{
    if (!buffer.baseAddress() || buffer.width < width || buffer.height < height)
        return SpatialPresentationFailure::of(SpatialPresentationError::EncodingFailed);
    const PresentationCanvas canvas {buffer, width, height};
    PresentationFont& font = PresentationFont::shared();
    canvas.fill(0, 0, width, height, kBackground);
    const bool pair = trials.size() == 2;
    for (size_t n = 0; n < trials.size(); ++n) {
        // A list shorter than the trials counts as a missing image and fails the frame.
        const SpatialPresentationImage* image = n < images.size() ? images[n] : nullptr;
        if (!image || image->width <= 0 || image->height <= 0)
            return SpatialPresentationFailure::of(SpatialPresentationError::InvalidFrame);
        const Trial& trial = trials[n];
        if (pair) {
            const int panelX = static_cast<int>(n) * 1920;
            // The image area spans y 116 to 1196, leaving room for the result below and the label
            // and titles above.
            canvas.drawImageFit(*image, panelX, 116, 1920, 1080);
            font.draw(canvas, trial.label(), panelX + 40, 1220, 46);
            // While the decision card shows, each trial's own action stands in for its result, if
            // the list has one for it.
            const std::string caption = decision && n < decision->actions.size() ? decision->actions[n] : trial.result();
            font.draw(canvas, caption, panelX + 40, 48, 35);
        } else {
            canvas.drawImageFit(*image, 0, 0, width, height);
            canvas.fill(0, 0, width, 64, kCaptionBar);
            font.draw(canvas, trial.label() + "   /   Seed " + seed + "   /   " + trial.result(), 34, 21, 31);
            // A single trial is complete here; the rest of the layout belongs to the pair.
            return std::nullopt;
        }
    }
    // Two pixels wide, covering columns 1919 and 1920 on either side of the seam.
    canvas.fill(1919, 116, 2, 1080, kBackground);
    font.draw(canvas, taskTitle(), 40, 1290, 72);
    font.draw(canvas, "SOLVARIN SPATIAL BENCH   /   PRESENTATION REPLAY   /   SEED " + seed, 40, 1371, 32);
    if (decision) {
        const int cardHeight = sharedObservation ? 450 : 106;
        // Centres the card on y = 656, the middle of the image area: a height of 450 spans 431 to
        // 881, a height of 106 spans 603 to 709.
        const int bottom = (1312 - cardHeight) / 2;
        const int top = bottom + cardHeight;
        canvas.fill(1510, bottom, 820, cardHeight, kBackground);
        font.draw(canvas, "Decision " + std::to_string(decision->decision) + " · First different action", 1510 + 28,
            top - 57, 36);
        if (sharedObservation && sharedObservation->width > 0 && sharedObservation->height > 0) {
            font.draw(canvas, "Shared model observation", 1510 + 28, top - 99, 29);
            // Fits the observation into 764 × 300 inside the card's margins. At 640 × 480 the
            // scale is 0.625, giving 400 × 300.
            const double scale
                = std::min(300.0 / sharedObservation->height, (820.0 - 56.0) / sharedObservation->width);
            const double dw = sharedObservation->width * scale;
            const double dh = sharedObservation->height * scale;
            canvas.drawImage(*sharedObservation, 1920 - dw / 2, bottom + 24 + (300 - dh) / 2, dw, dh);
        }
    }
    return std::nullopt;
}

} // namespace Solvarin
