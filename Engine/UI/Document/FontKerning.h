#pragma once

#include <cstdint>
#include <vector>

struct FT_FaceRec_;

namespace Solvarin {

/// Pair kerning of one face in font units: the pair adjustments of the
/// face's "kern" feature when its glyph positioning table has them, else the
/// legacy kerning table through FreeType. The face must outlive it.
class FontKerning {
public:
    /// Reads what `face` offers; a malformed positioning table is ignored as a whole.
    void load(FT_FaceRec_* face);
    bool hasPairs() const { return !m_lookups.empty() || m_legacy; }
    /// The horizontal adjustment between two glyphs, font units; 0 when none.
    int pair(std::uint32_t left, std::uint32_t right) const;

private:
    struct Subtable {
        std::uint32_t offset;
        std::uint16_t format;
        std::uint16_t valueFormat1;
        std::uint16_t valueFormat2;
    };
    int pairFromTable(std::uint32_t left, std::uint32_t right) const;
    bool subtablePair(const Subtable& subtable, std::uint32_t left, std::uint32_t right, int& value) const;

    FT_FaceRec_* m_face = nullptr;
    bool m_legacy = false;
    std::vector<std::uint8_t> m_gpos;
    std::vector<std::vector<Subtable>> m_lookups; // in lookup-list order
};

} // namespace Solvarin
