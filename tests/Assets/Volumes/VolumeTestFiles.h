#pragma once

// Builds volume frames and manifests for the volume asset and importer tests.

#include "Assets/Volumes/VolumeFormat.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

/// One frame to build: a zero atlas of ax x ay x az slots over an rx x ry x rz grid, `active` stored bricks
/// (the first `active` index entries name slots 1..active), extra index entries as given.
struct VolumeTestFrame {
    uint32_t rx = 8, ry = 8, rz = 8;
    uint32_t ax = 1, ay = 1, az = 1;
    uint32_t active = 1;
    uint32_t flags = Solvarin::VolumeFormat::kFlagOccupancyMasks;
    /// Replaces index entry 0 when set.
    int64_t firstEntry = -1;

    uint64_t payloadBytes() const;
};

/// The frame file image (header then zlib stream).
std::vector<uint8_t> volumeTestFrameFile(const VolumeTestFrame& frame);

/// A manifest record for frames stored as "<folder>/frame_<k>.svf", before any edit.
nlohmann::json volumeTestManifest(const std::vector<VolumeTestFrame>& frames, const std::string& folder = "f");

/// Writes `manifest` to `<dir>/<name>` and each frame to `<dir>/<folder>/frame_<k>.svf`; returns the manifest path.
std::string writeVolumeTestEffect(const std::string& dir, const std::string& name, const nlohmann::json& manifest,
    const std::vector<VolumeTestFrame>& frames, const std::string& folder = "f");
