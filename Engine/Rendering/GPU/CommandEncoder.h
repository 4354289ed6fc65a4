#pragma once

#include "Rendering/GPU/CommandList.h"
#include "Rendering/GPU/GPUTypes.h"

#include <string>
#include <utility>

namespace Solvarin::GPU {

class CommandBuffer;
class CounterSampleBuffer;
class GLExecutor;

/// Common part of the render, compute and blit encoders. An encoder belongs to its command buffer and is
/// valid until `endEncoding`; it is used by one thread at a time.
class CommandEncoder {
public:
    virtual ~CommandEncoder() = default;
    CommandEncoder(const CommandEncoder&) = delete;
    CommandEncoder& operator=(const CommandEncoder&) = delete;

    /// Ends recording; the command buffer may then open another encoder.
    void endEncoding();
    bool isEnded() const { return m_ended; }

    void setLabel(std::string label);
    const std::string& label() const { return m_label; }
    void pushDebugGroup(const std::string& name);
    void popDebugGroup();
    void insertDebugSignpost(const std::string& name);

    /// Writes a GPU timestamp into a sample of the buffer at this point of the stream (the barrier flag is
    /// accepted for Metal's signature; GL orders timestamps with the stream anyway).
    void sampleCountersInBuffer(const Ref<CounterSampleBuffer>& buffer, uint32_t sampleIndex, bool barrier);

protected:
    CommandEncoder(CommandBuffer& commandBuffer, uint32_t encoderIndex);
    /// Appends a command, a function object called with the GL executor (ignored after `endEncoding`,
    /// logged).
    template<class Command> void record(Command&& command)
    {
        if (CommandList* commands = openCommands())
            commands->push(std::forward<Command>(command));
    }
    /// Copies inline bytes into the command buffer's upload blob; returns their offset.
    size_t appendBytes(const void* bytes, size_t length);
    /// Runs once from `endEncoding` before the encoder closes.
    virtual void onEnd() { }

    CommandBuffer& m_commandBuffer;
    uint32_t m_encoderIndex;

private:
    /// The command buffer's list, or null after `endEncoding` (logged).
    CommandList* openCommands();

    bool m_ended = false;
    std::string m_label;
};

} // namespace Solvarin::GPU
