/*
 * Gives the encoders their shared access to the command buffer: commands go to its list, raw bytes
 * to its upload blob, and labels and signposts to its per-encoder info. `m_ended` guards the
 * command list, so `record` has no effect after `endEncoding`.
 */
#include "Rendering/GPU/CommandEncoder.h"

#include "Core/Log.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/CounterSampleBuffer.h"
#include "Rendering/GPU/GL/GLExecutor.h"


namespace Solvarin::GPU {

CommandEncoder::CommandEncoder(CommandBuffer& commandBuffer, uint32_t encoderIndex)
    : m_commandBuffer(commandBuffer)
    , m_encoderIndex(encoderIndex)
{
    // Pushed directly as the encoder's first command, so everything recorded later follows its
    // `beginEncoder`.
    m_commandBuffer.commands().push([encoderIndex](GLExecutor& ex) { ex.beginEncoder(encoderIndex); });
}

CommandList* CommandEncoder::openCommands()
{
    if (m_ended) {
        Log::error(LogComponent, "Command recorded after endEncoding on '" + m_label + "' is ignored");
        return nullptr;
    }
    return &m_commandBuffer.commands();
}

// Returns an offset, not a pointer, because the blob may move as it grows. With 300 bytes stored,
// (300 + 255) & ~255 = 512, so 212 zero bytes are added and the data starts at 512. A zero length
// still pads and returns an aligned offset.
size_t CommandEncoder::appendBytes(const void* bytes, size_t length)
{
    auto& blob = m_commandBuffer.inlineBytes();
    // Uniform and storage block offsets must be aligned; 256 covers every GL implementation.
    const size_t offset = (blob.size() + 255) & ~size_t(255);
    // Only the padding is zeroed; the bytes are copied once.
    blob.insert(blob.end(), offset - blob.size(), uint8_t {0});
    const auto* first = static_cast<const uint8_t*>(bytes);
    if (length)
        blob.insert(blob.end(), first, first + length);
    return offset;
}

void CommandEncoder::endEncoding()
{
    if (m_ended)
        return;
    // Runs before `m_ended` is set so that overrides can still record.
    onEnd();
    m_ended = true;
}

void CommandEncoder::setLabel(std::string label)
{
    m_label = std::move(label);
    auto& infos = m_commandBuffer.mutableEncoderInfos();
    if (m_encoderIndex < infos.size())
        infos[m_encoderIndex].label = m_label;
}

void CommandEncoder::pushDebugGroup(const std::string& name)
{
    record([name](GLExecutor& ex) { ex.pushDebugGroup(name); });
}

void CommandEncoder::popDebugGroup()
{
    record([](GLExecutor& ex) { ex.popDebugGroup(); });
}

void CommandEncoder::insertDebugSignpost(const std::string& name)
{
    // Signposts are kept only for error reports; unlike debug groups they add no command.
    auto& infos = m_commandBuffer.mutableEncoderInfos();
    if (m_encoderIndex < infos.size())
        infos[m_encoderIndex].debugSignposts.push_back(name);
}

void CommandEncoder::sampleCountersInBuffer(
    const Ref<CounterSampleBuffer>& buffer, uint32_t sampleIndex, bool)
{
    if (!buffer || sampleIndex >= buffer->sampleCount()) {
        Log::error(LogComponent, "Counter sample index outside the buffer");
        return;
    }
    record([buffer, sampleIndex](GLExecutor& ex) { ex.sampleCounter(buffer->glState().get(), sampleIndex); });
}

} // namespace Solvarin::GPU
