#include "platform/linux/linux_volumes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/linux/unique_fd.h"
#include "platform/linux/volume_identity.h"
#include "text/text.h"

namespace tarvalis {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kFirstLetter = 3;  // D:
constexpr std::size_t kRootLetter = 2;   // C:
constexpr std::size_t kMaxLabelUnits = 99;

// mountinfo writes space, tab, newline and backslash in paths as \ooo.
std::string DecodeMountEscapes(std::string_view text) {
    auto oct = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && oct(text[i + 1]) && oct(text[i + 2]) &&
            oct(text[i + 3])) {
            out.push_back(static_cast<char>(((text[i + 1] - '0') << 6) |
                                            ((text[i + 2] - '0') << 3) | (text[i + 3] - '0')));
            i += 3;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

// Enough bytes for the longest label kept, each unit at up to three bytes, and its line end.
constexpr std::size_t kMaxLabelFileBytes = kMaxLabelUnits * 3 + 2;

// A folder drive's label file: a regular file in the folder itself, never reached through a
// link, never waited on (a pipe, a device), and no more of it than a label can use.
std::optional<std::string> ReadLabelFile(const fs::path& root) {
    UniqueFd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return std::nullopt;
    UniqueFd file(::openat(folder.get(), ".tarvalis-label",
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::string text(kMaxLabelFileBytes, '\0');
    std::size_t filled = 0;
    while (filled < text.size()) {
        const ssize_t n = ::read(file.get(), text.data() + filled, text.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        filled += static_cast<std::size_t>(n);
    }
    text.resize(filled);
    return text;
}

std::u16string LimitLabel(std::u16string label) {
    if (label.size() > kMaxLabelUnits) {
        std::size_t cut = kMaxLabelUnits;
        // Keep a surrogate pair whole.
        if (label[cut - 1] >= 0xD800 && label[cut - 1] <= 0xDBFF) --cut;
        label.resize(cut);
    }
    return label;
}

bool IsUsbBusComponent(const std::string& name) {
    if (name.size() < 4 || name.compare(0, 3, "usb") != 0) return false;
    return std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

LinuxVolumes::LinuxVolumes(DriveMap& map, LinuxVolumeRoots roots)
    : map_(map), roots_(std::move(roots)) {
    fd_ = UniqueFd(::open(roots_.mountInfo.c_str(), O_RDONLY | O_CLOEXEC));

    std::string extra;
    if (roots_.extraDrives) {
        extra = *roots_.extraDrives;
    } else if (const char* env = std::getenv("TARVALIS_EXTRA_DRIVES")) {
        extra = env;
    }
    std::size_t letter = kFirstLetter;
    std::size_t start = 0;
    while (start <= extra.size() && letter < slots_.size()) {
        std::size_t end = extra.find(':', start);
        if (end == std::string::npos) end = extra.size();
        std::string folder = extra.substr(start, end - start);
        start = end + 1;
        if (folder.empty()) continue;
        std::error_code ec;
        // Absolute, so that the path never reads as an option to the file browser.
        fs::path root = fs::absolute(folder, ec);
        if (ec) continue;
        root = root.lexically_normal();
        if (root.has_relative_path() && root.filename().empty()) root = root.parent_path();
        Slot slot;
        slot.key = "folder:" + root.string();
        slot.root = root;
        slot.present = true;
        slot.removable = true;
        slot.extra = true;
        map_.Assign(static_cast<char16_t>(u'A' + letter), root);
        slots_[letter++] = std::move(slot);
    }

    Refresh();
}

LinuxVolumes::~LinuxVolumes() = default;

std::vector<LinuxVolumes::Mounted> LinuxVolumes::ReadMountTable(
    std::optional<Mounted>* rootVolume) {
    std::string text;
    if (fd_) {
        // Reading from the start also acknowledges the change that poll reported.
        char buffer[8192];
        off_t offset = 0;
        for (;;) {
            ssize_t n = ::pread(fd_.get(), buffer, sizeof buffer, offset);
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
            offset += n;
        }
    }

    std::vector<Mounted> volumes;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // id parent major:minor root mount-point options [optional...] - type source super
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint, options, field;
        if (!(fields >> id >> parent >> device >> root >> mountPoint >> options)) continue;
        while (fields >> field && field != "-") {
        }
        std::string type, source;
        fields >> type >> source;
        // A bind mount of a sub-folder (or of a single file) is not a volume of its own.
        if (root != "/") continue;

        unsigned major = 0, minor = 0;
        if (std::sscanf(device.c_str(), "%u:%u", &major, &minor) != 2) continue;
        std::error_code ec;
        bool isBlock = fs::exists(roots_.sysfs / "dev" / "block" / device, ec);
        if (!isBlock && source.rfind("/dev/", 0) == 0) {
            // File systems such as btrfs report an anonymous device number; their source names
            // the block device.
            std::string name = fs::path(DecodeMountEscapes(source)).filename().string();
            if (auto dev = ReadSmallFile(roots_.sysfs / "class" / "block" / name / "dev")) {
                if (std::sscanf(dev->c_str(), "%u:%u", &major, &minor) == 2) isBlock = true;
            }
        }
        if (!isBlock) continue;

        Mounted mounted;
        mounted.major = major;
        mounted.minor = minor;
        mounted.mountPoint = DecodeMountEscapes(mountPoint);
        if (mounted.mountPoint == "/") {
            mounted.key = "dev:" + DeviceNumber(major, minor);
            if (auto udev = ReadUdevVolume(roots_.udevData, major, minor);
                udev && !udev->uuid.empty())
                mounted.key = "uuid:" + udev->uuid;
            if (rootVolume && !*rootVolume) *rootVolume = mounted;
            continue;
        }
        auto same = [&](const Mounted& m) { return m.major == major && m.minor == minor; };
        // One letter per device, however many times it is mounted.
        if (std::any_of(volumes.begin(), volumes.end(), same)) continue;
        auto udev = ReadUdevVolume(roots_.udevData, major, minor);
        std::string uuid = udev && !udev->uuid.empty()
                               ? udev->uuid
                               : IdentityOf(major, minor, mounted.mountPoint).uuid;
        mounted.key = !uuid.empty() ? "uuid:" + uuid : "dev:" + DeviceNumber(major, minor);
        volumes.push_back(std::move(mounted));
    }
    if (rootVolume && *rootVolume) {
        const Mounted& r = **rootVolume;
        std::erase_if(volumes,
                      [&](const Mounted& m) { return m.major == r.major && m.minor == r.minor; });
    }
    return volumes;
}

const LinuxVolumes::Identity& LinuxVolumes::IdentityOf(unsigned major, unsigned minor,
                                                       const fs::path& mountPoint) {
    auto [it, added] = identities_.try_emplace({major, minor});
    Identity& id = it->second;
    if (!added) return id;
    if (auto probed = ProbeVolume(roots_.dev, roots_.sysfs, major, minor)) {
        id.label = probed->label;
        id.uuid = probed->uuid;
        id.serial = SerialFromUuid(id.uuid);
    }
    if (id.serial == 0) id.serial = FatVolumeId(mountPoint, major, minor);
    // Mounted, so there is media even where nothing names the volume: a serial of its own
    // keeps the entry from counting as empty and from going with every removal.
    if (id.serial == 0) id.serial = Fnv1a("dev:" + DeviceNumber(major, minor)) | 1u;
    return id;
}

bool LinuxVolumes::IsRemovable(unsigned major, unsigned minor) const {
    std::error_code ec;
    fs::path link =
        roots_.sysfs / "dev" / "block" / (std::to_string(major) + ":" + std::to_string(minor));
    fs::path device = fs::canonical(link, ec);
    if (ec) return false;
    for (const auto& part : device) {
        if (IsUsbBusComponent(part.string())) return true;
    }
    fs::path disk = fs::exists(device / "partition", ec) ? device.parent_path() : device;
    auto removable = ReadSmallFile(disk / "removable");
    return removable && FirstLine(*removable) == "1";
}

std::optional<std::size_t> LinuxVolumes::FreeLetter() const {
    for (std::size_t i = kFirstLetter; i < slots_.size(); ++i) {
        if (!slots_[i]) return i;
    }
    // Every letter has been handed out: reuse the one whose volume left longest ago.
    std::optional<std::size_t> oldest;
    for (std::size_t i = kFirstLetter; i < slots_.size(); ++i) {
        const Slot& slot = *slots_[i];
        if (slot.present || slot.extra) continue;
        if (!oldest || slot.goneAt < slots_[*oldest]->goneAt) oldest = i;
    }
    return oldest;
}

std::vector<WindowMessage> LinuxVolumes::Refresh() {
    ++refreshCount_;
    std::optional<Mounted> rootVolume;
    std::vector<Mounted> mounted = ReadMountTable(&rootVolume);

    if (rootVolume) {
        Slot root;
        root.key = rootVolume->key;
        root.major = rootVolume->major;
        root.minor = rootVolume->minor;
        root.root = "/";
        root.present = true;
        root.removable = IsRemovable(root.major, root.minor);
        slots_[kRootLetter] = std::move(root);
        map_.Assign(u'C', "/");
    }

    bool arrived = false, removed = false;
    std::array<bool, 26> seen{};
    for (Mounted& m : mounted) {
        auto usable = [&](std::size_t i) { return slots_[i] && !slots_[i]->extra && !seen[i]; };
        auto sameDevice = [&](std::size_t i) {
            return slots_[i]->present && slots_[i]->major == m.major && slots_[i]->minor == m.minor;
        };
        std::optional<std::size_t> letter;
        // Still mounted: the same device keeps its letter (its UUID may have become known).
        for (std::size_t i = kFirstLetter; i < slots_.size() && !letter; ++i) {
            if (usable(i) && sameDevice(i)) letter = i;
        }
        // Back again: a volume seen before gets its old letter.
        for (std::size_t i = kFirstLetter; i < slots_.size() && !letter; ++i) {
            if (usable(i) && !slots_[i]->present && slots_[i]->key == m.key) letter = i;
        }
        if (!letter) {
            letter = FreeLetter();
            if (!letter) continue;  // all 23 letters in use
            slots_[*letter].reset();
        }
        // A second volume with the UUID of one already here (a cloned stick) is told apart by
        // its device number, so that the two never share a letter later.
        for (std::size_t i = kFirstLetter; i < slots_.size(); ++i) {
            if (i != *letter && slots_[i] && slots_[i]->present && slots_[i]->key == m.key &&
                !(slots_[i]->major == m.major && slots_[i]->minor == m.minor))
                m.key = "dev:" + std::to_string(m.major) + ":" + std::to_string(m.minor);
        }
        Slot& slot = slots_[*letter] ? *slots_[*letter] : slots_[*letter].emplace(Slot{});
        seen[*letter] = true;
        bool wasPresent = slot.present;
        bool moved = wasPresent && slot.root != m.mountPoint;
        if (!wasPresent) arrived = true;
        if (!wasPresent || moved || slot.major != m.major || slot.minor != m.minor)
            slot.removable = IsRemovable(m.major, m.minor);
        slot.key = m.key;
        slot.major = m.major;
        slot.minor = m.minor;
        slot.root = m.mountPoint;
        slot.present = true;
        map_.Assign(static_cast<char16_t>(u'A' + *letter), slot.root);
    }
    for (std::size_t i = kFirstLetter; i < slots_.size(); ++i) {
        if (!slots_[i] || slots_[i]->extra || seen[i] || !slots_[i]->present) continue;
        slots_[i]->present = false;
        slots_[i]->goneAt = refreshCount_;
        map_.Remove(static_cast<char16_t>(u'A' + i));
        removed = true;
    }

    // A device mounted again may hold another volume by then: read it afresh.
    std::erase_if(identities_, [&](const auto& entry) {
        if (rootVolume && rootVolume->major == entry.first.first &&
            rootVolume->minor == entry.first.second)
            return false;
        return std::none_of(mounted.begin(), mounted.end(), [&](const Mounted& m) {
            return m.major == entry.first.first && m.minor == entry.first.second;
        });
    });

    std::vector<WindowMessage> messages;
    if (removed) messages.push_back({WindowId::Main, kWmDeviceChange, kDbtDeviceRemoveComplete, 0});
    if (arrived) messages.push_back({WindowId::Main, kWmDeviceChange, kDbtDeviceArrival, 0});
    return messages;
}

std::optional<fs::path> LinuxVolumes::FixedVolumeAtOrBelow(const fs::path& folder) {
    auto fixed = [this](unsigned major, unsigned minor) {
        return std::any_of(slots_.begin(), slots_.end(), [&](const std::optional<Slot>& slot) {
            return slot && slot->present && !slot->extra && !slot->removable &&
                   slot->major == major && slot->minor == minor;
        });
    };
    const std::string base = folder.string();
    std::ifstream in(roots_.mountInfo);
    std::string line;
    // Every mount counts, a bind mount of a sub-folder too: it is that disk all the same.
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint, options, field, type, source;
        if (!(fields >> id >> parent >> device >> root >> mountPoint >> options)) continue;
        while (fields >> field && field != "-") {
        }
        fields >> type >> source;
        const std::string point = DecodeMountEscapes(mountPoint);
        const bool within = point == base || (point.size() > base.size() &&
                                              point.compare(0, base.size(), base) == 0 &&
                                              (base == "/" || point[base.size()] == '/'));
        if (!within) continue;
        unsigned major = 0, minor = 0;
        if (std::sscanf(device.c_str(), "%u:%u", &major, &minor) == 2 && fixed(major, minor))
            return point;
        // An anonymous device number (btrfs): the source names the block device.
        const std::string name = fs::path(DecodeMountEscapes(source)).filename().string();
        if (source.rfind("/dev/", 0) == 0 && !name.empty()) {
            if (auto dev = ReadSmallFile(roots_.sysfs / "class" / "block" / name / "dev")) {
                if (std::sscanf(dev->c_str(), "%u:%u", &major, &minor) == 2 && fixed(major, minor))
                    return point;
            }
        }
    }
    return std::nullopt;
}

int LinuxVolumes::RealDriveType(int driveNumber, bool /*allowNetwork*/) {
    if (driveNumber < 0 || driveNumber >= static_cast<int>(slots_.size())) return kDriveNoRootDir;
    const auto& slot = slots_[static_cast<std::size_t>(driveNumber)];
    if (!slot || !slot->present) return kDriveNoRootDir;
    if (slot->extra) {
        std::error_code ec;
        return fs::is_directory(slot->root, ec) ? kDriveRemovable : kDriveNoRootDir;
    }
    return slot->removable ? kDriveRemovable : kDriveFixed;
}

std::optional<VolumeInfo> LinuxVolumes::GetVolumeInformation(std::u16string_view rootPath) {
    if (rootPath.empty()) return std::nullopt;
    char16_t letter = ToUpperChar(rootPath[0]);
    if (letter < u'A' || letter > u'Z') return std::nullopt;
    const auto& slot = slots_[static_cast<std::size_t>(letter - u'A')];
    if (!slot || !slot->present) return std::nullopt;

    VolumeInfo info;
    if (slot->extra) {
        std::error_code ec;
        if (!fs::is_directory(slot->root, ec)) return std::nullopt;
        std::string label = slot->root.filename().string();
        if (auto file = ReadLabelFile(slot->root)) label = FirstLine(*file);
        info.label = LimitLabel(Utf8ToUtf16(label));
        info.serial = Fnv1a(slot->root.string()) | 1u;
        return info;
    }
    auto udev = ReadUdevVolume(roots_.udevData, slot->major, slot->minor);
    if (udev && !udev->uuid.empty()) {
        info.label = LimitLabel(Utf8ToUtf16(udev->label));
        info.serial = SerialFromUuid(udev->uuid);
        return info;
    }
    const Identity& id = IdentityOf(slot->major, slot->minor, slot->root);
    info.label = LimitLabel(Utf8ToUtf16(id.label.empty() && udev ? udev->label : id.label));
    info.serial = id.serial;
    return info;
}

}  // namespace tarvalis
