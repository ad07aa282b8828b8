#include "animation/gif_file.h"

#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <system_error>

#include "animation/gif_decoder.h"

namespace tarvalis {
namespace {

// Reads the whole file into a zero-filled block; false when it cannot be opened, is empty or
// is too large to copy. A short read leaves the rest of the block 0.
bool ReadWholeFile(std::u16string_view path, std::vector<std::uint8_t>& block) {
    std::filesystem::path file;
    try {
        file = std::filesystem::path(std::u16string(path));
    } catch (const std::exception&) {
        return false;  // not a name this system can express
    }
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    if (ec || !std::filesystem::is_regular_file(status)) return false;
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff length = in.tellg();
    if (length <= 0 || static_cast<std::uint64_t>(length) > kGifMaxFileBytes) return false;
    in.seekg(0, std::ios::beg);
    block.assign(static_cast<std::size_t>(length), 0);
    in.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(length));
    return true;
}

}  // namespace

std::int32_t DecodeAnimatedGif(std::vector<AnimationFrame>& frames, std::u16string_view path,
                               const std::uint8_t* data, std::int32_t size) {
    std::vector<std::uint8_t> block;
    try {
        if (!path.empty()) {
            if (!ReadWholeFile(path, block)) return 0;
        } else if (data != nullptr && size > 0) {
            // A private copy: the caller's block is read only while it is copied.
            block.assign(data, data + size);
        } else {
            return 0;
        }
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return DecodeGifBytes(frames, block);
}

}  // namespace tarvalis
