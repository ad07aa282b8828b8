#include "gif_files/pam.h"

#include <fstream>

namespace giffiles {

std::string PamBytes(int width, int height, std::span<const std::uint32_t> pixels) {
    std::string pam = "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) +
                      "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    pam.reserve(pam.size() + pixels.size() * 4);
    for (const std::uint32_t p : pixels) {
        pam += static_cast<char>(p >> 16);
        pam += static_cast<char>(p >> 8);
        pam += static_cast<char>(p);
        pam += static_cast<char>(p >> 24);
    }
    return pam;
}

bool WriteFileBytes(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

}  // namespace giffiles
