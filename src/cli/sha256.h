#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace tarvalis {

// SHA-256 over data given in pieces.
class Sha256 {
  public:
    Sha256();
    void Update(std::span<const std::uint8_t> data);
    // Lower-case hex of the digest; the object is spent after it.
    std::u16string HexDigest();

  private:
    void Block(const std::uint8_t* block);

    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> buffer_{};
    std::size_t buffered_ = 0;
    std::uint64_t length_ = 0;
};

}  // namespace tarvalis
