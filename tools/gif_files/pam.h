#pragma once

// Frames as PAM files (RGB_ALPHA, straight alpha): what gifframes writes and what the golden
// files of the decoder's tests hold.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace giffiles {

// The whole file of a width x height frame of 0xAARRGGBB pixels, rows top to bottom.
std::string PamBytes(int width, int height, std::span<const std::uint32_t> pixels);
// False when the file cannot be written.
bool WriteFileBytes(const std::filesystem::path& file, const std::string& bytes);

}  // namespace giffiles
