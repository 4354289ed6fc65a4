#pragma once

#include "Assets/Volumes/VolumeFormat.h"
#include "Core/Math/Vector3.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace Solvarin {

class VolumeIOPool;

/// One decoded volume frame: its header as stored and its uncompressed payload (brick index, then atlas).
/// Always held by shared ownership; its payload bytes stay charged to the process-wide decoded-bytes counter
/// until the last holder drops it.
struct VolumeFrame {
    VolumeFormat::Header header;
    std::vector<uint8_t> payload;
    /// Bytes this frame has charged to `VolumeAsset::totalResidentBytes`.
    uint64_t accountedBytes = 0;

    VolumeFrame() = default;
    ~VolumeFrame();
    VolumeFrame(const VolumeFrame&) = delete;
    VolumeFrame& operator=(const VolumeFrame&) = delete;
};

/// One frame of a manifest.
struct VolumeFrameEntry {
    /// The frame file, normalised, resolved against the manifest's folder.
    std::string path;
    /// Light output, finite and at least 0.
    float emission = 0.0f;
    /// The frame's uncompressed payload size, 1 to 96 MiB.
    uint64_t residentBytes = 0;
};

/// A volume effect's runtime side: the validated manifest, shared process-wide per file version, and a
/// small bounded set of decoded frames, streamed on the volume decode threads (`VolumeIOPool`). Callers
/// never wait for a frame: `frame` answers with what is resident. Member operations lock the asset;
/// path, bounds, fps, resolution and frames are read-only after `load`.
class VolumeAsset : public std::enable_shared_from_this<VolumeAsset> {
public:
    /// Bytes one request window, one asset and one frame may hold (96 MiB); frames an asset keeps (12).
    static constexpr uint64_t kAssetBudgetBytes = 100663296;
    static constexpr size_t kMaxResidentFrames = 12;
    /// Bytes all decoded frames of the process may hold (192 MiB).
    static constexpr uint64_t kProcessBudgetBytes = 201326592;
    /// Bytes a manifest may hold (4 MiB); `load` refuses a larger one.
    static constexpr uint64_t kManifestLimitBytes = 4194304;

    /// The shared asset for a manifest path (one per path and last-write time), or null with `error` set.
    /// Serialised process-wide.
    static std::shared_ptr<VolumeAsset> load(const std::string& path, std::string& error);

    /// Checks and decodes one frame file image into `frame`; false with `error` set. Locks nothing; the
    /// payload is charged to the process-wide counter only within its 192 MiB budget.
    static bool decodeFrame(const std::vector<uint8_t>& bytes, VolumeFrame& frame, std::string& error);

    /// Bytes held by every live decoded frame of the process.
    static uint64_t totalResidentBytes();

    /// `requestFrames({a, b, c})`.
    void request(uint32_t a, uint32_t b, uint32_t c);
    /// Replaces the wanted set by `indices` (order is priority; at most 12 and 96 MiB are kept), evicts what
    /// is no longer wanted and schedules decoding of the rest.
    void requestFrames(const std::vector<uint32_t>& indices);
    /// Drops every resident, wanted and pending frame.
    void trim();
    /// The resident frame `index`, or null.
    std::shared_ptr<VolumeFrame> frame(uint32_t index) const;
    /// The latest decode error; empty once a frame is admitted.
    std::string error() const;
    uint64_t residentBytes() const;
    /// Frames waiting, plus one while one is decoding.
    size_t pendingFrames() const;
    /// Decodes the next pending frame; called on a decode thread only.
    void decodeNext();

    /// Sends this asset's decoding to `pool` instead of `VolumeIOPool::instance()` (tests); `pool` must
    /// outlive the asset's requests.
    void usePool(VolumeIOPool* pool);

    const std::string& path() const { return m_Path; }
    const Math::Vector3& boundsMin() const { return m_BoundsMin; }
    const Math::Vector3& boundsMax() const { return m_BoundsMax; }
    float fps() const { return m_Fps; }
    const std::array<uint32_t, 3>& resolution() const { return m_Resolution; }
    const std::vector<VolumeFrameEntry>& frames() const { return m_Frames; }

    /// Construct through `load`.
    struct Token {
    private:
        Token() = default;
        friend class VolumeAsset;
    };
    explicit VolumeAsset(Token);

private:
    friend class VolumeIOPool;

    VolumeIOPool& pool() const;
    // The pool's idle pass: trims when the last request is older than `idle` and nothing decodes.
    void trimIfIdle(std::chrono::steady_clock::time_point now, std::chrono::steady_clock::duration idle);
    void trimLocked();
    bool wantedLocked(uint32_t index) const;
    void evictLocked(uint32_t index);

    std::string m_Path;
    Math::Vector3 m_BoundsMin;
    Math::Vector3 m_BoundsMax;
    float m_Fps = 30.0f;
    std::array<uint32_t, 3> m_Resolution {0, 0, 0};
    std::vector<VolumeFrameEntry> m_Frames;

    mutable std::mutex m_Mutex;
    VolumeIOPool* m_Pool = nullptr;
    bool m_DecodeScheduled = false;
    std::chrono::steady_clock::time_point m_LastRequest;
    std::deque<uint32_t> m_Pending;
    std::deque<uint32_t> m_ResidentOrder;
    std::vector<uint32_t> m_Wanted;
    int64_t m_DecodingIndex = -1;
    uint64_t m_ResidentBytes = 0;
    std::unordered_map<uint32_t, std::shared_ptr<VolumeFrame>> m_Resident;
    std::string m_Error;
};

} // namespace Solvarin
