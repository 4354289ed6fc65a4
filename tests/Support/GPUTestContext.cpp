/*
 * Creates the shared GPU objects once and reads single texels back for checks.
 */
#include "Support/GPUTestContext.h"

#include <string>

namespace Solvarin::GPU::Test {

GPUTestContext& GPUTestContext::get()
{
    static GPUTestContext context = [] {
        GPUTestContext c;
        c.device = Device::createSystemDefaultDevice();
        // Without a device, queue and library stay null and no failure is recorded; SetUp then
        // skips the test.
        if (c.device) {
            c.queue = c.device->newCommandQueue();
            std::string error;
            c.library
                = c.device->newLibraryWithFile(SOLVARIN_BINARY_DIR "/tests/GPUTestShaders.metallib", &error);
            EXPECT_TRUE(c.library) << error;
        }
        return c;
    }();
    return context;
}

std::array<uint8_t, 4> readTexel(const Ref<Texture>& texture, uint32_t x, uint32_t y)
{
    std::array<uint8_t, 4> texel {};
    // After a failed read the zero-filled texel is returned, since EXPECT does not stop the
    // function.
    EXPECT_TRUE(texture->getBytes(texel.data(), 4, Region::make2D(x, y, 1, 1), 0));
    return texel;
}

void GPUTest::SetUp()
{
    if (!ctx.device)
        GTEST_SKIP() << "no GL 4.5 device";
}

} // namespace Solvarin::GPU::Test
