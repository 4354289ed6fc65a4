#pragma once

#include <cassert>
#include <memory>
#include <type_traits>

namespace Solvarin {

class Renderer;

/// A renderer stage's private state or part, made on first use by the stage's own files and kept as long as
/// the renderer. The stage's header lies in the stage's folder, often a floor above the renderer's, so
/// neither `Renderer.h` nor `Renderer.cpp` may need the complete type.
template <class T>
class RendererStageState {
public:
    RendererStageState() = default;
    /// For a part that keeps a back-reference to its renderer: it is made with `owner`.
    explicit RendererStageState(Renderer& owner)
        : m_owner(&owner)
    {
    }

    /// The state, made on first call; only files that see the complete type call it.
    T& get() const
    {
        if (!m_state) {
            if constexpr (std::is_constructible_v<T, Renderer&>) {
                assert(m_owner && "a part with a back-reference needs its renderer");
                m_state = std::make_shared<T>(*m_owner);
            } else {
                m_state = std::make_shared<T>();
            }
        }
        return *m_state;
    }
    T* operator->() const { return &get(); }

private:
    Renderer* m_owner = nullptr;
    /// Shared, so that destroying it needs no complete type; the renderer is the one owner.
    mutable std::shared_ptr<T> m_state;
};

} // namespace Solvarin
