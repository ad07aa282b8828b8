#include "cli/quarantine.h"

#include <algorithm>
#include <array>

#include "cli/sha256.h"
#include "text/text.h"

namespace tarvalis {

namespace {

constexpr std::u16string_view kHeader = u"# tarvalis-cli quarantine 1";
constexpr std::size_t kChunk = 1 << 20;

bool IsSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

// Tabs and line breaks would split the line; a lone surrogate (a byte that is not UTF-8 in a
// Linux name) has no UTF-8 form. Each becomes %XX or %uXXXX, and % itself %25.
std::u16string Escape(std::u16string_view text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        const bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() &&
                          text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
        if (pair) {
            out += c;
            out += text[++i];
        } else if (IsSurrogate(c)) {
            out += u"%u";
            out += FormatHex(c, 4, HexCase::Upper);
        } else if (c == u'%' || c < 0x20) {
            out += u'%';
            out += FormatHex(c, 2, HexCase::Upper);
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<std::u16string> Unescape(std::u16string_view text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'%') {
            out += text[i];
            continue;
        }
        const bool wide = i + 1 < text.size() && text[i + 1] == u'u';
        const std::size_t digits = wide ? 4 : 2;
        const std::size_t start = i + (wide ? 2 : 1);
        if (start + digits > text.size()) return std::nullopt;
        unsigned value = 0;
        for (std::size_t k = 0; k < digits; ++k) {
            const int v = HexDigitValue(text[start + k]);
            if (v < 0) return std::nullopt;
            value = value * 16 + static_cast<unsigned>(v);
        }
        out += static_cast<char16_t>(value);
        i = start + digits - 1;
    }
    return out;
}

std::vector<std::u16string_view> SplitTabs(std::u16string_view line) {
    std::vector<std::u16string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find(u'\t', start);
        fields.push_back(line.substr(start, tab == std::u16string_view::npos ? tab : tab - start));
        if (tab == std::u16string_view::npos) return fields;
        start = tab + 1;
    }
}

std::optional<std::uint64_t> ParseNumber(std::u16string_view text) {
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::uint64_t value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - u'0');
    }
    return value;
}

std::u16string Key(std::u16string_view path) {
    return ToLower(path);
}

// Reads the manifest line by line; nothing when it cannot be opened.
std::optional<std::vector<std::u16string>> ReadLines(HostFiles& host, std::u16string_view path) {
    auto reader = host.Open(path);
    if (!reader) return std::nullopt;
    std::string bytes;
    std::array<std::uint8_t, 65536> buffer{};
    for (;;) {
        const long long n = reader->Read(buffer);
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        bytes.append(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(n));
    }
    std::vector<std::u16string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        lines.push_back(Utf8ToUtf16(std::string_view(bytes).substr(start, end - start)));
        start = end + 1;
    }
    return lines;
}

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

std::u16string ManifestLine(const QuarantineItem& item) {
    std::u16string_view kind = item.kind == QuarantineItem::File     ? u"file"
                               : item.kind == QuarantineItem::Folder ? u"folder"
                                                                     : u"link";
    return std::u16string(kind) + u'\t' + Escape(item.path) + u'\t' +
           FormatDecimal(static_cast<std::int64_t>(item.size)) + u'\t' + item.sha256 + u'\t' +
           FormatDecimal(item.attributes) + u'\t' + item.time;
}

std::optional<QuarantineItem> ParseManifestLine(std::u16string_view line) {
    const auto fields = SplitTabs(line);
    if (fields.size() != 6) return std::nullopt;
    QuarantineItem item;
    if (fields[0] == u"file")
        item.kind = QuarantineItem::File;
    else if (fields[0] == u"folder")
        item.kind = QuarantineItem::Folder;
    else if (fields[0] == u"link")
        item.kind = QuarantineItem::Link;
    else
        return std::nullopt;
    auto path = Unescape(fields[1]);
    auto size = ParseNumber(fields[2]);
    auto attributes = ParseNumber(fields[4]);
    if (!path || path->empty() || !size || !attributes || *attributes > 0xFFFFFFFFu)
        return std::nullopt;
    // A path that climbs out of the drive or names its root is no quarantined item.
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path->find(u'\\', start);
        const std::u16string_view part = std::u16string_view(*path).substr(
            start, slash == std::u16string::npos ? std::u16string::npos : slash - start);
        if (part.empty() || part == u"." || part == u"..") return std::nullopt;
        if (slash == std::u16string::npos) break;
        start = slash + 1;
    }
    item.path = *path;
    item.size = *size;
    item.sha256 = fields[3];
    item.attributes = static_cast<std::uint32_t>(*attributes);
    item.time = fields[5];
    return item;
}

QuarantineFileSystem::QuarantineFileSystem(FileSystem& inner, HostFiles& host, std::u16string drive,
                                           std::u16string folder, std::u16string time)
    : inner_(inner),
      host_(host),
      drive_(std::move(drive)),
      folder_(std::move(folder)),
      time_(std::move(time)),
      manifest_(host_.Join(folder_, kManifestName)) {}

bool QuarantineFileSystem::Begin(std::u16string_view label, std::u16string_view serial) {
    if (!host_.MakeFolders(folder_)) return false;
    return host_.AppendLine(manifest_, kHeader) &&
           host_.AppendLine(manifest_, u"# drive\t" + drive_ + u"\tserial\t" +
                                           std::u16string(serial) + u"\tlabel\t" + Escape(label));
}

// Lists and reads through the inner listing; its writes go by path through the quarantine.
class QuarantineFileSystem::Listing : public DirListing {
  public:
    Listing(QuarantineFileSystem& owner, std::u16string_view folderPath,
            std::unique_ptr<DirListing> inner)
        : DirListing(owner, folderPath), owner_(owner), inner_(std::move(inner)) {}
    bool Next(DirEntry& entry) override { return inner_->Next(entry); }
    std::unique_ptr<DirListing> OpenSizedListing(std::u16string_view name,
                                                 bool (*sizeWanted)(std::u16string_view)) override {
        auto path = PathOf(name);
        if (path.empty()) return nullptr;
        path += u'\\';
        return owner_.Wrap(path, inner_->OpenSizedListing(name, sizeWanted));
    }
    std::optional<std::uint32_t> GetAttributes(std::u16string_view name) override {
        return inner_->GetAttributes(name);
    }
    long long ReadAt(std::u16string_view name, std::uint64_t offset,
                     std::span<std::uint8_t> buffer) override {
        return inner_->ReadAt(name, offset, buffer);
    }

  private:
    QuarantineFileSystem& owner_;
    std::unique_ptr<DirListing> inner_;
};

std::unique_ptr<DirListing> QuarantineFileSystem::Wrap(std::u16string_view folderPath,
                                                       std::unique_ptr<DirListing> listing) {
    if (!listing) return nullptr;
    return std::make_unique<Listing>(*this, folderPath, std::move(listing));
}

std::unique_ptr<DirListing> QuarantineFileSystem::OpenListing(std::u16string_view folderPath,
                                                              bool wantSize) {
    return Wrap(folderPath, inner_.OpenListing(folderPath, wantSize));
}

std::unique_ptr<DirListing> QuarantineFileSystem::OpenSizedListing(
    std::u16string_view folderPath, bool (*sizeWanted)(std::u16string_view)) {
    return Wrap(folderPath, inner_.OpenSizedListing(folderPath, sizeWanted));
}

std::uint32_t QuarantineFileSystem::OriginalAttributes(std::u16string_view path) {
    {
        std::lock_guard guard(mutex_);
        auto it = originals_.find(Key(path));
        if (it != originals_.end()) return it->second;
    }
    auto attributes = inner_.GetAttributes(path);
    std::lock_guard guard(mutex_);
    return originals_.emplace(Key(path), attributes.value_or(0)).first->second;
}

bool QuarantineFileSystem::SetAttributes(std::u16string_view path, std::uint32_t attributes) {
    OriginalAttributes(path);
    return inner_.SetAttributes(path, attributes);
}

// The path with each name as the drive spells it: the cleaner may have formed it in another
// letter case ("recycler" for "RECYCLER"), and the way back must give the real names.
std::u16string QuarantineFileSystem::RealPath(std::u16string_view path) {
    std::u16string real = drive_;
    std::u16string_view rest = path.substr(std::min(path.size(), drive_.size()));
    while (!rest.empty()) {
        while (!rest.empty() && rest.front() == u'\\') rest.remove_prefix(1);
        const std::size_t slash = rest.find(u'\\');
        const std::u16string_view name = rest.substr(0, slash);
        std::u16string found(name);
        if (auto listing = inner_.OpenListing(real + u"\\", false)) {
            DirEntry entry;
            bool exact = false;
            while (!exact && listing->Next(entry)) {
                if (entry.name == name) {
                    found = entry.name;
                    exact = true;
                } else if (EqualsIgnoreCase(entry.name, name)) {
                    found = entry.name;
                }
            }
        }
        real += u'\\';
        real += found;
        rest = slash == std::u16string_view::npos ? std::u16string_view{} : rest.substr(slash);
    }
    return real;
}

void QuarantineFileSystem::Keep(std::u16string_view path, std::u16string reason) {
    std::lock_guard guard(mutex_);
    reasons_.emplace(Key(path), std::move(reason));
}

bool QuarantineFileSystem::Copy(std::u16string_view path, std::u16string& reason) {
    const std::u16string real = RealPath(path);
    const std::u16string relative = real.substr(drive_.size() + 1);
    const std::uint32_t attributes = OriginalAttributes(path);

    QuarantineItem item;
    item.path = relative;
    item.attributes = attributes;
    item.time = time_;
    if (attributes & kAttrReparsePoint) {
        // A link goes as the link; what it points to stays where it is.
        item.kind = QuarantineItem::Link;
        if (!host_.AppendLine(manifest_, ManifestLine(item))) {
            reason = u"не удалось дописать опись карантина";
            return false;
        }
        return true;
    }

    const std::u16string target = host_.Join(host_.Join(folder_, kDataFolder), relative);
    const std::size_t cut = relative.rfind(u'\\');
    const std::u16string parent =
        host_.Join(folder_, cut == std::u16string::npos
                                ? std::u16string(kDataFolder)
                                : std::u16string(kDataFolder) + u"\\" + relative.substr(0, cut));
    if (!host_.MakeFolders(parent)) {
        reason = u"не удалось создать папку в карантине";
        return false;
    }
    auto writer = host_.CreateNew(target);
    if (!writer) {
        reason = u"в карантине уже есть файл с этим именем, или его не удалось создать";
        return false;
    }
    Sha256 hash;
    std::vector<std::uint8_t> buffer(kChunk);
    std::uint64_t offset = 0;
    for (;;) {
        const long long n = inner_.ReadAt(path, offset, buffer);
        if (n < 0) reason = u"файл на носителе не удалось прочитать";
        if (n <= 0) break;
        const std::span<const std::uint8_t> piece(buffer.data(), static_cast<std::size_t>(n));
        if (!writer->Write(piece)) {
            reason = u"копию в карантине не удалось записать";
            break;
        }
        hash.Update(piece);
        offset += static_cast<std::uint64_t>(n);
    }
    if (!writer->Finish() && reason.empty()) reason = u"копию в карантине не удалось записать";
    if (!reason.empty()) {
        // Half a copy is no copy; it would only stand in the way of a later one.
        writer.reset();
        host_.RemoveFile(target);
        return false;
    }
    item.size = offset;
    item.sha256 = hash.HexDigest();
    if (!host_.AppendLine(manifest_, ManifestLine(item))) {
        reason = u"не удалось дописать опись карантина";
        return false;
    }
    return true;
}

bool QuarantineFileSystem::DeleteFile(std::u16string_view path) {
    if (!inner_.GetAttributes(path)) return false;
    bool copied = false;
    {
        std::lock_guard guard(mutex_);
        copied = copied_.count(Key(path)) != 0;
    }
    if (!copied) {
        // Nothing that could not be put back is deleted.
        std::u16string reason;
        if (!Copy(path, reason)) {
            Keep(path, std::u16string(u"не удалён: ") + reason);
            return false;
        }
        std::lock_guard guard(mutex_);
        copied_.insert(Key(path));
    }
    return inner_.DeleteFile(path);
}

bool QuarantineFileSystem::RemoveFolder(std::u16string_view path) {
    const std::uint32_t attributes = OriginalAttributes(path);
    const std::u16string real = RealPath(path);
    if (!inner_.RemoveFolder(path)) return false;
    QuarantineItem item;
    item.kind = attributes & kAttrReparsePoint ? QuarantineItem::Link : QuarantineItem::Folder;
    item.path = real.substr(drive_.size() + 1);
    item.attributes = attributes;
    item.time = time_;
    host_.AppendLine(manifest_, ManifestLine(item));
    return true;
}

std::u16string QuarantineFileSystem::ReasonFor(std::u16string_view path) {
    const std::u16string key = Key(path);
    std::lock_guard guard(mutex_);
    for (auto it = reasons_.lower_bound(key); it != reasons_.end(); ++it) {
        if (it->first.compare(0, key.size(), key) != 0) break;
        if (it->first.size() == key.size() || it->first[key.size()] == u'\\') return it->second;
    }
    return {};
}

std::u16string ManifestSerial(HostFiles& host, std::u16string_view folder) {
    auto lines = ReadLines(host, host.Join(folder, kManifestName));
    if (!lines) return {};
    for (const auto& line : *lines) {
        const auto fields = SplitTabs(line);
        if (fields.size() >= 4 && fields[0] == u"# drive" && fields[2] == u"serial")
            return std::u16string(fields[3]);
    }
    return {};
}

RestoreResult RestoreQuarantine(HostFiles& host, FileSystem& files, std::u16string_view folder,
                                std::u16string_view drive, const std::function<bool()>& stopped) {
    RestoreResult result;
    auto lines = ReadLines(host, host.Join(folder, kManifestName));
    if (!lines || lines->empty() || (*lines)[0] != kHeader) return result;
    result.manifestRead = true;

    std::vector<QuarantineItem> folders, items;
    for (std::size_t i = 1; i < lines->size(); ++i) {
        const std::u16string& line = (*lines)[i];
        if (line.empty() || line[0] == u'#') continue;
        auto item = ParseManifestLine(line);
        if (!item) {
            result.errors.push_back(u"строка описи " + FormatDecimal(static_cast<int>(i) + 1) +
                                    u" повреждена, пропущена");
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
            host.CreateDriveFolder(onDrive(relative.substr(0, slash)));
    };

    std::stable_sort(folders.begin(), folders.end(),
                     [](const auto& a, const auto& b) { return Depth(a.path) < Depth(b.path); });
    for (const auto& f : folders) {
        makeParents(f.path);
        if (host.CreateDriveFolder(onDrive(f.path)))
            ++result.folders;
        else
            result.errors.push_back(u"папку " + f.path + u" не удалось создать");
    }

    std::vector<std::uint8_t> buffer(kChunk);
    for (const auto& item : items) {
        if (stopped()) {
            result.stopped = true;
            break;
        }
        if (item.kind == QuarantineItem::Link) {
            result.errors.push_back(u"ссылка " + item.path + u" не восстанавливается");
            continue;
        }
        const std::u16string source = host.Join(host.Join(folder, kDataFolder), item.path);
        auto reader = host.Open(source);
        if (!reader) {
            result.errors.push_back(u"в карантине нет копии " + item.path);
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
            result.errors.push_back(u"копия " + item.path + u" в карантине не совпадает с описью");
            continue;
        }
        makeParents(item.path);
        auto writer = host.CreateDriveFile(onDrive(item.path));
        if (!writer) {
            result.errors.push_back(u"на носителе уже есть " + item.path +
                                    u", или его не удалось создать; не перезаписан");
            continue;
        }
        reader = host.Open(source);
        bool written = reader != nullptr;
        for (long long n; written && (n = reader->Read(buffer)) != 0;)
            written = n > 0 && writer->Write({buffer.data(), static_cast<std::size_t>(n)});
        if (!writer->Finish() || !written) {
            result.errors.push_back(u"файл " + item.path + u" не удалось записать на носитель");
            continue;
        }
        files.SetAttributes(onDrive(item.path), Restorable(item.attributes));
        ++result.files;
    }
    // Folders last, deepest first, so that a read-only folder does not refuse its content.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
        files.SetAttributes(onDrive(it->path), Restorable(it->attributes));
    return result;
}

}  // namespace tarvalis
