#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace Solvarin {

/// The one unit over FFmpeg: H.264 (libx264 when present) in an MPEG-4 file, fed BGRA pixel buffers that are
/// converted to YUV 4:2:0. Shaped like an asset writer with one video input: create with settings, start,
/// take buffers from the pool, append each with a presentation time while the input is ready, finish or
/// cancel. One thread at a time.
class VideoWriter {
public:
    struct Settings {
        /// Even, at least 16.
        int width = 0;
        int height = 0;
        /// Presentation times count in 1 / `timeScale` seconds.
        int timeScale = 24;
        /// Unset keeps the encoder's own default.
        std::optional<int> framesPerSecond;
        std::optional<int> maxKeyFrameInterval;
        std::optional<int64_t> averageBitRate;
    };

    enum class Status { Unknown, Writing, Completed, Failed, Cancelled };

    /// A BGRA image of the writer's size, premultiplied alpha first in memory order B, G, R, A.
    struct PixelBuffer {
        int width = 0;
        int height = 0;
        size_t bytesPerRow = 0;
        /// Writable access counts as a change, so the writer converts the pixels again on the next append.
        uint8_t* baseAddress()
        {
            ++m_revision;
            return m_bytes.get();
        }
        const uint8_t* baseAddress() const { return m_bytes.get(); }

    private:
        friend class VideoWriter;
        std::unique_ptr<uint8_t[]> m_bytes;
        uint64_t m_revision = 0;
    };

    /// The longest side the H.264 encoder takes.
    static constexpr int kMaxSide = 16384;
    /// FFmpeg's image-size rule: (width + 128) x (height + 128) stays below this.
    static constexpr int64_t kMaxPaddedArea = 268435455;
    /// Empty when a `width` x `height` picture can be encoded, else the sentence naming the limit it passes.
    static std::string sizeProblem(int width, int height);

    /// Names the FFmpeg encoder to use instead of libx264 (else FFmpeg's own H.264 encoder); read on
    /// each `create`.
    static constexpr const char* kEncoderVariable = "SOLVARIN_VIDEO_ENCODER";
    /// A writer for `path`, or none with `error` set (no H.264 encoder, or none by the name
    /// `kEncoderVariable` gives; a size the encoder cannot take). Nothing is created on disk before
    /// `startWriting`.
    static std::unique_ptr<VideoWriter> create(const std::filesystem::path& path, const Settings& settings,
        std::string& error);
    ~VideoWriter();

    /// Opens the file and writes its header; false with `error()` set when that fails.
    bool startWriting();
    /// A buffer from the pool (reused once released), or none when the writer is not writing.
    std::shared_ptr<PixelBuffer> makePixelBuffer();
    /// FFmpeg encodes synchronously, so the input is ready whenever the writer is writing.
    bool readyForMoreMediaData() const { return m_status == Status::Writing; }
    /// Encodes `buffer` at `time` / timeScale seconds; times must increase. False (and the writer failed)
    /// on a buffer of another size or an encoder error.
    bool append(const PixelBuffer& buffer, int64_t time);
    /// Drains the encoder and writes the trailer; true when the file is complete.
    bool finishWriting();
    /// Stops writing and removes the partial file.
    void cancelWriting();

    Status status() const { return m_status; }
    /// The last failure's text; empty when none was reported.
    const std::string& error() const { return m_error; }
    const Settings& settings() const { return m_settings; }

private:
    struct Codec;
    VideoWriter(std::filesystem::path path, const Settings& settings, std::unique_ptr<Codec> codec);
    bool fail(std::string message);
    bool drain(bool flush);

    std::filesystem::path m_path;
    Settings m_settings;
    std::unique_ptr<Codec> m_codec;
    Status m_status = Status::Unknown;
    std::string m_error;
};

/// The hidden ".solvarin-<UUID>.mp4" a video export writes beside its destination before moving it there;
/// removed, if still there, when this goes, so no way out of an export leaves it behind.
class VideoTemporaryFile {
public:
    explicit VideoTemporaryFile(const std::filesystem::path& destination);
    ~VideoTemporaryFile();
    VideoTemporaryFile(const VideoTemporaryFile&) = delete;
    VideoTemporaryFile& operator=(const VideoTemporaryFile&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

/// What a video file holds, read back through libavformat: the first video stream's size, its frame count
/// (packets when the container gives no count), its duration in seconds and its average frame rate.
struct VideoFileInfo {
    int width = 0;
    int height = 0;
    int64_t frames = 0;
    double durationSeconds = 0;
    double framesPerSecond = 0;
    int64_t bitRate = 0;
    /// Largest distance in frames between two key frames (the last run counted to the end).
    int64_t longestKeyFrameGap = 0;
    std::string codec;
};

/// None with `error` set when the file cannot be opened or has no video stream.
std::optional<VideoFileInfo> probeVideoFile(const std::filesystem::path& path, std::string& error);

} // namespace Solvarin
