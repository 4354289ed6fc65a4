/*
 * Saves RGBA float images as EXR files and loads EXR channels back as interleaved floats in a
 * fixed channel order. Loading goes from file to bytes to checked headers, and only then to
 * OpenEXR, which reads the same bytes through `BakerExrMemoryStream`. The pixel buffer is sized
 * from the checked data window, so the checks must stay ahead of the allocation and the read.
 * OpenEXR's exceptions are caught around its file work and handed back as text.
 */
#include "Baker/ExrFiles.h"

#include "Assets/Images/ExrHeaderCheck.h"
#include "Assets/Images/ImageLimits.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <ImfStringAttribute.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <fstream>
#include <map>
#include <span>
#include <stdexcept>
#include <tuple>

namespace Solvarin::Baker {

namespace {

// OpenEXR's input stream over bytes already read and checked; reading past the end throws as its own do.
class BakerExrMemoryStream : public Imf::IStream {
public:
    // Keeps a view, not a copy, so the bytes must outlive the stream.
    BakerExrMemoryStream(std::span<const uint8_t> bytes, const std::string& name)
        : Imf::IStream(name.c_str())
        , m_bytes(bytes)
    {
    }

    bool read(char out[], int n) override
    {
        // Testing the position against the size first keeps the unsigned subtraction from wrapping
        // when a seek has gone past the end.
        if (n < 0 || m_position > m_bytes.size() || m_bytes.size() - m_position < uint64_t(n))
            throw std::runtime_error("unexpected end of file");
        std::memcpy(out, m_bytes.data() + m_position, size_t(n));
        m_position += uint64_t(n);
        // False tells OpenEXR that this read took the last byte; the read itself succeeded.
        return m_position < m_bytes.size();
    }
    uint64_t tellg() override { return m_position; }
    void seekg(uint64_t position) override { m_position = position; }

private:
    std::span<const uint8_t> m_bytes;
    uint64_t m_position = 0;
};

// The whole file, refused before reading when it is larger than any image the decode limits allow.
bool bakerExrReadFile(const std::filesystem::path& path, std::vector<uint8_t>& bytes, std::string& error)
{
    // Opened at the end so that `tellg` gives the size before a buffer is allocated.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        error = "cannot open file";
        return false;
    }
    const std::streamoff size = in.tellg();
    if (size < 0 || uint64_t(size) > kMaxDecodedImageBytes) {
        error = "file too large";
        return false;
    }
    bytes.resize(size_t(size));
    in.seekg(0);
    // An empty file counts as read here; the magic number test refuses it later.
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size)) {
        error = "cannot read file";
        return false;
    }
    return true;
}

// Channels go layer by layer (bare names first), R, G, B, A first within a layer, then the rest by name.
struct BakerExrChannelKey {
    std::string layer;
    int rank = 4;
    std::string suffix;

    explicit BakerExrChannelKey(const std::string& name)
    {
        // Split at the last dot, which stays with the layer: "a.b.R" gives layer "a.b.", suffix
        // "R" and rank 0, while "Z" gives an empty layer and rank 4.
        const size_t dot = name.rfind('.');
        layer = dot == std::string::npos ? std::string() : name.substr(0, dot + 1);
        suffix = dot == std::string::npos ? name : name.substr(dot + 1);
        static const std::map<std::string, int> ranks {{"R", 0}, {"G", 1}, {"B", 2}, {"A", 3}};
        const auto it = ranks.find(suffix);
        rank = it == ranks.end() ? 4 : it->second;
    }

    bool operator<(const BakerExrChannelKey& other) const
    {
        // An empty layer compares lowest, so "A", "Light.R", "R", "Z" sort as "R", "A", "Z",
        // "Light.R".
        return std::tie(layer, rank, suffix) < std::tie(other.layer, other.rank, other.suffix);
    }
};

} // namespace

std::string write_baker_exr(const std::string& path, int32_t width, int32_t height, const std::vector<float>& rgba,
    bool rowsFromBottom, const char* artifact)
{
    // The signs are tested first because a negative size cast to `size_t` would become huge.
    if (width <= 0 || height <= 0 || rgba.size() != size_t(width) * size_t(height) * 4)
        return "create: bad image size";
    Imf::Header header(width, height);
    for (const char* name : {"R", "G", "B", "A"})
        header.channels().insert(name, Imf::Channel(Imf::FLOAT));
    header.insert("Solvarin:Baker", Imf::StringAttribute("Cycles 5.3.0"));
    if (artifact)
        header.insert("Solvarin:Artifact", Imf::StringAttribute(artifact));
    header.insert("capDate", Imf::StringAttribute(""));

    // Opening and writing have separate handlers so that each failure gets its own prefix.
    std::unique_ptr<Imf::OutputFile> file;
    try {
        file = std::make_unique<Imf::OutputFile>(path.c_str(), header);
    } catch (const std::exception& error) {
        return std::string("create: ") + error.what();
    }
    try {
        const ptrdiff_t xStride = 4 * sizeof(float);
        const ptrdiff_t row = xStride * width;
        // File row 0 is the top of the picture; a bottom-up image is walked with a negative row stride.
        const char* first = reinterpret_cast<const char*>(rgba.data());
        // With three rows, `first` points at row 2 and the stride is minus one row, so file rows
        // 0, 1, 2 come from rows 2, 1, 0.
        if (rowsFromBottom)
            first += row * (height - 1);
        const ptrdiff_t yStride = rowsFromBottom ? -row : row;
        Imf::FrameBuffer frame;
        const char* names[] = {"R", "G", "B", "A"};
        // `Slice` takes a non-const pointer for reading and writing alike; `writePixels` only
        // reads through it, so the cast does not lead to a change of `rgba`.
        for (int c = 0; c < 4; ++c)
            frame.insert(names[c],
                Imf::Slice(Imf::FLOAT, const_cast<char*>(first) + c * sizeof(float), xStride, yStride));
        file->setFrameBuffer(frame);
        file->writePixels(height);
        file.reset();
    } catch (const std::exception& error) {
        return std::string("write: ") + error.what();
    }
    return {};
}

bool is_exr(const uint8_t* bytes, size_t size)
{
    return size >= 4 && bytes[0] == 0x76 && bytes[1] == 0x2f && bytes[2] == 0x31 && bytes[3] == 0x01;
}

std::optional<ExrChannels> read_exr_channels(const std::filesystem::path& path, std::string& error)
{
    std::vector<uint8_t> bytes;
    if (!bakerExrReadFile(path, bytes, error))
        return std::nullopt;
    return read_exr_channels(bytes, path.string(), error);
}

std::optional<ExrChannels> read_exr_channels(std::span<const uint8_t> bytes, const std::string& name, std::string& error)
{
    if (!is_exr(bytes.data(), bytes.size())) {
        error = "not an OpenEXR file";
        return std::nullopt;
    }
    const ExrHeaderCheck headers = ExrHeaderCheck::run(bytes);
    if (headers.parts == 0 || !headers.problem.empty()) {
        error = headers.problem.empty() ? "unreadable headers" : headers.problem;
        return std::nullopt;
    }
    const int32_t* window = headers.dataWindow;
    // The window's corners are inclusive, so 0 to 1919 is 1920 wide; 64-bit arithmetic holds even
    // the widest span of 32-bit corners.
    const int64_t width = int64_t(window[2]) - window[0] + 1;
    const int64_t height = int64_t(window[3]) - window[1] + 1;
    if (width <= 0 || height <= 0) {
        error = "empty data window";
        return std::nullopt;
    }
    try {
        // Declared before `file`, which reads through it and so must be destroyed first.
        BakerExrMemoryStream stream(bytes, name);
        Imf::InputFile file(stream);
        const Imf::Header& header = file.header();
        const Imath::Box2i dataWindow = header.dataWindow();
        // The buffer is sized from `window` while OpenEXR fills it by its own data window, so a
        // difference would put pixels outside the buffer.
        if (dataWindow.min.x != window[0] || dataWindow.min.y != window[1] || dataWindow.max.x != window[2]
            || dataWindow.max.y != window[3]) {
            error = "data window does not match its header";
            return std::nullopt;
        }
        std::vector<std::string> names;
        for (auto it = header.channels().begin(); it != header.channels().end(); ++it) {
            // A subsampled channel has fewer values than the window has pixels and would not fit a
            // layout of one float per channel and pixel.
            if (it.channel().xSampling != 1 || it.channel().ySampling != 1) {
                error = std::string("subsampled channel ") + it.name();
                return std::nullopt;
            }
            names.emplace_back(it.name());
        }
        if (names.empty()) {
            error = "no channels";
            return std::nullopt;
        }
        std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
            return BakerExrChannelKey(a) < BakerExrChannelKey(b);
        });
        // Measured as decoded floats, four bytes per channel: RGBA counts 16 bytes per pixel,
        // whatever sample type the file stores.
        if (std::string refusal = ImageLimits {}.refusal(uint64_t(width), uint64_t(height), uint32_t(names.size()) * 4);
            !refusal.empty()) {
            error = refusal;
            return std::nullopt;
        }
        ExrChannels image;
        image.width = int32_t(width);
        image.height = int32_t(height);
        image.channels = int32_t(names.size());
        image.pixels.assign(size_t(width) * size_t(height) * names.size(), 0.0f);
        const size_t xStride = names.size() * sizeof(float);
        Imf::FrameBuffer frame;
        for (size_t c = 0; c < names.size(); ++c) {
            // The names are sorted by now, so a bare "A" is found before any layer's alpha.
            if (image.alpha < 0 && BakerExrChannelKey(names[c]).rank == 3)
                image.alpha = int32_t(c);
            // Channel c of pixel (x, y), counted from the window's corner, lands at float (y *
            // width + x) * channels + c. `Slice::Make` allows for a data window that does not
            // start at 0, and FLOAT slices make OpenEXR convert other sample types.
            frame.insert(names[c],
                Imf::Slice::Make(Imf::FLOAT, image.pixels.data() + c, dataWindow, xStride, xStride * size_t(width)));
        }
        file.setFrameBuffer(frame);
        file.readPixels(dataWindow.min.y, dataWindow.max.y);
        if (const auto* baker = header.findTypedAttribute<Imf::StringAttribute>("Solvarin:Baker"))
            image.baker = baker->value();
        return image;
    } catch (const std::exception& failure) {
        error = failure.what();
        return std::nullopt;
    }
}

} // namespace Solvarin::Baker
