// Handle, lifecycle, frames and input of the runtime's flat interface.
#include "API/RuntimeHandle.h"

#include "Core/Math/Vector2.h"
#include "Runtime/Engine.h"
#include "Scene/InputManager.h"
#include "UI/ModuleServices/ModuleUI.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>

using Solvarin::Engine;

namespace {

// The active-runtime pointer and the creation error are process-wide; one
// mutex guards both, so two threads creating at once cannot both succeed and
// handle checks never read a half-written pointer.
std::mutex s_runtimeHostMutex;
// Null when no runtime exists, the placeholder while one initializes, and otherwise the handle
// given to the host.
SVRuntime* s_runtimeHostActive = nullptr;
std::string s_runtimeHostCreationError;
// Called by sv_runtime_tick before the engine's update when it is set; if it throws, that tick
// fails.
std::function<void(float)> s_runtimeHostFrameHook;

constexpr const char* kRuntimeHostAbiMessage = "Incompatible runtime ABI or an existing runtime host";

// Claims the single runtime slot under the lock, initializes the engine without the lock, then
// locks again to publish the handle. Every failure returns null and leaves its reason in the
// creation error.
SVRuntime* runtimeHostCreate(uint32_t abi, const char* path, bool headless)
{
    {
        std::lock_guard<std::mutex> lock(s_runtimeHostMutex);
        if (abi != SV_RUNTIME_ABI_VERSION || s_runtimeHostActive) {
            s_runtimeHostCreationError = kRuntimeHostAbiMessage;
            return nullptr;
        }
        // Only headless creation needs the path; the other form passes null on to the engine.
        if (headless && (!path || !*path)) {
            s_runtimeHostCreationError = "Pass the path to the compiled engine metallib";
            return nullptr;
        }
        // Reserve the slot while initializing, so a concurrent creation fails
        // with the ABI message instead of initializing the engine twice.
        static SVRuntime reserving;
        // The placeholder's address never leaves this function, so no host can pass isCallable
        // with it.
        s_runtimeHostActive = &reserving;
    }
    // Takes the mutex itself, so it must not be called with the lock held. The handlers below may
    // call it because unwinding has already dropped the lock taken in the try block.
    const auto release = [](const std::string& message) {
        std::lock_guard<std::mutex> lock(s_runtimeHostMutex);
        s_runtimeHostActive = nullptr;
        s_runtimeHostCreationError = message;
    };
    try {
        Engine& engine = Engine::getInstance();
        if (!engine.initialize(headless ? path : nullptr, headless)) {
            release("Runtime initialization failed; check the shader library and engine log");
            return nullptr;
        }
        // Owned by unique_ptr until the last statement, so an exception on the way frees the
        // handle.
        auto runtime = std::make_unique<SVRuntime>();
        runtime->engine = &engine;
        // Binds the handle to this thread; isCallable refuses it on any other.
        runtime->creatorThread = std::this_thread::get_id();
        runtime->headless = headless;
        std::lock_guard<std::mutex> lock(s_runtimeHostMutex);
        s_runtimeHostActive = runtime.get();
        s_runtimeHostCreationError.clear();
        return runtime.release();
    } catch (const std::exception& e) {
        release(e.what());
    } catch (...) {
        release("Runtime initialization threw");
    }
    return nullptr;
}

bool runtimeHostFinite(float value)
{
    return std::isfinite(value);
}

} // namespace

namespace Solvarin::RuntimeHost {

// Compares the pointer before reading through it, so a handle that is not the active one is never
// dereferenced. The answer still holds after the lock is dropped, because destroying the runtime
// needs the same thread.
bool isCallable(const SVRuntime* runtime)
{
    if (!runtime)
        return false;
    std::lock_guard<std::mutex> lock(s_runtimeHostMutex);
    return runtime == s_runtimeHostActive && runtime->creatorThread == std::this_thread::get_id();
}

// An empty function removes the hook.
void setFrameHookForTesting(std::function<void(float dt)> hook)
{
    s_runtimeHostFrameHook = std::move(hook);
}

// Copies well-formed UTF-8 and puts U+FFFD in place of each byte that does not belong to it, so
// exception texts with arbitrary bytes can be handed out as UTF-8. For example, the bytes 61 C3 28
// become "a", U+FFFD and "(".
std::string sanitizedUtf8(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        size_t length = 0;
        uint32_t minimum = 0;
        uint32_t code = 0;
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            // The minimum is the smallest code that needs this length. It rejects overlong forms:
            // C0 AF decodes to 0x2F, below 0x80.
            length = 2, minimum = 0x80, code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, minimum = 0x800, code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, minimum = 0x10000, code = lead & 0x07;
        }
        // A length of 0 means the byte cannot start a sequence. The size test comes before the
        // loop, so a sequence cut off at the end is never read past the text.
        bool valid = length != 0 && i + length <= size;
        for (size_t k = 1; valid && k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80)
                valid = false;
            else
                code = (code << 6) | (bytes[i + k] & 0x3F);
        }
        // E2 82 AC gives 0x20AC and passes, while ED A0 80 gives 0xD800, a surrogate, and is
        // refused.
        valid = valid && code >= minimum && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
        if (valid) {
            out.append(text, i, length);
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            // Steps over one byte only, so a good character right after a broken lead byte is
            // kept.
            ++i;
        }
    }
    return out;
}

} // namespace Solvarin::RuntimeHost

using Solvarin::RuntimeHost::isCallable;

extern "C" {

__attribute__((visibility("default"))) SVRuntime* sv_runtime_create(uint32_t abi)
{
    return runtimeHostCreate(abi, nullptr, false);
}

__attribute__((visibility("default"))) SVRuntime* sv_runtime_create_headless(
    uint32_t abi, const char* shader_library_path)
{
    return runtimeHostCreate(abi, shader_library_path, true);
}

// Does nothing for a handle that isCallable refuses. The engine shuts down before the slot is
// freed, so another thread cannot start initializing it meanwhile. An exception from shutdown is
// swallowed, and the slot and handle are still released.
__attribute__((visibility("default"))) void sv_runtime_destroy(SVRuntime* runtime)
{
    if (!isCallable(runtime))
        return;
    try {
        runtime->engine->shutdown();
    } catch (...) {
    }
    {
        std::lock_guard<std::mutex> lock(s_runtimeHostMutex);
        s_runtimeHostActive = nullptr;
    }
    delete runtime;
}

// With a callable handle the text is the runtime's own and lasts until lastError next changes.
// Otherwise, also for a live handle on the wrong thread, it is the creation error, valid until
// this thread asks for it again.
__attribute__((visibility("default"))) const char* sv_runtime_last_error(SVRuntime* runtime)
{
    if (isCallable(runtime))
        return runtime->lastError.c_str();
    // A copy per thread: another thread may change the creation error meanwhile.
    thread_local std::string creationError;
    std::lock_guard<std::mutex> lock(s_runtimeHostMutex);
    creationError = s_runtimeHostCreationError;
    return creationError.c_str();
}

__attribute__((visibility("default"))) int sv_runtime_tick(SVRuntime* runtime, float dt)
{
    // Written as !(dt >= 0) so that NaN is refused along with negative steps; zero is accepted.
    if (!isCallable(runtime) || !(dt >= 0.0f) || !std::isfinite(dt))
        return 0;
    try {
        // Limits the step after a long pause: 1.0 becomes 0.25, while 0.016 passes unchanged.
        const float clamped = std::min(dt, 0.25f);
        if (s_runtimeHostFrameHook)
            s_runtimeHostFrameHook(clamped);
        runtime->engine->update(clamped);
        runtime->engine->render();
    } catch (const std::exception& e) {
        runtime->lastError = Solvarin::RuntimeHost::sanitizedUtf8(e.what());
        return 0;
    } catch (...) {
        runtime->lastError = "Frame callback threw";
        return 0;
    }
    // Counts only frames whose update and render both returned. Captures without a snapshot report
    // this number as their tick.
    ++runtime->completedFrames;
    return 1;
}

// Kind 0 is the scene surface and kind 1 the game surface. A null layer is passed on as an empty
// pointer, and the size is still applied.
__attribute__((visibility("default"))) int sv_runtime_surface(
    SVRuntime* runtime, uint32_t kind, void* layer, float width, float height)
{
    if (!isCallable(runtime) || kind > 1 || !runtimeHostFinite(width) || !runtimeHostFinite(height)
        || width < 0.0f || height < 0.0f)
        return 0;
    try {
        // The layer belongs to the host: the engine holds it without owning it.
        std::shared_ptr<Solvarin::RenderSurfaceLayer> held(
            static_cast<Solvarin::RenderSurfaceLayer*>(layer), [](Solvarin::RenderSurfaceLayer*) {});
        // A shared_ptr built from null with a deleter still has a control block; reset makes it
        // truly empty.
        if (!layer)
            held.reset();
        if (kind == 0) {
            runtime->engine->setSceneMetalLayer(held);
            runtime->engine->resizeScene(width, height);
        } else {
            runtime->engine->setGameMetalLayer(held);
            runtime->engine->resizeGame(width, height);
        }
        return 1;
    } catch (...) {
        return 0;
    }
}

__attribute__((visibility("default"))) int sv_runtime_key(SVRuntime* runtime, uint32_t key_code, int down)
{
    // The bound keeps the cast below from losing bits: 65537 would otherwise arrive as key 1.
    if (!isCallable(runtime) || key_code >= 65536u)
        return 0;
    try {
        const auto code = static_cast<unsigned short>(key_code);
        if (down)
            runtime->engine->handleKeyDown(code);
        else
            runtime->engine->handleKeyUp(code);
        return 1;
    } catch (...) {
        return 0;
    }
}

// Applies the movement first and then the button state. Button -1 reports movement alone, and 0 to
// 2 name a button.
__attribute__((visibility("default"))) int sv_runtime_mouse(
    SVRuntime* runtime, int button, int down, float dx, float dy)
{
    if (!isCallable(runtime) || !runtimeHostFinite(dx) || !runtimeHostFinite(dy) || button < -1 || button > 2)
        return 0;
    try {
        runtime->engine->handleMouseMove(dx, dy);
        if (button == -1)
            return 1;
        Solvarin::InputManager::getInstance().setMouseButtonPressed(
            static_cast<Solvarin::MouseButton>(button), down != 0);
        return 1;
    } catch (...) {
        return 0;
    }
}

__attribute__((visibility("default"))) int sv_runtime_pointer(SVRuntime* runtime, float x, float y, float scroll)
{
    // All three values are checked first, so a bad scroll value does not leave the position half
    // updated.
    if (!isCallable(runtime) || !runtimeHostFinite(x) || !runtimeHostFinite(y) || !runtimeHostFinite(scroll))
        return 0;
    try {
        Solvarin::InputManager& input = Solvarin::InputManager::getInstance();
        input.setMousePosition(Solvarin::Math::Vector2(x, y));
        input.setMouseScrollDelta(scroll);
        return 1;
    } catch (...) {
        return 0;
    }
}

__attribute__((visibility("default"))) int sv_runtime_text(SVRuntime* runtime, const char* text)
{
    if (!isCallable(runtime) || !text)
        return 0;
    try {
        Solvarin::ModuleUI::textInput(text);
        return 1;
    } catch (...) {
        return 0;
    }
}

__attribute__((visibility("default"))) const char* sv_runtime_request(SVRuntime* runtime, const char* request_json)
{
    // A refused call gets a JSON reply with static lifetime instead of null, so the host can parse
    // it like any other reply.
    static const char* const kInvalid = "{\"ok\":false,\"error\":\"Invalid runtime or calling thread\"}";
    if (!isCallable(runtime))
        return kInvalid;
    return Solvarin::RuntimeHost::runRequest(*runtime, request_json);
}

} // extern "C"
