/*
 * Finds the pair adjustment subtables behind a face's "kern" features and answers glyph pairs by
 * binary search in the raw table bytes, which are kept unparsed. load() has to run first: it
 * copies the table into m_gpos and records in m_lookups where each usable subtable starts, grouped
 * by lookup. pair() then sums one value per lookup, or asks FreeType for the legacy kerning when
 * no lookup was kept. Offsets in m_lookups point into m_gpos, so the two are filled and emptied
 * together.
 */
#include "UI/Document/FontKerning.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TAGS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <bit>

namespace Solvarin {

namespace {

// Bounds-checked big-endian reads of one table; any read past the end marks
// the reader bad and yields 0, so a broken table is dropped, never overrun.
class TableReader {
public:
    explicit TableReader(const std::vector<std::uint8_t>& bytes)
        : m_bytes(bytes)
    {
    }
    std::uint16_t u16(std::size_t at) const
    {
        if (at + 2 > m_bytes.size()) {
            m_bad = true;
            return 0;
        }
        return static_cast<std::uint16_t>(m_bytes[at] << 8 | m_bytes[at + 1]);
    }
    std::int16_t s16(std::size_t at) const { return static_cast<std::int16_t>(u16(at)); }
    std::uint32_t u32(std::size_t at) const { return static_cast<std::uint32_t>(u16(at)) << 16 | u16(at + 2); }
    bool bad() const { return m_bad; }

private:
    const std::vector<std::uint8_t>& m_bytes;
    // Set by const reads and not reset, so a caller may read several fields in a row and test
    // bad() once before it trusts them.
    mutable bool m_bad = false;
};

constexpr std::uint32_t kKernTag = 0x6B65726E; // "kern"
constexpr std::uint16_t kPairAdjustment = 2;
constexpr std::uint16_t kExtension = 9;
constexpr std::uint16_t kXPlacement = 0x0001, kYPlacement = 0x0002, kXAdvance = 0x0004;
// Real faces have a few dozen pair subtables; a crafted table could name
// billions (every lookup pointing at one subtable), so the walk stops here.
constexpr std::size_t kMaxSubtables = 1024;

std::size_t valueRecordSize(std::uint16_t format)
{
    // Each set bit in the low byte stands for one 2-byte field: format 0x0005 has two bits set, so
    // its record takes 4 bytes.
    return static_cast<std::size_t>(std::popcount(static_cast<unsigned>(format & 0xFF))) * 2;
}

// Coverage index of `glyph`, or -1.
long coverageIndex(const TableReader& r, std::size_t at, std::uint32_t glyph)
{
    const std::uint16_t format = r.u16(at);
    const std::uint16_t count = r.u16(at + 2);
    // Both formats are searched by halving, which relies on the table listing glyphs in ascending
    // order. With a count of 0, hi starts at -1 and the loop does not run.
    long lo = 0, hi = static_cast<long>(count) - 1;
    while (lo <= hi && !r.bad()) {
        const long mid = (lo + hi) / 2;
        if (format == 1) {
            const std::uint16_t g = r.u16(at + 4 + static_cast<std::size_t>(mid) * 2);
            if (g == glyph)
                return mid;
            (g < glyph ? lo = mid + 1 : hi = mid - 1);
        } else if (format == 2) {
            // A range record holds first glyph, last glyph and the coverage index of the first:
            // for a range 10 to 20 that starts at index 5, glyph 12 gets 5 + 2 = 7.
            const std::size_t rec = at + 4 + static_cast<std::size_t>(mid) * 6;
            const std::uint16_t start = r.u16(rec), end = r.u16(rec + 2);
            if (glyph < start)
                hi = mid - 1;
            else if (glyph > end)
                lo = mid + 1;
            else
                return static_cast<long>(r.u16(rec + 4)) + static_cast<long>(glyph - start);
        } else {
            return -1;
        }
    }
    return -1;
}

// Class of the glyph in a class definition table, read either from an array that starts at one
// glyph or from sorted ranges. A glyph that is not listed has class 0, which is a real class and
// not a failure.
std::uint16_t glyphClass(const TableReader& r, std::size_t at, std::uint32_t glyph)
{
    const std::uint16_t format = r.u16(at);
    if (format == 1) {
        const std::uint16_t start = r.u16(at + 2), count = r.u16(at + 4);
        // The lower bound is tested first because the unsigned difference would wrap for a smaller
        // glyph.
        if (glyph < start || glyph - start >= count)
            return 0;
        return r.u16(at + 6 + static_cast<std::size_t>(glyph - start) * 2);
    }
    if (format == 2) {
        long lo = 0, hi = static_cast<long>(r.u16(at + 2)) - 1;
        while (lo <= hi && !r.bad()) {
            const long mid = (lo + hi) / 2;
            const std::size_t rec = at + 4 + static_cast<std::size_t>(mid) * 6;
            const std::uint16_t start = r.u16(rec), end = r.u16(rec + 2);
            if (glyph < start)
                hi = mid - 1;
            else if (glyph > end)
                lo = mid + 1;
            else
                return r.u16(rec + 4);
        }
    }
    return 0;
}

std::size_t xAdvanceOffset(std::uint16_t format)
{
    // Fields are stored in the order of their bits, so the two placements come before the advance:
    // format 0x0005 puts it at byte 2, format 0x0004 at byte 0.
    return ((format & kXPlacement) ? 2 : 0) + ((format & kYPlacement) ? 2 : 0);
}

} // namespace

void FontKerning::load(FT_FaceRec_* face)
{
    // The face is dereferenced here, so it must not be null. Everything from an earlier load is
    // dropped before the first early return.
    m_face = face;
    m_legacy = FT_HAS_KERNING(face);
    m_gpos.clear();
    m_lookups.clear();

    FT_ULong length = 0;
    // A null buffer with length 0 asks FreeType for the table's size alone. The header fields read
    // below end at byte 10.
    if (FT_Load_Sfnt_Table(face, TTAG_GPOS, 0, nullptr, &length) != 0 || length < 10)
        return;
    m_gpos.resize(length);
    if (FT_Load_Sfnt_Table(face, TTAG_GPOS, 0, m_gpos.data(), &length) != 0) {
        m_gpos.clear();
        return;
    }
    const TableReader r(m_gpos);
    const std::size_t featureList = r.u16(6);
    const std::size_t lookupList = r.u16(8);
    std::vector<std::uint16_t> indices;
    const std::uint16_t featureCount = r.u16(featureList);
    // Feature records are 6 bytes, a 4-byte tag and an offset from the feature list. The kern
    // features of all scripts and languages are merged.
    for (std::size_t i = 0; i < featureCount && !r.bad(); ++i) {
        const std::size_t record = featureList + 2 + i * 6;
        if (r.u32(record) != kKernTag)
            continue;
        const std::size_t feature = featureList + r.u16(record + 4);
        const std::uint16_t count = r.u16(feature + 2);
        for (std::size_t k = 0; k < count && !r.bad(); ++k)
            indices.push_back(r.u16(feature + 4 + k * 2));
    }
    // Several features may name the same lookup, and pairFromTable adds lookups up, so a duplicate
    // would count twice: {4, 1, 4} becomes {1, 4}.
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());

    const std::uint16_t lookupCount = r.u16(lookupList);
    std::size_t kept = 0;
    for (std::uint16_t index : indices) {
        if (index >= lookupCount || r.bad())
            continue;
        const std::size_t lookup = lookupList + r.u16(lookupList + 2 + std::size_t(index) * 2);
        const std::uint16_t type = r.u16(lookup);
        const std::uint16_t subtableCount = r.u16(lookup + 4);
        std::vector<Subtable> subtables;
        for (std::size_t s = 0; s < subtableCount && !r.bad() && kept < kMaxSubtables; ++s) {
            std::size_t at = lookup + r.u16(lookup + 6 + s * 2);
            std::uint16_t subtableType = type;
            // An extension subtable only wraps another: it gives the real type and a 32-bit offset
            // counted from its own start.
            if (type == kExtension) {
                subtableType = r.u16(at + 2);
                at += r.u32(at + 4);
            }
            if (subtableType != kPairAdjustment)
                continue;
            const std::uint16_t format = r.u16(at);
            if (format != 1 && format != 2)
                continue;
            // Both value formats sit at the same offsets in either subtable format, so they are
            // read once here.
            subtables.push_back({static_cast<std::uint32_t>(at), format, r.u16(at + 4), r.u16(at + 6)});
            ++kept;
        }
        if (!subtables.empty())
            m_lookups.push_back(std::move(subtables));
    }
    // One read past the end drops every lookup, also those already gathered, and pair() then falls
    // back to the legacy table.
    if (r.bad()) {
        m_lookups.clear();
    }
    if (m_lookups.empty())
        m_gpos.clear();
}

// True means this subtable decides the pair, even with a value of 0; false lets the next subtable
// of the lookup try.
bool FontKerning::subtablePair(const Subtable& subtable, std::uint32_t left, std::uint32_t right, int& value) const
{
    const TableReader r(m_gpos);
    const std::size_t at = subtable.offset;
    const long covered = coverageIndex(r, at + r.u16(at + 2), left);
    if (covered < 0 || r.bad())
        return false;
    const std::size_t size1 = valueRecordSize(subtable.valueFormat1);
    const std::size_t size2 = valueRecordSize(subtable.valueFormat2);
    const bool hasAdvance = subtable.valueFormat1 & kXAdvance;
    if (subtable.format == 1) {
        if (covered >= r.u16(at + 8))
            return false;
        const std::size_t set = at + r.u16(at + 10 + static_cast<std::size_t>(covered) * 2);
        // A pair record is the second glyph's id followed by both value records, so its stride
        // depends on both formats.
        const std::size_t recordSize = 2 + size1 + size2;
        long lo = 0, hi = static_cast<long>(r.u16(set)) - 1;
        while (lo <= hi && !r.bad()) {
            const long mid = (lo + hi) / 2;
            const std::size_t record = set + 2 + static_cast<std::size_t>(mid) * recordSize;
            const std::uint16_t second = r.u16(record);
            if (second == right) {
                // Only the first glyph's advance counts as kerning; a record without one still
                // takes the pair, with 0.
                value = hasAdvance ? r.s16(record + 2 + xAdvanceOffset(subtable.valueFormat1)) : 0;
                return !r.bad();
            }
            (second < right ? lo = mid + 1 : hi = mid - 1);
        }
        return false;
    }
    const std::size_t class1 = glyphClass(r, at + r.u16(at + 8), left);
    const std::size_t class2 = glyphClass(r, at + r.u16(at + 10), right);
    const std::size_t class1Count = r.u16(at + 12), class2Count = r.u16(at + 14);
    if (class1 >= class1Count || class2 >= class2Count || r.bad())
        return false;
    // The values form a matrix with a row per left class: classes 2 and 3 with 5 columns and
    // 2-byte records lie (2 * 5 + 3) * 2 = 26 bytes into it.
    const std::size_t record = at + 16 + (class1 * class2Count + class2) * (size1 + size2);
    value = hasAdvance ? r.s16(record + xAdvanceOffset(subtable.valueFormat1)) : 0;
    return !r.bad();
}

int FontKerning::pairFromTable(std::uint32_t left, std::uint32_t right) const
{
    int total = 0;
    for (const auto& lookup : m_lookups) {
        // The first subtable of a lookup that takes the pair decides it.
        for (const Subtable& subtable : lookup) {
            int value = 0;
            if (subtablePair(subtable, left, right, value)) {
                total += value;
                break;
            }
        }
    }
    return total;
}

int FontKerning::pair(std::uint32_t left, std::uint32_t right) const
{
    // Once the table has lookups it answers alone: a pair it lacks gives 0 without asking the
    // legacy kerning.
    if (!m_lookups.empty())
        return pairFromTable(left, right);
    if (!m_legacy)
        return 0;
    FT_Vector delta{};
    if (FT_Get_Kerning(m_face, left, right, FT_KERNING_UNSCALED, &delta) != 0)
        return 0;
    return static_cast<int>(delta.x);
}

} // namespace Solvarin
