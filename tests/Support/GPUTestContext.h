#pragma once

#include "Rendering/GPU/CommandQueue.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/Texture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace Solvarin::GPU::Test {

/// One device, queue and test shader library shared by every GPU test of a program (making an EGL context
/// per test is slow). `device` is null on a machine without GL 4.5; `library` is null when the test shader
/// library was not built.
struct GPUTestContext {
    Ref<Device> device;
    Ref<CommandQueue> queue;
    Ref<Library> library;

    /// Made on first use, lives until the program exits.
    static GPUTestContext& get();
};

/// Reads one BGRA8 or RGBA8 texel (4 bytes) of level 0; a failed read is a test failure.
std::array<uint8_t, 4> readTexel(const Ref<Texture>& texture, uint32_t x, uint32_t y);

/// A fixture for tests on the shared device: skips them where there is none.
class GPUTest : public ::testing::Test {
protected:
    void SetUp() override;

    GPUTestContext& ctx = GPUTestContext::get();
};

} // namespace Solvarin::GPU::Test
