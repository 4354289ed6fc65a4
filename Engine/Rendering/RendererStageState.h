#pragma once

#include <memory>

namespace Solvarin {

/// A renderer stage's private state, made on first use by the stage's own files. The stage's header lies
/// in the stage's folder, often a floor above the renderer's, so neither `Renderer.h` nor `Renderer.cpp`
/// may need the complete type.
template <class T>
class RendererStageState {
public:
    /// The state, made on first call; only files that see the complete type call it.
    T& get() const
    {
        if (!m_state)
            m_state = std::make_shared<T>();
        return *m_state;
    }
    T* operator->() const { return &get(); }

private:
    /// Shared, so that destroying it needs no complete type; the renderer is the one owner.
    mutable std::shared_ptr<T> m_state;
};

} // namespace Solvarin
