#pragma once

// Shortcuts assembled byte by byte after the Shell Link Binary File Format's documentation, for
// the reader's tests and the fuzz corpus.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvalis::lnk {

using Bytes = std::vector<std::uint8_t>;

inline void Put16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void Put32(Bytes& b, std::uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

inline void PutSet16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

inline void PutSet32(Bytes& b, std::size_t at, std::uint32_t v) {
    PutSet16(b, at, v & 0xFFFF);
    PutSet16(b, at + 2, v >> 16);
}

inline void PutAnsiZ(Bytes& b, const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
}

inline void PutUtf16Z(Bytes& b, const std::u16string& s) {
    for (char16_t c : s) Put16(b, c);
    Put16(b, 0);
}

// Shell items, each with its own size first.
inline Bytes Item(const Bytes& body) {
    Bytes item;
    Put16(item, static_cast<std::uint32_t>(body.size() + 2));
    item.insert(item.end(), body.begin(), body.end());
    return item;
}

// The root item of My Computer.
inline Bytes MyComputerItem() {
    return Item({0x1F, 0x50, 0xE0, 0x4F, 0xD0, 0x20, 0xEA, 0x3A, 0x69, 0x10, 0xA2, 0xD8, 0x08, 0x00,
                 0x2B, 0x30, 0x30, 0x9D});
}

inline Bytes DriveItem(const std::string& name) {
    Bytes body = {0x2F};
    PutAnsiZ(body, name);
    body.resize(1 + 22, 0);
    return Item(body);
}

// A file entry with its ANSI short name and, when version is nonzero, the long name in a
// 0xBEEF0004 block of that version (3 as XP wrote it, 9 as Windows 8 and later do).
inline Bytes FileItem(const std::string& shortName, const std::u16string& longName, bool folder,
                      std::uint16_t version = 9) {
    Bytes body = {static_cast<std::uint8_t>(folder ? 0x31 : 0x32), 0x00};
    Put32(body, 1234);        // size
    Put32(body, 0x5A215A21);  // modified
    Put16(body, folder ? 0x10 : 0x20);
    PutAnsiZ(body, shortName);
    if ((body.size() + 2) & 1) body.push_back(0);
    if (version) {
        Bytes ext;
        Put16(ext, 0);  // its size, set below
        Put16(ext, version);
        Put32(ext, 0xBEEF0004);
        Put32(ext, 0x5A215A21);  // created
        Put32(ext, 0x5A215A21);  // accessed
        Put16(ext, version >= 9 ? 0x2E : version == 8 ? 0x2A : version == 7 ? 0x26 : 0x14);
        if (version >= 7) {
            Put16(ext, 0);
            Put32(ext, 0x1234);  // file reference
            Put32(ext, 0x0001);
            Put32(ext, 0);
            Put32(ext, 0);
        }
        Put16(ext, 0);  // no localized name
        if (version >= 9) Put32(ext, 0);
        if (version >= 8) Put32(ext, 0);
        PutUtf16Z(ext, longName);
        Put16(ext, 0x0014);  // the offset of the block within the item
        PutSet16(ext, 0, static_cast<std::uint32_t>(ext.size()));
        body.insert(body.end(), ext.begin(), ext.end());
    }
    return Item(body);
}

struct LinkInfo {
    std::string base;
    std::string suffix;
    std::optional<std::u16string> unicodeBase;  // with a 0x24-byte header when given
    std::u16string unicodeSuffix;
};

inline Bytes LinkInfoBytes(const LinkInfo& info) {
    bool unicode = info.unicodeBase.has_value();
    std::uint32_t header = unicode ? 0x24 : 0x1C;
    Bytes b(header, 0);
    PutSet32(b, 4, header);
    PutSet32(b, 8, 1);  // VolumeIDAndLocalBasePath
    // A VolumeID: fixed drive, a serial number, an empty label.
    PutSet32(b, 12, static_cast<std::uint32_t>(b.size()));
    Put32(b, 0x11);
    Put32(b, 3);
    Put32(b, 0x1234ABCD);
    Put32(b, 0x10);
    b.push_back(0);
    PutSet32(b, 16, static_cast<std::uint32_t>(b.size()));
    PutAnsiZ(b, info.base);
    PutSet32(b, 24, static_cast<std::uint32_t>(b.size()));
    PutAnsiZ(b, info.suffix);
    if (unicode) {
        if (b.size() & 1) b.push_back(0);
        PutSet32(b, 0x1C, static_cast<std::uint32_t>(b.size()));
        PutUtf16Z(b, *info.unicodeBase);
        PutSet32(b, 0x20, static_cast<std::uint32_t>(b.size()));
        PutUtf16Z(b, info.unicodeSuffix);
    }
    PutSet32(b, 0, static_cast<std::uint32_t>(b.size()));
    return b;
}

struct Spec {
    std::vector<Bytes> items;  // the ID list's items; none: no ID list
    std::optional<LinkInfo> linkInfo;
    bool unicode = true;
    std::optional<std::u16string> name, relativePath, workingDirectory, arguments, iconLocation;
    std::optional<std::u16string> environmentTarget;
};

inline void PutString(Bytes& b, const std::u16string& s, bool unicode) {
    Put16(b, static_cast<std::uint32_t>(s.size()));
    for (char16_t c : s) {
        if (unicode)
            Put16(b, c);
        else
            b.push_back(static_cast<std::uint8_t>(c));  // the tests' ANSI text is ASCII
    }
}

inline Bytes Build(const Spec& spec) {
    std::uint32_t flags = 0;
    if (!spec.items.empty()) flags |= 0x01;
    if (spec.linkInfo) flags |= 0x02;
    if (spec.name) flags |= 0x04;
    if (spec.relativePath) flags |= 0x08;
    if (spec.workingDirectory) flags |= 0x10;
    if (spec.arguments) flags |= 0x20;
    if (spec.iconLocation) flags |= 0x40;
    if (spec.unicode) flags |= 0x80;
    if (spec.environmentTarget) flags |= 0x200;

    Bytes b;
    Put32(b, 0x4C);
    for (std::uint8_t c : {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00,
                           0x00, 0x00, 0x00, 0x46})
        b.push_back(c);
    Put32(b, flags);
    Put32(b, 0x20);           // attributes
    b.resize(b.size() + 24);  // times
    Put32(b, 1234);           // file size
    Put32(b, 0);              // icon index
    Put32(b, 1);              // show normal
    b.resize(0x4C, 0);
    if (!spec.items.empty()) {
        Bytes list;
        for (const Bytes& item : spec.items) list.insert(list.end(), item.begin(), item.end());
        Put16(list, 0);
        Put16(b, static_cast<std::uint32_t>(list.size()));
        b.insert(b.end(), list.begin(), list.end());
    }
    if (spec.linkInfo) {
        Bytes info = LinkInfoBytes(*spec.linkInfo);
        b.insert(b.end(), info.begin(), info.end());
    }
    for (const auto* s : {&spec.name, &spec.relativePath, &spec.workingDirectory, &spec.arguments,
                          &spec.iconLocation}) {
        if (*s) PutString(b, **s, spec.unicode);
    }
    if (spec.environmentTarget) {
        std::size_t at = b.size();
        Put32(b, 0x314);
        Put32(b, 0xA0000001);
        b.resize(at + 0x314, 0);
        for (std::size_t i = 0; i < spec.environmentTarget->size() && i < 259; ++i) {
            char16_t c = (*spec.environmentTarget)[i];
            b[at + 8 + i] = static_cast<std::uint8_t>(c < 0x80 ? c : '?');
            PutSet16(b, at + 8 + 260 + 2 * i, c);
        }
    }
    Put32(b, 0);  // the terminal block
    return b;
}

}  // namespace tarvalis::lnk
