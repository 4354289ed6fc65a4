#pragma once

#include "Rendering/GPU/Device.h"
#include "Support/HangGuard.h"

#include <condition_variable>
#include <mutex>

/// Holds the first command buffer the GPU takes up after `injector` is installed until `open`, as a GPU far
/// behind the engine would; every later buffer runs behind it, in commit order. The held buffer gives up its
/// wait after HangGuard, so a test that never opens the gate ends all the same.
class GpuGate {
public:
    Solvarin::GPU::FaultInjector injector()
    {
        Solvarin::GPU::FaultInjector injector;
        injector.commandBufferFault = [this](const Solvarin::GPU::CommandBuffer&) {
            std::unique_lock lock(m_mutex);
            if (!m_held) {
                m_held = true;
                m_changed.wait_for(lock, HangGuard, [this] { return m_opened; });
            }
            return Solvarin::GPU::CommandBufferError::None;
        };
        return injector;
    }

    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_opened = true;
        }
        m_changed.notify_all();
    }

    /// The GPU has taken up a buffer and holds it (or held it).
    bool held() const
    {
        std::lock_guard lock(m_mutex);
        return m_held;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_opened = false;
};
