#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace Solvarin::GPU {

class GLExecutor;

/// Recorded steps, each a small function object called later with an `Argument&`, stored in place back to
/// back in blocks. `clear` destroys the steps but keeps the blocks, so a recording no larger than an earlier
/// one allocates nothing. A step never moves once recorded. One thread at a time.
template<class Argument> class BasicCommandList {
public:
    /// Bytes of one block; a step larger than a quarter of it is kept on the heap and referenced.
    static constexpr size_t kBlockBytes = size_t(16) << 10;

    BasicCommandList() = default;
    BasicCommandList(BasicCommandList&& other) noexcept { *this = std::move(other); }
    BasicCommandList& operator=(BasicCommandList&& other) noexcept
    {
        if (this != &other) {
            clear();
            m_blocks = std::move(other.m_blocks);
            m_current = other.m_current;
            m_count = other.m_count;
            other.m_blocks.clear();
            other.m_current = 0;
            other.m_count = 0;
        }
        return *this;
    }
    BasicCommandList(const BasicCommandList&) = delete;
    BasicCommandList& operator=(const BasicCommandList&) = delete;
    ~BasicCommandList() { clear(); }

    /// Appends `step`, called later as `step(argument)`.
    template<class F> void push(F&& step)
    {
        using Step = std::decay_t<F>;
        if constexpr (alignof(Step) > kAlign || sizeof(Step) + kHeader > kBlockBytes / 4) {
            push([boxed = std::make_unique<Step>(std::forward<F>(step))](Argument& ex) { (*boxed)(ex); });
        } else {
            constexpr size_t stride = kHeader + ((sizeof(Step) + kAlign - 1) & ~(kAlign - 1));
            std::byte* at = reserve(stride);
            ::new (static_cast<void*>(at + kHeader)) Step(std::forward<F>(step));
            ::new (static_cast<void*>(at)) Header {&kOps<Step>, stride};
            ++m_count;
        }
    }

    /// Calls every step in recording order.
    void run(Argument& argument)
    {
        forEach([&](const Header& header, std::byte* step) { header.ops->run(step, argument); });
    }

    /// Destroys every step (releasing what they hold); the blocks stay for the next recording.
    void clear()
    {
        if (m_count) {
            forEach([](const Header& header, std::byte* step) {
                if (header.ops->destroy)
                    header.ops->destroy(step);
            });
        }
        for (Block& block : m_blocks)
            block.used = 0;
        m_current = 0;
        m_count = 0;
    }

    bool empty() const { return m_count == 0; }
    size_t size() const { return m_count; }
    /// Bytes held in blocks, used or not.
    size_t capacityBytes() const { return m_blocks.size() * kBlockBytes; }

private:
    static constexpr size_t kAlign = alignof(std::max_align_t);
    struct Ops {
        void (*run)(std::byte*, Argument&);
        void (*destroy)(std::byte*);
    };
    struct Header {
        const Ops* ops;
        size_t stride;
    };
    static constexpr size_t kHeader = (sizeof(Header) + kAlign - 1) & ~(kAlign - 1);

    template<class Step> static constexpr Ops kOps {
        [](std::byte* step, Argument& ex) { (*std::launder(reinterpret_cast<Step*>(step)))(ex); },
        std::is_trivially_destructible_v<Step>
            ? nullptr
            : +[](std::byte* step) { std::launder(reinterpret_cast<Step*>(step))->~Step(); },
    };

    struct Block {
        std::unique_ptr<std::byte[]> bytes;
        size_t used = 0;
    };

    std::byte* reserve(size_t stride)
    {
        if (m_blocks.empty())
            m_blocks.push_back({allocateBlock(), 0});
        if (m_blocks[m_current].used + stride > kBlockBytes) {
            ++m_current;
            if (m_current == m_blocks.size())
                m_blocks.push_back({allocateBlock(), 0});
        }
        Block& block = m_blocks[m_current];
        std::byte* at = block.bytes.get() + block.used;
        block.used += stride;
        return at;
    }

    static std::unique_ptr<std::byte[]> allocateBlock()
    {
        // operator new[] for std::byte aligns to the default new alignment, which is kAlign.
        return std::unique_ptr<std::byte[]>(new std::byte[kBlockBytes]);
    }

    template<class Visit> void forEach(Visit&& visit)
    {
        for (size_t b = 0; b < m_blocks.size() && b <= m_current; ++b) {
            Block& block = m_blocks[b];
            for (size_t offset = 0; offset < block.used;) {
                std::byte* at = block.bytes.get() + offset;
                const Header& header = *std::launder(reinterpret_cast<Header*>(at));
                visit(header, at + kHeader);
                offset += header.stride;
            }
        }
    }

    std::vector<Block> m_blocks;
    size_t m_current = 0;
    size_t m_count = 0;
};

/// What a command buffer records for the GL thread.
using CommandList = BasicCommandList<GLExecutor>;

} // namespace Solvarin::GPU
