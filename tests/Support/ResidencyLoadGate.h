#pragma once

#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureLoader.h"
#include "Support/GPUTestContext.h"
#include "Support/HangGuard.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace Solvarin::Test {

/// A residency worker load that is held at its start until `open`, so every request a test makes stays
/// visible in the loader's queue. Once open it returns a 1x1 texture whose width tells the request's quality
/// (null for paths containing "fail"), or always null when made with `makeTextures` false.
class ResidencyLoadGate {
public:
    explicit ResidencyLoadGate(bool makeTextures = true)
        : m_MakeTextures(makeTextures)
    {
    }

    TextureLoader::ResidencyLoadFunction function()
    {
        return [this](const TextureLoader::ResidencyRequest& request) -> std::shared_ptr<Texture2D> {
            std::unique_lock<std::mutex> lock(m_Mutex);
            ++m_Started;
            m_Changed.notify_all();
            m_Changed.wait(lock, [this] { return m_Open; });
            if (!m_MakeTextures || request.path.find("fail") != std::string::npos)
                return nullptr;
            auto texture = std::make_shared<Texture2D>();
            texture->handle = GPU::Test::GPUTestContext::get().device->newTexture(
                GPU::TextureDescriptor::texture2D(GPU::PixelFormat::RGBA8Unorm, 1, 1, false));
            texture->width = 100 + uint32_t(request.quality + 2);
            texture->height = 1;
            texture->residentQuality = request.quality;
            return texture;
        };
    }

    void open()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Open = true;
        m_Changed.notify_all();
    }

    bool waitStarted(int count)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, HangGuard, [&] { return m_Started >= count; });
    }

private:
    const bool m_MakeTextures;
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_Open = false;
    int m_Started = 0;
};

} // namespace Solvarin::Test
