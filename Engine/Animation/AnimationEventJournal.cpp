/*
 * Keeps the latest fired markers in two rings: fixed-size entries, and one character ring shared
 * by their strings. An append numbers the marker, checks it, evicts from the oldest end until both
 * rings have room, then writes the entry and its text. Text is written and released in entry
 * order, so the head entry owns the oldest bytes and the single total `m_textInUse` is enough to
 * track free space. Readers locate text through `textStart` plus offsets, modulo the ring size.
 */
#include "Animation/AnimationEventJournal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstddef>
#include <limits>

namespace Solvarin {

// Modules copy these records out by layout, so adding or moving a field must fail the build rather
// than shift the data they read.
static_assert(sizeof(AnimationEventJournalEntry) == 88);
static_assert(offsetof(AnimationEventJournalEntry, clipIndex) == 8);
static_assert(offsetof(AnimationEventJournalEntry, spatial) == 16);
static_assert(offsetof(AnimationEventJournalEntry, time) == 20);
static_assert(offsetof(AnimationEventJournalEntry, reserved0) == 36);
static_assert(offsetof(AnimationEventJournalEntry, nameLength) == 40);
static_assert(offsetof(AnimationEventJournalEntry, payloadLength) == 64);
static_assert(offsetof(AnimationEventJournalEntry, textStart) == 72);
static_assert(offsetof(AnimationEventJournalEntry, textSize) == 80);

namespace {

constexpr size_t kMaxStringBytes = AnimationEventJournal::MaxEntryText - 1;

} // namespace

AnimationEventJournal::AnimationEventJournal()
    : m_text(TextCapacity, '\0')
{
}

void AnimationEventJournal::reset()
{
    // Old entries and characters stay in memory; the zero count is what makes them unreachable.
    m_head = 0;
    m_count = 0;
    m_textPosition = 0;
    m_textInUse = 0;
    m_sequence = 0;
}

const AnimationEventJournalEntry& AnimationEventJournal::entryAt(size_t i) const
{
    return m_entries[(m_head + i) % EntryCapacity];
}

void AnimationEventJournal::writeText(const std::string& text)
{
    for (char c : text) {
        m_text[m_textPosition] = c;
        m_textPosition = (m_textPosition + 1) % TextCapacity;
    }
    m_text[m_textPosition] = '\0';
    m_textPosition = (m_textPosition + 1) % TextCapacity;
}

void AnimationEventJournal::append(const AnimationEvent& event, int32_t clipIndex, int32_t stateIndex)
{
    // Stops at the largest number, because another increment would wrap to 0 and break the
    // ascending order.
    if (m_sequence == std::numeric_limits<uint64_t>::max())
        return;
    const uint64_t sequence = ++m_sequence;

    if (!std::isfinite(event.time) || !std::isfinite(event.volume) || !std::isfinite(event.pitchMin)
        || !std::isfinite(event.pitchMax))
        return;
    // Bounding each string first keeps the sum below from overflowing and lets every length fit in
    // 32 bits.
    if (event.name.size() > kMaxStringBytes || event.eventType.size() > kMaxStringBytes
        || event.eventTag.size() > kMaxStringBytes || event.payload.size() > kMaxStringBytes)
        return;
    const uint64_t needed
        = event.name.size() + event.eventType.size() + event.eventTag.size() + event.payload.size() + 4;
    if (needed > MaxEntryText)
        return;

    // Ends at the latest with an empty journal: no text is then in use, and `needed` is at most
    // 4096 of 65536 bytes.
    while (m_count == EntryCapacity || (m_count > 0 && m_textInUse + needed > TextCapacity)) {
        m_textInUse -= m_entries[m_head].textSize;
        m_head = (m_head + 1) % EntryCapacity;
        --m_count;
    }

    AnimationEventJournalEntry& e = m_entries[(m_head + m_count) % EntryCapacity];
    e = {};
    e.sequence = sequence;
    e.clipIndex = clipIndex;
    e.stateIndex = stateIndex;
    e.spatial = event.spatial ? 1 : 0;
    e.time = event.time;
    e.volume = event.volume;
    e.pitchMin = event.pitchMin;
    e.pitchMax = event.pitchMax;
    e.nameLength = uint32_t(event.name.size());
    // Offsets count from `textStart` and step over each terminator. Lengths 4, 5, 0 and 5 put the
    // type at 5, the tag at 11 and the payload at 12, and `needed` is 18.
    e.eventTypeOffset = e.nameLength + 1;
    e.eventTypeLength = uint32_t(event.eventType.size());
    e.eventTagOffset = e.eventTypeOffset + e.eventTypeLength + 1;
    e.eventTagLength = uint32_t(event.eventTag.size());
    e.payloadOffset = e.eventTagOffset + e.eventTagLength + 1;
    e.payloadLength = uint32_t(event.payload.size());
    e.textStart = m_textPosition;
    e.textSize = needed;

    writeText(event.name);
    writeText(event.eventType);
    writeText(event.eventTag);
    writeText(event.payload);
    m_textInUse += needed;
    ++m_count;
}

void AnimationEventJournal::readStrings(const AnimationEventJournalEntry& entry, std::string& name,
    std::string& eventType, std::string& eventTag, std::string& payload) const
{
    const auto read = [&](uint32_t offset, uint32_t length, std::string& out) {
        out.resize(length);
        for (uint32_t i = 0; i < length; ++i)
            out[i] = m_text[(entry.textStart + offset + i) % TextCapacity];
    };
    read(0, entry.nameLength, name);
    read(entry.eventTypeOffset, entry.eventTypeLength, eventType);
    read(entry.eventTagOffset, entry.eventTagLength, eventTag);
    read(entry.payloadOffset, entry.payloadLength, payload);
}

void AnimationEventJournal::copyText(const AnimationEventJournalEntry& entry, char* out) const
{
    // An entry of 18 bytes starting at 65530 copies 6 bytes up to the ring's end and 12 from its
    // beginning.
    const size_t start = size_t(entry.textStart % TextCapacity);
    const size_t size = size_t(std::min<uint64_t>(entry.textSize, MaxEntryText));
    const size_t first = std::min(size, TextCapacity - start);
    std::memcpy(out, m_text.data() + start, first);
    std::memcpy(out + first, m_text.data(), size - first);
}

} // namespace Solvarin
