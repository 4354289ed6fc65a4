/*
 * Turns a volume manifest on disk or in a pak into a shared asset, and streams its frames through
 * a read, check, inflate and admit path. A request rewrites the wanted and pending lists and
 * submits the asset to a pool, whose decode call takes one pending frame, works without the lock
 * and then takes the lock again to admit or drop the result. Two budgets apply: the asset counts
 * the payloads it keeps resident, while a process-wide atomic counts each decoded payload until
 * its frame is destroyed. Methods ending in "Locked" expect the caller to hold the asset's mutex.
 */
#include "Assets/Volumes/VolumeAsset.h"

#include "Assets/PakArchive.h"
#include "Assets/Volumes/VolumeIOPool.h"
#include "Core/Json/JsonDocument.h"
#include "Core/Files/ConfinedPath.h"
#include "Core/Files/FileBytes.h"
#include "Core/Json/JsonInteger.h"

#include <nlohmann/json.hpp>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace Solvarin {
namespace {

// The largest file the header check can accept: a compressed stream of 134217728 bytes plus the
// 80-byte header, 134217808 in all.
constexpr uint64_t kFrameFileLimit = VolumeFormat::kMaxPayloadBytes + VolumeFormat::kHeaderBytes;
constexpr uint32_t kMaxManifestFrames = 262144;
constexpr const char* kManifestBudgetMessage = "Volume frame exceeds the 96 MiB streaming budget; choose an "
                                               "explicit import resolution or crop the source";

// Counts payloads still held by callers after eviction too, so it can exceed the sum of the
// assets' own resident counts.
std::atomic<uint64_t> s_TotalDecodedBytes {0};
std::mutex s_VolumeRegistryMutex;
// Weak references, so the registry never keeps an asset alive; an entry may have expired and must
// be locked before use. Guarded by the mutex above.
std::unordered_map<std::string, std::weak_ptr<VolumeAsset>> s_VolumeRegistry;

[[noreturn]] void volumeManifestFail(const char* message)
{
    throw std::runtime_error(message);
}

// Tries the disk first and the pak second. A regular file that is too large or unreadable fails at
// once and does not fall back to a packaged copy; a path that is missing or is no regular file
// goes on to the pak.
bool readVolumeFile(const std::string& path, std::vector<uint8_t>& bytes, uint64_t limit, std::string& error)
{
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (!ec && fs::is_regular_file(status)) {
        const FileReadStatus read = ReadDiskFileBytes(path, bytes, limit);
        if (read == FileReadStatus::TooLarge) {
            error = "Volume file exceeds its size limit: " + path;
            return false;
        }
        // An empty file counts as read, with no bytes; for a frame, the header decode then reports
        // it as truncated.
        if (read == FileReadStatus::Empty)
            bytes.clear();
        else if (read != FileReadStatus::Read) {
            error = "Cannot read volume file: " + path;
            return false;
        }
        return true;
    }
    std::vector<uint8_t> packed;
    // The limit is tested after the packed file has been read whole, and an oversized one gets the
    // same message as a missing one.
    if (PakArchive::readFile(path, packed) && packed.size() <= limit) {
        bytes = std::move(packed);
        return true;
    }
    error = "Cannot read packaged volume file: " + path;
    return false;
}

// Adding the write time gives an edited manifest a new key, so the next load parses it afresh
// while holders of the older asset keep theirs. Without a readable time, as for a path that is not
// on disk, the path alone is the key.
std::string volumeRegistryKey(const std::string& path)
{
    std::error_code ec;
    const fs::file_time_type written = fs::last_write_time(path, ec);
    if (ec)
        return path;
    const int64_t nanoseconds
        = std::chrono::duration_cast<std::chrono::nanoseconds>(written.time_since_epoch()).count();
    return path + "#" + std::to_string(nanoseconds);
}

} // namespace

// Returns what decodeFrame charged, including for a frame whose decode failed after the charge. A
// frame that was never charged subtracts 0.
VolumeFrame::~VolumeFrame()
{
    s_TotalDecodedBytes.fetch_sub(accountedBytes);
}

VolumeAsset::VolumeAsset(Token)
    : m_LastRequest(std::chrono::steady_clock::now())
{
}

uint64_t VolumeAsset::totalResidentBytes()
{
    return s_TotalDecodedBytes.load();
}

std::shared_ptr<VolumeAsset> VolumeAsset::load(const std::string& path, std::string& error)
{
    const std::string normal = fs::path(path).lexically_normal().string();
    const std::string key = volumeRegistryKey(normal);
    // Held through the read and parse, so two threads asking for the same manifest cannot both
    // build an asset.
    std::lock_guard registryLock(s_VolumeRegistryMutex);
    if (const auto found = s_VolumeRegistry.find(key); found != s_VolumeRegistry.end()) {
        if (std::shared_ptr<VolumeAsset> asset = found->second.lock())
            return asset;
    }
    std::vector<uint8_t> bytes;
    if (!readVolumeFile(normal, bytes, kManifestLimitBytes, error))
        return nullptr;
    std::shared_ptr<VolumeAsset> asset;
    try {
        const nlohmann::json j = JsonDocument::parseOrThrow(bytes);
        const std::string format = j.value("format", std::string());
        const auto version = j.find("version");
        // The type is tested before the value, so 1.0 or "1" is refused as well as 2.
        const bool versionOne = version != j.end() && version->is_number_integer() && version->get<int64_t>() == 1;
        if (format != "SolvarinVolume" || !versionOne)
            volumeManifestFail("Unsupported volume manifest");
        asset = std::make_shared<VolumeAsset>(Token {});
        asset->m_Path = normal;

        const float fps = static_cast<float>(j.at("fps").get<double>());
        if (!std::isfinite(fps) || fps < 1.0f || fps > 240.0f)
            volumeManifestFail("Invalid volume FPS");
        asset->m_Fps = fps;

        const std::vector<double> low = j.at("boundsMin").get<std::vector<double>>();
        const std::vector<double> high = j.at("boundsMax").get<std::vector<double>>();
        if (low.size() != 3 || high.size() != 3)
            volumeManifestFail("Invalid volume bounds");
        float lo[3], hi[3];
        for (int a = 0; a < 3; ++a) {
            // Tested as the floats the asset keeps, so that no accepted box collapses in conversion.
            lo[a] = static_cast<float>(low[a]);
            hi[a] = static_cast<float>(high[a]);
            // Written as !(lo < hi) so that equal bounds fail along with reversed ones.
            if (!std::isfinite(lo[a]) || !std::isfinite(hi[a]) || !(lo[a] < hi[a]) || hi[a] - lo[a] > 100000.0f)
                volumeManifestFail("Invalid volume extent");
        }
        asset->m_BoundsMin = Math::Vector3(lo[0], lo[1], lo[2]);
        asset->m_BoundsMax = Math::Vector3(hi[0], hi[1], hi[2]);

        const nlohmann::json& resolution = j.at("resolution");
        if (!resolution.is_array())
            (void)resolution.get<std::vector<uint32_t>>(); // the reader's type error
        // An array with fewer than three elements makes at() throw, which the handler below turns
        // into a load error.
        for (size_t a = 0; a < 3; ++a) {
            const auto value = DocumentValues::exactInteger<uint32_t>(resolution.at(a), 1, VolumeFormat::kMaxResolution);
            if (!value)
                volumeManifestFail("Invalid volume resolution");
            asset->m_Resolution[a] = *value;
        }

        const nlohmann::json& frames = j.at("frames");
        // The count is bounded before the reserve below, because records are not yet checked: 4
        // MiB of text could hold about two million one-digit elements.
        if (!frames.is_array() || frames.empty() || frames.size() > kMaxManifestFrames)
            volumeManifestFail("Invalid volume sequence length");
        const fs::path folder = fs::path(normal).parent_path();
        asset->m_Frames.reserve(frames.size());
        for (const nlohmann::json& record : frames) {
            const std::string file = record.at("file").get<std::string>();
            const fs::path relative(file);
            // Root name and root directory are tested separately, since on Windows "C:a.svf" has a
            // drive but no root directory, and "\a.svf" the reverse.
            if (file.empty() || relative.has_root_directory() || relative.has_root_name()
                || relative.extension() != ".svf")
                volumeManifestFail("Invalid volume frame reference");
            // Refuses any ".." element, even in "a/../b.svf", which would stay inside the folder.
            // This looks at the text alone; links are judged in decodeNext when the frame is
            // opened.
            for (const fs::path& element : relative) {
                if (element == "..")
                    volumeManifestFail("Volume frame escapes its asset directory");
            }
            VolumeFrameEntry entry;
            const float emission = static_cast<float>(record.value("emission", 0.0));
            // A bad emission dims the frame to 0 instead of failing the whole manifest.
            entry.emission = std::isfinite(emission) && emission >= 0.0f ? emission : 0.0f;
            const nlohmann::json& resident = record.at("residentBytes");
            // The upper bound means each single frame fits the asset budget, so requestFrames can
            // always keep at least the first valid index.
            const auto bytesValue = DocumentValues::exactInteger<uint64_t>(resident, 1, kAssetBudgetBytes);
            if (!bytesValue) {
                if (!resident.is_number())
                    (void)resident.get<uint64_t>(); // the reader's type error
                volumeManifestFail(kManifestBudgetMessage);
            }
            entry.residentBytes = *bytesValue;
            entry.path = (folder / relative).lexically_normal().string();
            asset->m_Frames.push_back(std::move(entry));
        }
    } catch (const std::exception& e) {
        error = e.what();
        return nullptr;
    }
    // Expired entries are swept on each successful load; otherwise every edited manifest would
    // leave its old key behind.
    std::erase_if(s_VolumeRegistry, [](const auto& entry) { return entry.second.expired(); });
    s_VolumeRegistry[key] = asset;
    return asset;
}

// The order matters: header checks come before the budget charge, the charge before the
// allocation, and the checksum before the index is read. After the charge, a failure leaves the
// bytes on the frame, and its destructor returns them.
bool VolumeAsset::decodeFrame(const std::vector<uint8_t>& bytes, VolumeFrame& frame, std::string& error)
{
    VolumeFormat::Header header;
    if (!VolumeFormat::decodeHeader(bytes.data(), bytes.size(), header)) {
        error = "Truncated volume frame";
        return false;
    }
    if (!VolumeFormat::validate(header, bytes.size(), error))
        return false;
    const uint64_t payloadBytes = header.payloadBytes;
    uint64_t total = s_TotalDecodedBytes.load();
    // Reserves the bytes in one atomic step, so threads decoding together cannot jointly pass the
    // budget. A failed exchange reloads total and the limit is tested again. With 150 MiB charged,
    // a 50 MiB payload is refused, as 200 exceeds 192.
    do {
        if (total + payloadBytes > kProcessBudgetBytes) {
            error = "Global volume streaming budget is full";
            return false;
        }
    } while (!s_TotalDecodedBytes.compare_exchange_weak(total, total + payloadBytes));
    // Releases the charge of an earlier decode into the same frame; 0 for a new one.
    s_TotalDecodedBytes.fetch_sub(frame.accountedBytes);
    frame.accountedBytes = payloadBytes;
    frame.header = header;
    frame.payload.resize(payloadBytes);
    // Goes in as the buffer's capacity and comes back as the bytes written, so a stream that ends
    // early shows up as a mismatch even when zlib returns Z_OK.
    uLongf inflated = static_cast<uLongf>(payloadBytes);
    const int rc = ::uncompress(frame.payload.data(), &inflated, bytes.data() + VolumeFormat::kHeaderBytes,
        static_cast<uLong>(header.compressedBytes));
    if (rc != Z_OK || inflated != payloadBytes
        || ::crc32(0L, frame.payload.data(), static_cast<uInt>(payloadBytes)) != header.payloadCrc32) {
        error = "Corrupt compressed volume frame";
        return false;
    }
    const bool masks = (header.flags & VolumeFormat::kFlagOccupancyMasks) != 0;
    const uint8_t* page = frame.payload.data();
    // The header check tied the payload size to brickIndexCount, so these reads stay inside the
    // payload. Values from 0 to activeBrickCount inclusive pass. With 3 active bricks, 0x05000003
    // passes when masks are flagged, as its low 24 bits are 3, and fails when they are not.
    for (uint32_t i = 0; i < header.brickIndexCount; ++i, page += 4) {
        uint32_t entry;
        std::memcpy(&entry, page, 4);
        if ((masks ? entry & 0xffffffu : entry) > header.activeBrickCount) {
            error = "Invalid sparse volume page";
            return false;
        }
    }
    return true;
}

void VolumeAsset::usePool(VolumeIOPool* pool)
{
    std::lock_guard lock(m_Mutex);
    m_Pool = pool;
    // Restarts the idle time on the new pool's clock, since times from two pools may not be
    // comparable. The this-> is needed because the parameter hides the method.
    m_LastRequest = this->pool().now();
}

// Reads m_Pool, so callers hold m_Mutex. A null pool selects the shared instance.
VolumeIOPool& VolumeAsset::pool() const
{
    return m_Pool ? *m_Pool : VolumeIOPool::instance();
}

void VolumeAsset::request(uint32_t a, uint32_t b, uint32_t c)
{
    requestFrames({a, b, c});
}

bool VolumeAsset::wantedLocked(uint32_t index) const
{
    return std::find(m_Wanted.begin(), m_Wanted.end(), index) != m_Wanted.end();
}

// Drops the asset's reference and its byte count; a caller still holding the frame keeps it alive
// and charged to the process. m_ResidentOrder is left alone, so the caller must remove the index
// there.
void VolumeAsset::evictLocked(uint32_t index)
{
    const auto found = m_Resident.find(index);
    if (found == m_Resident.end())
        return;
    m_ResidentBytes -= found->second->payload.size();
    m_Resident.erase(found);
}

void VolumeAsset::requestFrames(const std::vector<uint32_t>& indices)
{
    std::lock_guard lock(m_Mutex);
    m_LastRequest = pool().now();
    m_Wanted.clear();
    uint64_t sum = 0;
    for (const uint32_t index : indices) {
        // Unknown indices, duplicates and those past the twelfth kept are skipped without an
        // error.
        if (index >= m_Frames.size() || m_Wanted.size() >= kMaxResidentFrames || wantedLocked(index))
            continue;
        const uint64_t bytes = m_Frames[index].residentBytes;
        // Skips instead of stopping, so a smaller frame later in the list can still fit: sizes of
        // 50, 50 and 40 MiB keep the first and third, 90 MiB in total.
        if (sum + bytes > kAssetBudgetBytes)
            continue;
        m_Wanted.push_back(index);
        sum += bytes;
    }
    // Collected first, because evicting inside the loop would erase from the map being iterated.
    std::vector<uint32_t> unwanted;
    for (const auto& [index, frame] : m_Resident) {
        if (!wantedLocked(index))
            unwanted.push_back(index);
    }
    for (const uint32_t index : unwanted)
        evictLocked(index);
    std::erase_if(m_ResidentOrder, [this](uint32_t index) { return !m_Resident.contains(index); });
    m_Pending.clear();
    for (const uint32_t index : m_Wanted) {
        // The frame now being decoded is left out, or it would be decoded twice; decodeNext admits
        // it if it is still wanted.
        if (!m_Resident.contains(index) && int64_t(index) != m_DecodingIndex)
            m_Pending.push_back(index);
    }
    // The flag keeps an asset to one scheduled decode at a time. If submit returns false it stays
    // false, and a later request tries again.
    if (!m_DecodeScheduled && !m_Pending.empty())
        m_DecodeScheduled = pool().submit(shared_from_this());
}

// Leaves m_DecodeScheduled and m_DecodingIndex as they are: a scheduled task finds nothing pending
// and clears the flag, and a frame in mid-decode is dropped on completion because it is no longer
// wanted.
void VolumeAsset::trimLocked()
{
    m_Wanted.clear();
    m_Pending.clear();
    m_Resident.clear();
    m_ResidentOrder.clear();
    m_ResidentBytes = 0;
}

void VolumeAsset::trim()
{
    std::lock_guard lock(m_Mutex);
    trimLocked();
}

void VolumeAsset::trimIfIdle(std::chrono::steady_clock::time_point now, std::chrono::steady_clock::duration idle)
{
    std::lock_guard lock(m_Mutex);
    // Calling frame() does not renew m_LastRequest, so a user must keep requesting to hold frames
    // resident.
    if (now - m_LastRequest > idle && m_DecodingIndex < 0)
        trimLocked();
}

std::shared_ptr<VolumeFrame> VolumeAsset::frame(uint32_t index) const
{
    std::lock_guard lock(m_Mutex);
    const auto found = m_Resident.find(index);
    return found == m_Resident.end() ? nullptr : found->second;
}

std::string VolumeAsset::error() const
{
    std::lock_guard lock(m_Mutex);
    return m_Error;
}

uint64_t VolumeAsset::residentBytes() const
{
    std::lock_guard lock(m_Mutex);
    return m_ResidentBytes;
}

size_t VolumeAsset::pendingFrames() const
{
    std::lock_guard lock(m_Mutex);
    return m_Pending.size() + (m_DecodingIndex >= 0 ? 1 : 0);
}

// Locks twice, to take an index and to store the result, so that file reading and inflation never
// block callers of frame() or requestFrames.
void VolumeAsset::decodeNext()
{
    uint32_t index = 0;
    {
        std::lock_guard lock(m_Mutex);
        if (m_Pending.empty()) {
            m_DecodeScheduled = false;
            return;
        }
        index = m_Pending.front();
        m_Pending.pop_front();
        m_DecodingIndex = index;
    }
    // Read without the lock, which is sound because m_Frames does not change after load.
    const VolumeFrameEntry& entry = m_Frames[index];
    auto frame = std::make_shared<VolumeFrame>();
    std::string error;
    bool ok = false;
    try {
        std::vector<uint8_t> bytes;
        // Judged as it is opened, so that a frame replaced by a link after the load is refused too.
        const fs::path folder = fs::path(m_Path).parent_path();
        if (ResolveInsideFolder(folder.string(), fs::path(entry.path).lexically_relative(folder).string()).empty())
            error = "Volume frame leads outside its asset directory: " + entry.path;
        else
            ok = readVolumeFile(entry.path, bytes, kFrameFileLimit, error) && decodeFrame(bytes, *frame, error);
        if (ok
            && (frame->header.resolutionX != m_Resolution[0] || frame->header.resolutionY != m_Resolution[1]
                || frame->header.resolutionZ != m_Resolution[2])) {
            error = "Volume frame resolution differs from its manifest";
            ok = false;
        } else if (ok && frame->payload.size() != entry.residentBytes) {
            // The request budget was summed from the manifest's sizes, so a payload of another
            // size would make that sum wrong.
            error = "Volume frame size differs from its manifest";
            ok = false;
        }
    } catch (const std::exception& e) {
        error = e.what();
        ok = false;
    }
    // Declared before the lock, so it is destroyed after the lock is released and a large payload
    // is not freed under the mutex.
    std::shared_ptr<VolumeFrame> dropped;
    std::lock_guard lock(m_Mutex);
    m_DecodingIndex = -1;
    if (!ok) {
        m_Error = error;
        // One failure abandons the rest of the queue; decoding resumes with the next
        // requestFrames, and resident frames stay.
        m_Pending.clear();
        m_DecodeScheduled = false;
        dropped = std::move(frame);
        return;
    }
    const uint64_t size = frame->payload.size();
    // The wanted set may have changed during the decode. An unwanted result is no error, and the
    // queue goes on below.
    if (!wantedLocked(index)) {
        dropped = std::move(frame);
    } else if (size > kAssetBudgetBytes) {
        m_Error = "Volume frame exceeds the 96 MiB streaming budget; reimport at a lower resolution";
        m_DecodeScheduled = false;
        dropped = std::move(frame);
        return;
    } else {
        // Evicts in order of admission, not of use, until both a slot and the bytes are free. With
        // 80 MiB resident, a 20 MiB frame makes 100, over 96, so the oldest goes.
        while (!m_ResidentOrder.empty()
            && (m_Resident.size() > kMaxResidentFrames - 1 || m_ResidentBytes + size > kAssetBudgetBytes)) {
            const uint32_t oldest = m_ResidentOrder.front();
            m_ResidentOrder.pop_front();
            evictLocked(oldest);
        }
        m_ResidentBytes += size;
        m_Resident[index] = std::move(frame);
        m_ResidentOrder.push_back(index);
        m_Error.clear();
    }
    // One frame per task: the asset submits itself again while frames are pending, otherwise the
    // flag falls and the next request schedules anew.
    m_DecodeScheduled = !m_Pending.empty() && pool().submit(shared_from_this());
}

} // namespace Solvarin
