// Buffers for key material (decrypted private keys, derived keys, passphrase copies) that are wiped
// when they give their memory back, so no secret lingers in freed heap.
// Invariant: every byte a SecretBytes ever held is zeroed before its storage is released, also when
// the vector grows and moves to new storage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <openssl/crypto.h>

namespace morvex::platform {

template <class T>
struct WipingAllocator : std::allocator<T> {
    using value_type = T;
    template <class U>
    struct rebind {
        using other = WipingAllocator<U>;
    };

    WipingAllocator() = default;
    template <class U>
    WipingAllocator(const WipingAllocator<U> &) noexcept {}

    void deallocate(T *pointer, std::size_t count) noexcept {
        OPENSSL_cleanse(pointer, count * sizeof(T));
        std::allocator<T>::deallocate(pointer, count);
    }

    friend bool operator==(const WipingAllocator &, const WipingAllocator &) noexcept { return true; }
};

using SecretBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;

}  // namespace morvex::platform
