#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Solvarin::Baker {

/// Writes `rgba` (four floats per pixel, `width` x `height`) to `path` as a ZIP-compressed scanline RGBA float
/// EXR stamped with "Solvarin:Baker", an empty "capDate" (a bake's bytes depend on the job alone) and, when
/// `artifact` is not null, "Solvarin:Artifact". With `rowsFromBottom` the last row of `rgba` becomes the file's
/// first (top) row. Empty on success, else "create" when the file could not be opened or "write" when its pixels
/// could not be written, then ": " and OpenEXR's reason. Never throws.
std::string write_baker_exr(const std::string& path, int32_t width, int32_t height, const std::vector<float>& rgba,
    bool rowsFromBottom, const char* artifact);

/// An EXR's pixels as floats, every channel of its data window, layer by layer (bare names first): within a
/// layer R, G, B and A first (those present, in that order), then its other channels by name.
struct ExrChannels {
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;
    /// Index of the first alpha channel ("A", or a layer's ".A"), -1 without one.
    int32_t alpha = -1;
    /// `channels` floats per pixel, rows top first.
    std::vector<float> pixels;
    /// The "Solvarin:Baker" string attribute, empty when absent.
    std::string baker;
};

/// True when `bytes` (at least the first four of a file) begin with OpenEXR's magic number.
bool is_exr(const uint8_t* bytes, size_t size);

/// Reads the EXR at `path` (a multi-part file's first part). Every header is checked against the file's size
/// before OpenEXR sees it, and the data window against the engine's decode limits before any pixel is
/// allocated. None with `error` set to the reason on any failure; never throws.
std::optional<ExrChannels> read_exr_channels(const std::filesystem::path& path, std::string& error);
/// The same over a file's bytes already in memory; `name` names the file in OpenEXR's messages.
std::optional<ExrChannels> read_exr_channels(std::span<const uint8_t> bytes, const std::string& name, std::string& error);

} // namespace Solvarin::Baker
