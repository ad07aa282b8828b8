#include "support/shortcut_writer.h"

#include <cstdint>

namespace tarvalis::test {

namespace {

void U16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void U32(std::string& out, std::uint32_t v) {
    U16(out, v & 0xFFFF);
    U16(out, v >> 16);
}

bool IsAscii(std::u16string_view text) {
    for (char16_t c : text)
        if (c >= 0x80) return false;
    return true;
}

// ASCII stays; anything else is "?", as a code page without the character writes it.
std::string Ansi(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

void StringData(std::string& out, std::u16string_view text, bool unicode) {
    U16(out, static_cast<std::uint32_t>(text.size()));
    if (unicode) {
        for (char16_t c : text) U16(out, c);
    } else {
        out += Ansi(text);
    }
}

std::string LinkInfo(std::u16string_view target) {
    const bool wide = !IsAscii(target);
    const std::uint32_t headerSize = wide ? 0x24 : 0x1C;
    std::string volume;
    U32(volume, 0x11);        // VolumeIDSize
    U32(volume, 3);           // DRIVE_FIXED
    U32(volume, 0x1234ABCD);  // DriveSerialNumber
    U32(volume, 0x10);        // VolumeLabelOffset
    volume += '\0';
    const std::string base = Ansi(target) + '\0';
    const std::uint32_t volumeOffset = headerSize;
    const std::uint32_t baseOffset = volumeOffset + static_cast<std::uint32_t>(volume.size());
    const std::uint32_t suffixOffset = baseOffset + static_cast<std::uint32_t>(base.size());
    const std::uint32_t wideBaseOffset = suffixOffset + 1;
    const std::uint32_t wideSuffixOffset =
        wideBaseOffset + static_cast<std::uint32_t>(target.size() + 1) * 2;
    const std::uint32_t size = wide ? wideSuffixOffset + 2 : suffixOffset + 1;
    std::string out;
    U32(out, size);
    U32(out, headerSize);
    U32(out, 1);  // VolumeIDAndLocalBasePath
    U32(out, volumeOffset);
    U32(out, baseOffset);
    U32(out, 0);  // no network location
    U32(out, suffixOffset);
    if (wide) {
        U32(out, wideBaseOffset);
        U32(out, wideSuffixOffset);
    }
    out += volume;
    out += base;
    out += '\0';  // CommonPathSuffix
    if (wide) {
        for (char16_t c : target) U16(out, c);
        U16(out, 0);
        U16(out, 0);
    }
    return out;
}

}  // namespace

std::string ShortcutBytes(const ShortcutSpec& spec) {
    std::uint32_t flags = 0;
    if (!spec.target.empty()) flags |= 0x02;            // HasLinkInfo
    if (!spec.relativePath.empty()) flags |= 0x08;      // HasRelativePath
    if (!spec.workingDirectory.empty()) flags |= 0x10;  // HasWorkingDir
    if (!spec.arguments.empty()) flags |= 0x20;         // HasArguments
    if (!spec.iconLocation.empty()) flags |= 0x40;      // HasIconLocation
    if (spec.unicode) flags |= 0x80;                    // IsUnicode
    std::string out;
    U32(out, 0x4C);
    const unsigned char clsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                     0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
    out.append(reinterpret_cast<const char*>(clsid), sizeof clsid);
    U32(out, flags);
    U32(out, 0x20);                   // FileAttributes: archive
    out.append(24, '\0');             // creation, access and write times
    U32(out, 0);                      // FileSize
    U32(out, 0);                      // IconIndex
    U32(out, 7);                      // SW_SHOWMINNOACTIVE, as worms start their command
    out.append(2 + 2 + 4 + 4, '\0');  // HotKey and the reserved fields
    if (!spec.target.empty()) out += LinkInfo(spec.target);
    if (!spec.relativePath.empty()) StringData(out, spec.relativePath, spec.unicode);
    if (!spec.workingDirectory.empty()) StringData(out, spec.workingDirectory, spec.unicode);
    if (!spec.arguments.empty()) StringData(out, spec.arguments, spec.unicode);
    if (!spec.iconLocation.empty()) StringData(out, spec.iconLocation, spec.unicode);
    U32(out, 0);  // TerminalBlock
    return out;
}

}  // namespace tarvalis::test
