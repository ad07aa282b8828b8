// A Windows shortcut (.lnk, the Shell Link Binary File Format) read from its bytes alone: the
// shell's own loader resolves targets and touches the file system, which a stranger's stick
// must not make us do. Every structure is walked by its own length fields, each checked against
// the bytes there are; nothing is allocated from a length beyond what the bytes can fill.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "launchers/ansi_code_page.h"
#include "launchers/launchers.h"

namespace tarvalis {

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::uint32_t kHeaderSize = 0x4C;
constexpr std::array<std::uint8_t, 16> kLinkClsid = {
    0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

constexpr std::uint32_t kHasLinkTargetIdList = 0x0001;
constexpr std::uint32_t kHasLinkInfo = 0x0002;
constexpr std::uint32_t kHasName = 0x0004;
constexpr std::uint32_t kHasRelativePath = 0x0008;
constexpr std::uint32_t kHasWorkingDir = 0x0010;
constexpr std::uint32_t kHasArguments = 0x0020;
constexpr std::uint32_t kHasIconLocation = 0x0040;
constexpr std::uint32_t kIsUnicode = 0x0080;
constexpr std::uint32_t kForceNoLinkInfo = 0x0100;

constexpr std::uint32_t kVolumeIdAndLocalBasePath = 0x0001;
constexpr std::uint32_t kEnvironmentBlockSignature = 0xA0000001;
constexpr std::uint32_t kEnvironmentBlockSize = 0x314;
constexpr std::uint32_t kFileEntryExtensionSignature = 0xBEEF0004;

std::uint16_t U16(Bytes b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t U32(Bytes b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) |
           (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Zero-terminated strings within their structure; one that runs to the structure's end without
// its zero is cut short or corrupt and is not taken.
std::u16string AnsiZ(Bytes b, std::size_t at) {
    if (at >= b.size()) return {};
    Bytes s = b.subspan(at);
    auto zero = std::find(s.begin(), s.end(), 0);
    if (zero == s.end()) return {};
    return AnsiToUtf16(s.first(static_cast<std::size_t>(zero - s.begin())));
}

std::u16string Utf16Z(Bytes b, std::size_t at) {
    std::u16string out;
    for (std::size_t i = at; i + 1 < b.size(); i += 2) {
        char16_t c = U16(b, i);
        if (c == 0) return out;
        out.push_back(c);
    }
    return {};
}

// The items of the target's ID list: a root (the desktop, My Computer), a drive ("C:\"), then
// a file-entry item per folder and file, each with its 8.3 or ANSI name and, from Windows XP
// on, the long Unicode name in a 0xBEEF0004 extension block.
struct IdListPath {
    std::u16string drive;
    std::vector<std::u16string> names;
    bool spelled = false;     // a drive followed by nothing but file entries
    bool allLong = true;      // every name of the entries in its Unicode long form
    std::u16string lastName;  // the last item's name when it is a file entry
};

struct EntryName {
    std::u16string name;
    bool isLong = false;  // from the Unicode extension block, not the ANSI or 8.3 primary name
};

EntryName FileEntryName(Bytes item) {
    // size(2) type(1) unknown(1) file size(4) modified(4) attributes(2) primary name
    constexpr std::size_t kPrimaryName = 14;
    if (item.size() <= kPrimaryName) return {};
    bool unicode = (item[2] & 0x04) != 0;
    std::u16string primary = unicode ? Utf16Z(item, kPrimaryName) : AnsiZ(item, kPrimaryName);
    std::size_t after = kPrimaryName + (unicode ? 2 * (primary.size() + 1) : primary.size() + 1);
    after += after & 1;
    // The extension blocks follow the primary name (and, on old systems, a secondary one):
    // found by their signature at an even offset, each within the item.
    // Wine writes the block of XP's layout with its version and signature left zero: it is
    // taken only where it fills the rest of the item exactly, the name 20 bytes in.
    if (after + 24 <= item.size() && U16(item, after) == item.size() - after &&
        U16(item, after + 2) == 0 && U32(item, after + 4) == 0) {
        std::u16string longName = Utf16Z(item.subspan(after, item.size() - after - 2), 20);
        if (!longName.empty()) return {longName, true};
    }
    for (std::size_t k = after; k + 8 <= item.size(); k += 2) {
        if (U32(item, k + 4) != kFileEntryExtensionSignature) continue;
        std::size_t size = U16(item, k);
        if (size < 8 || k + size > item.size()) break;
        Bytes block = item.subspan(k, size);
        std::uint16_t version = U16(block, 2);
        std::size_t nameAt = version >= 9 ? 46 : version == 8 ? 42 : version == 7 ? 38 : 20;
        // The block's last two bytes are the offset of its own start, not part of the name.
        if (version >= 3 && nameAt + 2 < block.size()) {
            std::u16string longName = Utf16Z(block.first(block.size() - 2), nameAt);
            if (!longName.empty()) return {longName, true};
        }
        break;
    }
    return {primary, unicode};
}

IdListPath ReadIdList(Bytes list) {
    IdListPath path;
    std::size_t at = 0;
    while (at + 2 <= list.size()) {
        std::size_t size = U16(list, at);
        if (size == 0) break;  // the terminal item
        if (size < 3 || at + size > list.size()) break;
        Bytes item = list.subspan(at, size);
        std::uint8_t type = item[2];
        path.lastName.clear();
        if ((type & 0x70) == 0x20) {
            // A drive: its name is at offset 3, "X:\" in ASCII.
            std::u16string name = AnsiZ(item.first(std::min<std::size_t>(item.size(), 3 + 20)), 3);
            if (name.size() >= 2 && name[1] == u':' &&
                ((name[0] >= u'A' && name[0] <= u'Z') || (name[0] >= u'a' && name[0] <= u'z'))) {
                path.drive = name.substr(0, 2);
                path.names.clear();
                path.allLong = true;
                path.spelled = true;
            } else {
                path.spelled = false;
            }
        } else if ((type & 0x70) == 0x30) {
            EntryName entry = FileEntryName(item);
            if (entry.name.empty()) {
                path.spelled = false;
            } else {
                path.names.push_back(entry.name);
                path.lastName = entry.name;
                path.allLong = path.allLong && entry.isLong;
            }
        } else if (type == 0x1F && at == 0) {
            // The desktop's or My Computer's class id: the root the drive hangs under.
        } else {
            // A network place, a URI, a control panel item, a delegate: no path of a disk.
            path.spelled = false;
            path.names.clear();
        }
        at += size;
    }
    return path;
}

std::u16string JoinPath(const IdListPath& p) {
    if (!p.spelled) return p.lastName;
    std::u16string out = p.drive + u"\\";
    for (std::size_t i = 0; i < p.names.size(); ++i) {
        if (i) out.push_back(u'\\');
        out += p.names[i];
    }
    return out;
}

// LinkInfo: the target's local path as a base (up to a shared folder, or all of it) and a
// suffix; from a header of 0x24 bytes on, Unicode forms beside the ANSI ones.
struct LinkInfoPath {
    std::u16string path;
    bool unicode = false;
};

LinkInfoPath ReadLinkInfo(Bytes info) {
    if (info.size() < 0x1C) return {};
    std::uint32_t headerSize = U32(info, 4);
    std::uint32_t flags = U32(info, 8);
    if (headerSize < 0x1C || headerSize > info.size()) return {};
    if (!(flags & kVolumeIdAndLocalBasePath)) return {};
    std::u16string base;
    std::u16string suffix;
    bool unicode = false;
    if (headerSize >= 0x24) {
        std::uint32_t baseUnicode = U32(info, 0x1C);
        std::uint32_t suffixUnicode = U32(info, 0x20);
        if (baseUnicode) base = Utf16Z(info, baseUnicode);
        if (suffixUnicode) suffix = Utf16Z(info, suffixUnicode);
        unicode = !base.empty();
    }
    if (base.empty()) base = AnsiZ(info, U32(info, 16));
    if (!unicode) suffix = AnsiZ(info, U32(info, 24));
    if (base.empty()) return {};
    if (!suffix.empty() && base.back() != u'\\' && suffix.front() != u'\\') base.push_back(u'\\');
    return {base + suffix, unicode};
}

}  // namespace

std::optional<Shortcut> ReadShortcut(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kHeaderSize || U32(bytes, 0) != kHeaderSize) return std::nullopt;
    if (!std::equal(kLinkClsid.begin(), kLinkClsid.end(), bytes.begin() + 4)) return std::nullopt;
    const std::uint32_t flags = U32(bytes, 0x14);

    Shortcut shortcut;
    LinkInfoPath linkInfo;
    IdListPath idList;
    // The shell runs what the ID list names; LinkInfo is for finding a target that moved. A
    // path of Unicode names comes first; an ANSI one may have lost characters to "?" (Wine
    // writes LinkInfo in ANSI alone) and 8.3 names are not the names the stick lists.
    auto finish = [&] {
        std::u16string idPath = JoinPath(idList);
        shortcut.localPath = linkInfo.path;
        shortcut.idListPath = idPath;
        bool idFull = idList.spelled && !idPath.empty();
        if (idFull && idList.allLong)
            shortcut.target = idPath;
        else if (!linkInfo.path.empty())
            shortcut.target = linkInfo.path;
        else if (!idPath.empty())
            shortcut.target = idPath;
        else
            shortcut.target = shortcut.relativePath;
        return shortcut;
    };

    std::size_t at = kHeaderSize;
    if (flags & kHasLinkTargetIdList) {
        if (at + 2 > bytes.size()) return finish();
        std::size_t size = U16(bytes, at);
        at += 2;
        Bytes list = bytes.subspan(at, std::min(size, bytes.size() - at));
        idList = ReadIdList(list);
        if (size > list.size()) return finish();
        at += size;
    }
    if (flags & kHasLinkInfo) {
        if (at + 4 > bytes.size()) return finish();
        std::size_t size = U32(bytes, at);
        if (size < 4) return finish();
        // A LinkInfo cut short would give a path cut short: only a whole one is read.
        if (size > bytes.size() - at) return finish();
        if (!(flags & kForceNoLinkInfo)) linkInfo = ReadLinkInfo(bytes.subspan(at, size));
        at += size;
    }

    const bool unicode = (flags & kIsUnicode) != 0;
    const std::pair<std::uint32_t, std::u16string*> strings[] = {
        {kHasName, &shortcut.description},
        {kHasRelativePath, &shortcut.relativePath},
        {kHasWorkingDir, &shortcut.workingDirectory},
        {kHasArguments, &shortcut.arguments},
        {kHasIconLocation, &shortcut.iconLocation},
    };
    for (const auto& [flag, field] : strings) {
        if (!(flags & flag)) continue;
        if (at + 2 > bytes.size()) return finish();
        std::size_t count = U16(bytes, at);
        std::size_t length = unicode ? 2 * count : count;
        at += 2;
        if (length > bytes.size() - at) return finish();
        Bytes s = bytes.subspan(at, length);
        if (unicode) {
            field->reserve(count);
            for (std::size_t i = 0; i < length; i += 2) field->push_back(U16(s, i));
        } else {
            *field = AnsiToUtf16(s);
        }
        // The shell takes each string up to its first zero; Wine counts the zero in.
        field->resize(std::min(field->size(), field->find(u'\0')));
        at += length;
    }

    // ExtraData: blocks of BlockSize and BlockSignature; one smaller than 4 bytes ends them.
    while (at + 8 <= bytes.size()) {
        std::size_t size = U32(bytes, at);
        if (size < 8 || size > bytes.size() - at) break;
        Bytes block = bytes.subspan(at, size);
        if (U32(block, 4) == kEnvironmentBlockSignature && size >= kEnvironmentBlockSize) {
            // 260 bytes of ANSI target, then 520 bytes of the Unicode one.
            std::u16string wide = Utf16Z(block.first(8 + 260 + 520), 8 + 260);
            shortcut.environmentTarget = !wide.empty() ? wide : AnsiZ(block.first(8 + 260), 8);
        }
        at += size;
    }
    return finish();
}

}  // namespace tarvalis
