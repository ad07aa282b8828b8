#include "cli/restore.h"

#include <algorithm>
#include <map>

#include "cli/manifest.h"
#include "cli/messages.h"
#include "cli/sha256.h"
#include "text/text.h"

namespace tarvalis {

namespace {

constexpr std::size_t kChunk = 1 << 20;

std::size_t Depth(std::u16string_view path) {
    return static_cast<std::size_t>(std::count(path.begin(), path.end(), u'\\'));
}

// Only the bits a file keeps of its own; "normal" when none is set.
std::uint32_t Restorable(std::uint32_t attributes) {
    const std::uint32_t bits =
        attributes & (kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive);
    return bits ? bits : kAttrNormal;
}

}  // namespace

RestoreResult RestoreQuarantine(HostFiles& host, FileSystem& files, std::u16string_view folder,
                                std::u16string_view drive, const std::function<bool()>& stopped) {
    RestoreResult result;
    // Every copy is read through this one folder, held: nothing it holds leads elsewhere.
    auto held = host.OpenFolder(folder, u"", false);
    if (!held) return result;
    auto lines = ReadManifestLines(*held);
    if (!lines || lines->empty() || (*lines)[0] != kManifestHeader) return result;
    result.manifestRead = true;

    std::vector<QuarantineItem> folders, items;
    std::map<std::u16string, bool> deleted;  // the last outcome of each path
    for (std::size_t i = 1; i < lines->size(); ++i) {
        const std::u16string& line = (*lines)[i];
        if (line.empty() || line[0] == u'#') continue;
        if (auto outcome = ParseOutcomeLine(line)) {
            deleted[outcome->path] = outcome->deleted;
            continue;
        }
        auto item = ParseManifestLine(line);
        if (!item) {
            result.errors.push_back(
                Text(Msg::RestoreLineDamaged, {FormatDecimal(static_cast<int>(i) + 1)}));
            continue;
        }
        (item->kind == QuarantineItem::Folder ? folders : items).push_back(*item);
    }
    const std::u16string root(drive);
    auto onDrive = [&root](std::u16string_view relative) {
        return root + u"\\" + std::u16string(relative);
    };
    auto makeParents = [&](std::u16string_view relative) {
        for (std::size_t slash = relative.find(u'\\'); slash != std::u16string_view::npos;
             slash = relative.find(u'\\', slash + 1))
            files.CreateFolder(onDrive(relative.substr(0, slash)));
    };
    auto putBack = [&](const std::u16string& path, const QuarantineItem& item) {
        if (item.kind != QuarantineItem::Link)
            files.SetAttributes(path, Restorable(item.attributes));
        if (item.status) files.SetStatus(path, *item.status);
    };

    std::stable_sort(folders.begin(), folders.end(),
                     [](const auto& a, const auto& b) { return Depth(a.path) < Depth(b.path); });
    for (const auto& f : folders) {
        makeParents(f.path);
        if (files.CreateFolder(onDrive(f.path)))
            ++result.folders;
        else
            result.errors.push_back(Text(Msg::RestoreFolderNotMade, {f.path}));
    }

    std::vector<std::uint8_t> buffer(kChunk);
    for (const auto& item : items) {
        if (stopped()) {
            result.stopped = true;
            break;
        }
        const std::u16string path = onDrive(item.path);
        auto outcome = deleted.find(item.path);
        // An item whose deletion failed is still on the drive; one whose outcome never reached
        // the disk may be, and is then left as it stands.
        if (outcome != deleted.end() && !outcome->second) continue;
        const bool unsure = item.status && outcome == deleted.end();
        auto standsThere = [&] { return unsure && files.GetAttributes(path).has_value(); };
        if (item.kind == QuarantineItem::Link) {
            // A link whose target could not be read (a Windows reparse point) went as it was.
            if (!item.status || item.status->linkTarget.empty()) {
                result.errors.push_back(Text(Msg::RestoreLinkUnrestorable, {item.path}));
                continue;
            }
            makeParents(item.path);
            if (!files.CreateLink(path, item.status->linkTarget)) {
                if (!standsThere())
                    result.errors.push_back(Text(Msg::RestoreLinkNotMade, {item.path}));
                continue;
            }
            putBack(path, item);
            ++result.files;
            continue;
        }
        auto reader = held->Open(DataPath(item.path));
        if (!reader) {
            result.errors.push_back(Text(Msg::RestoreNoCopy, {item.path}));
            continue;
        }
        // The copy is checked against the manifest before anything is written to the drive.
        Sha256 check;
        std::uint64_t size = 0;
        bool readable = true;
        for (long long n; (n = reader->Read(buffer)) != 0;) {
            if (n < 0) {
                readable = false;
                break;
            }
            check.Update({buffer.data(), static_cast<std::size_t>(n)});
            size += static_cast<std::uint64_t>(n);
        }
        if (!readable || size != item.size || check.HexDigest() != item.sha256) {
            result.errors.push_back(Text(Msg::RestoreCopyMismatch, {item.path}));
            continue;
        }
        makeParents(item.path);
        auto writer = files.CreateFile(path);
        if (!writer) {
            if (!standsThere()) result.errors.push_back(Text(Msg::RestoreNameTaken, {item.path}));
            continue;
        }
        reader = held->Open(DataPath(item.path));
        Sha256 written;
        bool whole = reader != nullptr;
        for (long long n; whole && (n = reader->Read(buffer)) != 0;) {
            whole = n > 0 && writer->Write({buffer.data(), static_cast<std::size_t>(n)});
            if (whole) written.Update({buffer.data(), static_cast<std::size_t>(n)});
        }
        // Only what matches the manifest takes the name; the rest goes with the writer.
        if (!whole || written.HexDigest() != item.sha256 || !writer->Commit()) {
            result.errors.push_back(Text(Msg::RestoreNotWritten, {item.path}));
            continue;
        }
        putBack(path, item);
        ++result.files;
    }
    // Folders last, deepest first, so that a read-only folder does not refuse its content and
    // the times of each are those it had.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) putBack(onDrive(it->path), *it);
    return result;
}

}  // namespace tarvalis
