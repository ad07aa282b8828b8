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

// Reads a file of the quarantine line by line; nothing when it cannot be opened.
std::optional<std::vector<std::u16string>> ReadLines(HostFolder& folder, std::u16string_view name) {
    auto reader = folder.Open(name);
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

std::u16string FormatOctal(std::uint32_t value) {
    std::u16string text;
    do {
        text.insert(text.begin(), static_cast<char16_t>(u'0' + (value & 7)));
        value >>= 3;
    } while (value != 0);
    return text;
}

std::optional<std::uint32_t> ParseOctal(std::u16string_view text) {
    if (text.empty() || text.size() > 6) return std::nullopt;
    std::uint32_t value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'7') return std::nullopt;
        value = value * 8 + static_cast<std::uint32_t>(c - u'0');
    }
    return value;
}

// A name that climbs out of the drive or names its root is no quarantined item.
bool IsDrivePath(std::u16string_view path) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find(u'\\', start);
        const std::u16string_view part = path.substr(
            start, slash == std::u16string_view::npos ? std::u16string_view::npos : slash - start);
        if (part.empty() || part == u"." || part == u"..") return false;
        if (slash == std::u16string_view::npos) return true;
        start = slash + 1;
    }
}

std::u16string DataPath(std::u16string_view relative) {
    return std::u16string(kDataFolder) + u"\\" + std::u16string(relative);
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
    std::u16string line = std::u16string(kind) + u'\t' + Escape(item.path) + u'\t' +
                          FormatDecimal(static_cast<std::int64_t>(item.size)) + u'\t' +
                          item.sha256 + u'\t' + FormatDecimal(item.attributes) + u'\t' + item.time;
    // Permissions, modification and creation times, a link's target: empty where unknown.
    line += u'\t';
    if (item.status && item.status->mode != 0) line += FormatOctal(item.status->mode);
    line += u'\t';
    if (item.status && item.status->modified != 0) line += FormatDecimal(item.status->modified);
    line += u'\t';
    if (item.status && item.status->created != 0) line += FormatDecimal(item.status->created);
    line += u'\t';
    if (item.status) line += Escape(item.status->linkTarget);
    return line;
}

std::optional<QuarantineItem> ParseManifestLine(std::u16string_view line) {
    const auto fields = SplitTabs(line);
    if (fields.size() != 6 && fields.size() != 10) return std::nullopt;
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
    if (!path || !IsDrivePath(*path) || !size || !attributes || *attributes > 0xFFFFFFFFu)
        return std::nullopt;
    item.path = *path;
    item.size = *size;
    item.sha256 = fields[3];
    item.attributes = static_cast<std::uint32_t>(*attributes);
    item.time = fields[5];
    if (fields.size() == 10) {
        EntryStatus status;
        auto mode = ParseOctal(fields[6]);
        auto modified = ParseNumber(fields[7]);
        auto created = ParseNumber(fields[8]);
        auto target = Unescape(fields[9]);
        if ((!fields[6].empty() && (!mode || *mode > 07777)) || (!fields[7].empty() && !modified) ||
            (!fields[8].empty() && !created) || !target)
            return std::nullopt;
        status.mode = mode.value_or(0);
        status.modified = static_cast<std::int64_t>(modified.value_or(0));
        status.created = static_cast<std::int64_t>(created.value_or(0));
        status.linkTarget = *target;
        status.isLink = item.kind == QuarantineItem::Link;
        item.status = status;
    }
    return item;
}

std::u16string OutcomeLine(const QuarantineOutcome& outcome) {
    return std::u16string(outcome.deleted ? u"deleted" : u"kept") + u'\t' + Escape(outcome.path);
}

std::optional<QuarantineOutcome> ParseOutcomeLine(std::u16string_view line) {
    const auto fields = SplitTabs(line);
    if (fields.size() != 2 || (fields[0] != u"deleted" && fields[0] != u"kept"))
        return std::nullopt;
    auto path = Unescape(fields[1]);
    if (!path || !IsDrivePath(*path)) return std::nullopt;
    return QuarantineOutcome{*path, fields[0] == u"deleted"};
}

QuarantineFileSystem::QuarantineFileSystem(FileSystem& inner, HostFiles& host, std::u16string drive,
                                           std::u16string folder, std::u16string time,
                                           std::function<bool()> stopped)
    : inner_(inner),
      host_(host),
      drive_(std::move(drive)),
      folderPath_(std::move(folder)),
      time_(std::move(time)),
      stopped_(std::move(stopped)) {}

QuarantineFileSystem::~QuarantineFileSystem() {
    End();
}

bool QuarantineFileSystem::Begin(std::u16string_view label, std::u16string_view serial) {
    folder_ = host_.OpenFolder(folderPath_, drive_, true);
    if (!folder_) return false;
    return Append(kHeader) &&
           Append(u"# drive\t" + drive_ + u"\tserial\t" + std::u16string(serial) + u"\tlabel\t" +
                  Escape(label)) &&
           folder_->Sync();
}

bool QuarantineFileSystem::End() {
    return folder_ && folder_->Sync();
}

bool QuarantineFileSystem::Append(std::u16string_view line) {
    return folder_ && folder_->AppendLine(kManifestName, line);
}

QuarantineFileSystem::Original QuarantineFileSystem::Remember(const std::u16string& real) {
    {
        std::lock_guard guard(mutex_);
        auto it = originals_.find(real);
        if (it != originals_.end()) return it->second;
    }
    const std::u16string full = drive_ + u"\\" + real;
    Original original{inner_.GetAttributes(full).value_or(0), inner_.GetStatus(full)};
    std::lock_guard guard(mutex_);
    return originals_.emplace(real, std::move(original)).first->second;
}

// A folder's times move with each entry deleted in it: they are taken before the first.
void QuarantineFileSystem::RememberFolderOf(const std::u16string& real) {
    const std::size_t cut = real.rfind(u'\\');
    if (cut != std::u16string::npos) Remember(real.substr(0, cut));
}

bool QuarantineFileSystem::SetAttributes(std::u16string_view path, std::uint32_t attributes) {
    auto real = inner_.RealPath(path);
    if (!real || real->empty()) return inner_.SetAttributes(path, attributes);
    Remember(*real);
    return inner_.SetAttributes(drive_ + u"\\" + *real, attributes);
}

void QuarantineFileSystem::Keep(const std::u16string& real, std::u16string reason) {
    std::lock_guard guard(mutex_);
    reasons_.emplace(real, std::move(reason));
}

// Lists and reads through the inner listing; its writes go by path through the quarantine,
// which copies and records before it deletes.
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
    if (!wantSize) {
        auto real = inner_.RealPath(folderPath);
        if (real && !real->empty()) {
            std::lock_guard guard(mutex_);
            emptying_.insert(*real);
        }
    }
    return Wrap(folderPath, inner_.OpenListing(folderPath, wantSize));
}

std::unique_ptr<DirListing> QuarantineFileSystem::OpenSizedListing(
    std::u16string_view folderPath, bool (*sizeWanted)(std::u16string_view)) {
    return Wrap(folderPath, inner_.OpenSizedListing(folderPath, sizeWanted));
}

constexpr std::size_t kBatch = 256;

// The next files of a folder being emptied, copied with one sync for them all; each is
// deleted only if it still has the time it had when copied.
void QuarantineFileSystem::CopyAhead(const std::u16string& folder) {
    auto listing = inner_.OpenListing(drive_ + u"\\" + folder + u"\\", false);
    if (!listing) return;
    std::size_t copied = 0;
    DirEntry entry;
    while (copied < kBatch && !stopped_() && listing->Next(entry)) {
        if (entry.isFolder || entry.isLink || entry.name == u"." || entry.name == u"..") continue;
        const std::u16string real = folder + u"\\" + entry.name;
        {
            std::lock_guard guard(mutex_);
            if (copied_.count(real)) continue;
        }
        const Original original = Remember(real);
        if (!original.status || (original.attributes & (kAttrDirectory | kAttrReparsePoint)))
            continue;
        std::u16string reason;
        if (!Copy(real, reason, false)) continue;
        std::lock_guard guard(mutex_);
        copied_.insert(real);
        copyTimes_[real] = original.status->modified;
        ++copied;
    }
}

bool QuarantineFileSystem::Copy(const std::u16string& real, std::u16string& reason, bool sync) {
    const std::u16string full = drive_ + u"\\" + real;
    const Original original = Remember(real);
    QuarantineItem item;
    item.path = real;
    item.attributes = original.attributes;
    item.time = time_;
    item.status = original.status.value_or(EntryStatus{});
    if (original.attributes & kAttrReparsePoint) {
        // A link goes as the link, its target written down; what it points to stays.
        item.kind = QuarantineItem::Link;
        if (!Append(ManifestLine(item)) || !folder_->Sync()) {
            reason = u"не удалось дописать опись карантина";
            return false;
        }
        return true;
    }

    const std::size_t cut = real.rfind(u'\\');
    if (!folder_->MakeFolders(cut == std::u16string::npos ? std::u16string(kDataFolder)
                                                          : DataPath(real.substr(0, cut)))) {
        reason = u"не удалось создать папку в карантине";
        return false;
    }
    auto writer = folder_->CreateNew(DataPath(real));
    if (!writer) {
        reason = u"в карантине уже есть файл с этим именем, или его не удалось создать";
        return false;
    }
    Sha256 hash;
    std::vector<std::uint8_t> buffer(kChunk);
    std::uint64_t offset = 0;
    for (;;) {
        const long long n = inner_.ReadAt(full, offset, buffer);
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
        folder_->RemoveFile(DataPath(real));
        return false;
    }
    item.size = offset;
    item.sha256 = hash.HexDigest();
    // The copy and its line reach the disk before the original may go.
    if (!Append(ManifestLine(item)) || (sync && !folder_->Sync())) {
        reason = u"не удалось дописать опись карантина";
        return false;
    }
    return true;
}

bool QuarantineFileSystem::DeleteFile(std::u16string_view path) {
    auto real = inner_.RealPath(path);
    if (!real || real->empty() || stopped_()) return false;
    const std::u16string full = drive_ + u"\\" + *real;
    auto attributes = inner_.GetAttributes(full);
    if (!attributes) return false;
    // What the deletion would refuse anyway needs no copy: a folder, a link to one, a
    // read-only file, an entry this user may not delete.
    const bool link = *attributes & kAttrReparsePoint;
    if ((*attributes & kAttrDirectory) || (!link && (*attributes & kAttrReadOnly)) ||
        !inner_.WouldAllow(full, FileChange::Delete)) {
        Remember(*real);
        return false;
    }
    RememberFolderOf(*real);
    const std::size_t cut = real->rfind(u'\\');
    const std::u16string folder = cut == std::u16string::npos ? u"" : real->substr(0, cut);
    bool copied = false, ahead = false;
    {
        std::lock_guard guard(mutex_);
        copied = copied_.count(*real) != 0;
        ahead = !copied && !link && emptying_.count(folder) != 0;
    }
    if (ahead) {
        CopyAhead(folder);
        if (!folder_->Sync()) return false;
        std::lock_guard guard(mutex_);
        copied = copied_.count(*real) != 0;
    }
    if (copied) {
        // A file copied ahead that changed since is not the one copied: it stays.
        std::optional<std::int64_t> then;
        {
            std::lock_guard guard(mutex_);
            auto it = copyTimes_.find(*real);
            if (it != copyTimes_.end()) then = it->second;
        }
        auto now = inner_.GetStatus(full);
        if (then && (!now || now->modified != *then)) {
            Keep(*real, u"не удалён: файл изменился после копирования");
            return false;
        }
    }
    if (!copied) {
        // Nothing that could not be put back is deleted.
        std::u16string reason;
        if (!Copy(*real, reason)) {
            Keep(*real, std::u16string(u"не удалён: ") + reason);
            return false;
        }
        std::lock_guard guard(mutex_);
        copied_.insert(*real);
    }
    const bool deleted = inner_.DeleteFile(full);
    Append(OutcomeLine({*real, deleted}));
    return deleted;
}

bool QuarantineFileSystem::RemoveFolder(std::u16string_view path) {
    auto real = inner_.RealPath(path);
    if (!real || real->empty() || stopped_()) return false;
    const std::u16string full = drive_ + u"\\" + *real;
    const Original original = Remember(*real);
    RememberFolderOf(*real);
    QuarantineItem item;
    item.path = *real;
    item.attributes = original.attributes;
    item.time = time_;
    item.status = original.status.value_or(EntryStatus{});
    if (original.attributes & kAttrReparsePoint) {
        // A link to a folder: its line, with the target, is on the disk before it goes.
        std::u16string reason;
        bool copied = false;
        {
            std::lock_guard guard(mutex_);
            copied = copied_.count(*real) != 0;
        }
        if (!copied) {
            if (!Copy(*real, reason)) {
                Keep(*real, std::u16string(u"не удалён: ") + reason);
                return false;
            }
            std::lock_guard guard(mutex_);
            copied_.insert(*real);
        }
        const bool removed = inner_.RemoveFolder(full);
        Append(OutcomeLine({*real, removed}));
        return removed;
    }
    if (!inner_.RemoveFolder(full)) return false;
    item.kind = QuarantineItem::Folder;
    Append(ManifestLine(item));
    return true;
}

std::u16string QuarantineFileSystem::ReasonFor(std::u16string_view path) {
    std::u16string key = inner_.RealPath(path).value_or(u"");
    if (key.empty()) {
        std::u16string_view rest = path.substr(std::min(path.size(), drive_.size()));
        while (!rest.empty() && rest.front() == u'\\') rest.remove_prefix(1);
        key = rest;
    }
    std::lock_guard guard(mutex_);
    for (auto it = reasons_.lower_bound(key); it != reasons_.end(); ++it) {
        if (it->first.compare(0, key.size(), key) != 0) break;
        if (it->first.size() == key.size() || it->first[key.size()] == u'\\') return it->second;
    }
    return {};
}

std::u16string ManifestSerial(HostFiles& host, std::u16string_view folder) {
    auto held = host.OpenFolder(folder, u"", false);
    if (!held) return {};
    auto lines = ReadLines(*held, kManifestName);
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
    // Every copy is read through this one folder, held: nothing it holds leads elsewhere.
    auto held = host.OpenFolder(folder, u"", false);
    if (!held) return result;
    auto lines = ReadLines(*held, kManifestName);
    if (!lines || lines->empty() || (*lines)[0] != kHeader) return result;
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
            result.errors.push_back(u"папку " + f.path + u" не удалось создать");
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
                result.errors.push_back(u"ссылка " + item.path + u" не восстанавливается");
                continue;
            }
            makeParents(item.path);
            if (!files.CreateLink(path, item.status->linkTarget)) {
                if (!standsThere())
                    result.errors.push_back(u"ссылку " + item.path +
                                            u" не удалось создать; не перезаписана");
                continue;
            }
            putBack(path, item);
            ++result.files;
            continue;
        }
        auto reader = held->Open(DataPath(item.path));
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
        auto writer = files.CreateFile(path);
        if (!writer) {
            if (!standsThere())
                result.errors.push_back(u"на носителе уже есть " + item.path +
                                        u", или его не удалось создать; не перезаписан");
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
            result.errors.push_back(u"файл " + item.path + u" не удалось записать на носитель");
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
