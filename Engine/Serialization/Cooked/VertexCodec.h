#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Solvarin::VertexCodec {

/// Leading byte of an encoded vertex block: 0xa0 | codec version.
constexpr uint8_t kHeader = 0xa0;
/// Newest block version written and read.
constexpr int kNewestVersion = 1;

/// Encodes `count` vertices of `size` bytes (a multiple of 4, at most 256)
/// as a vertex block of codec `version` 0 or 1. Version 1's `level`: 0 packs
/// every byte with one table, 1 also picks tables and literal bytes per byte
/// position, 2 also picks byte or 16-bit deltas per 4-byte channel. The
/// output equals meshoptimizer's encoder at the same version and level.
/// Empty when an argument is out of range; no vertices still give a block.
std::vector<uint8_t> encode(const void* vertices, size_t count, size_t size, int version = 1, int level = 2);

/// Checks everything but the decoded values, allocating nothing: the header
/// and version, the tail, the channel modes, and that the block's control,
/// group header and packed bytes take it exactly for `count` vertices of
/// `size` bytes. Time bounded by `blockSize`; lets a reader refuse a count
/// before allocating for it. Empty when nothing is wrong, otherwise what is,
/// in the words decode would use.
std::string check(const uint8_t* block, size_t blockSize, size_t size, size_t count);

/// Decodes a vertex block of version 0 or 1 into `count` vertices of `size`
/// bytes at `out`. Does not repeat `check`'s walk, but reads only
/// `block[0..blockSize)`, does work bounded by `count` and `blockSize`, and
/// refuses a bad block with `check`'s line. Empty on success, otherwise what
/// is wrong. Uses the processor's vector instructions where it has them;
/// `scalar` takes the plain path, which decodes the same bytes (for tests).
std::string decode(
    void* out, size_t count, size_t size, const uint8_t* block, size_t blockSize, bool scalar = false);

} // namespace Solvarin::VertexCodec
