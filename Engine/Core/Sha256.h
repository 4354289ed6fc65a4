#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace Solvarin {

/// An incremental SHA-256 (OpenSSL's libcrypto stays inside this unit). One thread at a time.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const void* data, size_t size);
    /// 64 lower-case hexadecimal digits; the object is spent afterwards.
    std::string finishHex();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace Solvarin
