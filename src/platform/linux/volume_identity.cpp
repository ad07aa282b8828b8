#include "platform/linux/volume_identity.h"

#include <blkid/blkid.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/linux/unique_fd.h"
#include "text/text.h"

namespace tarvalis {

namespace fs = std::filesystem;

std::optional<std::string> ReadSmallFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

std::string FirstLine(std::string_view text) {
    auto end = text.find_first_of("\r\n");
    std::string line(text.substr(0, end));
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    std::size_t start = line.find_first_not_of(" \t");
    return start == std::string::npos ? std::string() : line.substr(start);
}

std::uint32_t Fnv1a(std::string_view text) {
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash;
}

std::string DeviceNumber(unsigned major, unsigned minor) {
    return std::to_string(major) + ":" + std::to_string(minor);
}

std::optional<UdevVolume> ReadUdevVolume(const fs::path& udevData, unsigned major, unsigned minor) {
    auto text =
        ReadSmallFile(udevData / ("b" + std::to_string(major) + ":" + std::to_string(minor)));
    if (!text) return std::nullopt;
    UdevVolume volume;
    std::optional<std::string> plainLabel, encodedLabel;
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("E:ID_FS_LABEL_ENC=", 0) == 0) {
            encodedLabel = DecodeUdevEscapes(std::string_view(line).substr(18));
        } else if (line.rfind("E:ID_FS_LABEL=", 0) == 0) {
            plainLabel = line.substr(14);
        } else if (line.rfind("E:ID_FS_UUID=", 0) == 0) {
            volume.uuid = line.substr(13);
        }
    }
    // The plain form has unsafe characters replaced by '_', so the encoded one wins.
    volume.label = encodedLabel ? *encodedLabel : plainLabel.value_or("");
    return volume;
}

std::optional<UdevVolume> ProbeVolume(const fs::path& devRoot, const fs::path& sysfs,
                                      unsigned major, unsigned minor) {
    auto uevent = ReadSmallFile(sysfs / "dev" / "block" / DeviceNumber(major, minor) / "uevent");
    if (!uevent) return std::nullopt;
    std::string name;
    std::istringstream lines(*uevent);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("DEVNAME=", 0) == 0) name = line.substr(8);
    }
    fs::path relative(name);
    if (name.empty() || relative.is_absolute() ||
        std::any_of(relative.begin(), relative.end(), [](const fs::path& p) { return p == ".."; }))
        return std::nullopt;
    fs::path node = devRoot / relative;
    struct stat st;
    if (::stat(node.c_str(), &st) != 0) return std::nullopt;
    if (S_ISBLK(st.st_mode) ? st.st_rdev != makedev(major, minor) : !S_ISREG(st.st_mode))
        return std::nullopt;

    blkid_probe probe = blkid_new_probe_from_filename(node.c_str());
    if (!probe) return std::nullopt;
    blkid_probe_enable_superblocks(probe, 1);
    blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID);
    std::optional<UdevVolume> volume;
    if (blkid_do_safeprobe(probe) == 0) {
        volume.emplace();
        auto value = [&](const char* key) {
            const char* data = nullptr;
            std::size_t size = 0;
            if (blkid_probe_lookup_value(probe, key, &data, &size) != 0 || !data)
                return std::string();
            std::string_view text(data, size);
            return std::string(text.substr(0, text.find('\0')));
        };
        volume->label = value("LABEL");
        volume->uuid = value("UUID");
    }
    blkid_free_probe(probe);
    return volume;
}

std::uint32_t FatVolumeId(const fs::path& mountPoint, unsigned major, unsigned minor) {
    UniqueFd root(::open(mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root) return 0;
    std::uint32_t id = 0;
    struct stat st;
    struct statfs sfs;
    if (::fstat(root.get(), &st) == 0 && st.st_dev == makedev(major, minor) &&
        ::fstatfs(root.get(), &sfs) == 0 && sfs.f_type == MSDOS_SUPER_MAGIC &&
        ::ioctl(root.get(), FAT_IOCTL_GET_VOLUME_ID, &id) != 0)
        id = 0;
    return id;
}

std::string DecodeUdevEscapes(std::string_view encoded) {
    std::string out;
    out.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] == '\\' && i + 3 < encoded.size() && encoded[i + 1] == 'x' &&
            HexDigitValue(encoded[i + 2]) >= 0 && HexDigitValue(encoded[i + 3]) >= 0) {
            out.push_back(static_cast<char>((HexDigitValue(encoded[i + 2]) << 4) |
                                            HexDigitValue(encoded[i + 3])));
            i += 3;
            continue;
        }
        out.push_back(encoded[i]);
    }
    return out;
}

std::uint32_t SerialFromUuid(std::string_view uuid) {
    if (uuid.empty()) return 0;
    // FAT and exFAT: the volume id itself, written as two groups of four hex digits.
    if (uuid.size() == 9 && uuid[4] == '-') {
        std::uint32_t serial = 0;
        bool ok = true;
        for (std::size_t i = 0; i < 9 && ok; ++i) {
            if (i == 4) continue;
            int v = HexDigitValue(uuid[i]);
            ok = v >= 0;
            serial = (serial << 4) | static_cast<std::uint32_t>(v < 0 ? 0 : v);
        }
        if (ok) return serial != 0 ? serial : Fnv1a(uuid) | 1u;
    }
    std::uint32_t folded = 0, word = 0;
    int digits = 0;
    bool any = false;
    for (char c : uuid) {
        int v = HexDigitValue(c);
        if (v < 0) continue;
        any = true;
        word = (word << 4) | static_cast<std::uint32_t>(v);
        if (++digits == 8) {
            folded ^= word;
            word = 0;
            digits = 0;
        }
    }
    if (digits > 0) folded ^= word;
    // A UUID is there, so the volume has media: never let it fold to the "no media" value.
    if (!any || folded == 0) return Fnv1a(uuid) | 1u;
    return folded;
}

}  // namespace tarvalis
