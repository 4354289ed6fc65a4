#pragma once

#include "Animation/AnimationClip.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Solvarin {

/// One fired marker as game modules copy it out; the first 72 bytes are the
/// module record, the last 16 locate the text in the journal's text ring.
struct AnimationEventJournalEntry {
    uint64_t sequence = 0;
    int32_t clipIndex = -1;
    int32_t stateIndex = -1;
    uint8_t spatial = 0;
    uint8_t padding[3] = {0, 0, 0};
    float time = 0.0f;
    float volume = 0.0f;
    float pitchMin = 0.0f;
    float pitchMax = 0.0f;
    uint32_t reserved0 = 0;
    uint32_t nameLength = 0;
    uint32_t eventTypeOffset = 0;
    uint32_t eventTypeLength = 0;
    uint32_t eventTagOffset = 0;
    uint32_t eventTagLength = 0;
    uint32_t payloadOffset = 0;
    uint32_t payloadLength = 0;
    uint32_t reserved1 = 0;
    /// Position of the entry's text in the text ring.
    uint64_t textStart = 0;
    /// Bytes of text, zero terminators included.
    uint64_t textSize = 0;
};

/// Bounded ring of fired animation markers that game modules read by sequence
/// number. Fixed capacity, never grows. Scene execution thread only.
class AnimationEventJournal {
public:
    static constexpr size_t EntryCapacity = 128;
    static constexpr size_t TextCapacity = 65536;
    /// Longest text one entry may hold (four strings and their terminators).
    static constexpr size_t MaxEntryText = 4096;

    AnimationEventJournal();

    /// Records the marker under the next sequence number; evicts the oldest
    /// entries to make room. Bad markers (non-finite numbers, oversized text)
    /// are dropped silently but still use up their number.
    void append(const AnimationEvent& event, int32_t clipIndex, int32_t stateIndex);
    /// Forgets every entry and restarts the counters at 0.
    void reset();

    uint64_t getHead() const { return m_head; }
    uint64_t getCount() const { return m_count; }
    uint64_t getTextPosition() const { return m_textPosition; }
    uint64_t getTextInUse() const { return m_textInUse; }
    /// Last sequence number issued (0 before the first append).
    uint64_t getSequence() const { return m_sequence; }
    /// Live entry i, oldest first; i must be below `getCount()`.
    const AnimationEventJournalEntry& entryAt(size_t i) const;
    /// The entry's name, event type, tag and payload, unwrapped from the ring.
    void readStrings(const AnimationEventJournalEntry& entry, std::string& name, std::string& eventType,
        std::string& eventTag, std::string& payload) const;
    /// Copies the entry's `textSize` bytes of text (in two pieces where it wraps the ring) to `out`.
    void copyText(const AnimationEventJournalEntry& entry, char* out) const;

    /// Test hook: sets the last issued sequence number.
    void setSequenceForTesting(uint64_t sequence) { m_sequence = sequence; }

private:
    void writeText(const std::string& text);

    std::array<AnimationEventJournalEntry, EntryCapacity> m_entries {};
    std::vector<char> m_text;
    uint64_t m_head = 0;
    uint64_t m_count = 0;
    uint64_t m_textPosition = 0;
    uint64_t m_textInUse = 0;
    uint64_t m_sequence = 0;
};

} // namespace Solvarin
