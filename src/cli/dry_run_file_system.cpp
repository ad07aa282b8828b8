#include "cli/dry_run_file_system.h"

#include <algorithm>
#include <functional>

#include "text/text.h"

namespace tarvalis {

namespace {

std::u16string Key(std::u16string_view path) {
    std::u16string key = ToLower(path);
    while (key.size() > 3 && key.back() == u'\\') key.pop_back();
    return key;
}

std::u16string ParentKey(std::u16string_view path) {
    std::u16string key = Key(path);
    const std::size_t slash = key.rfind(u'\\');
    if (slash == std::u16string::npos) return key;
    key.resize(slash <= 2 ? 3 : slash);  // the root keeps its backslash: "e:\"
    return key;
}

std::u16string Child(std::u16string_view folder, std::u16string_view name) {
    std::u16string path(folder);
    if (path.empty() || path.back() != u'\\') path += u'\\';
    path += name;
    return path;
}

// Whether path is the folder key or lies below it.
bool IsAtOrUnder(std::u16string_view key, std::u16string_view folder) {
    if (key.size() < folder.size() || key.substr(0, folder.size()) != folder) return false;
    return key.size() == folder.size() || key[folder.size()] == u'\\' || folder.back() == u'\\';
}

// A listing that leaves out the entries a test says to leave out, and then gives the extra
// entries (those moved into the folder).
class FilteredListing : public DirListing {
  public:
    FilteredListing(std::unique_ptr<DirListing> inner, std::function<bool(const DirEntry&)> keep,
                    std::vector<DirEntry> extra = {})
        : inner_(std::move(inner)), keep_(std::move(keep)), extra_(std::move(extra)) {}
    bool Next(DirEntry& entry) override {
        while (inner_->Next(entry))
            if (keep_(entry)) return true;
        while (next_ < extra_.size()) {
            entry = extra_[next_++];
            if (keep_(entry)) return true;
        }
        return false;
    }

  private:
    std::unique_ptr<DirListing> inner_;
    std::function<bool(const DirEntry&)> keep_;
    std::vector<DirEntry> extra_;
    std::size_t next_ = 0;
};

}  // namespace

bool DryRunFileSystem::IsGone(std::u16string_view path) {
    std::u16string key = Key(path);
    std::lock_guard guard(mutex_);
    // The path itself or any folder above it.
    for (;;) {
        if (gone_.count(key)) return true;
        const std::size_t slash = key.rfind(u'\\');
        if (slash == std::u16string::npos || slash <= 2) return false;
        key.resize(slash);
    }
}

std::u16string DryRunFileSystem::RealPathOf(std::u16string_view path) {
    std::lock_guard guard(mutex_);
    // Most runs move nothing; the few moves of one that does are looked through.
    if (moved_.empty()) return std::u16string(path);
    const std::u16string key = Key(path);
    const std::pair<const std::u16string, std::u16string>* best = nullptr;
    for (const auto& move : moved_)
        if (IsAtOrUnder(key, move.first) && (!best || move.first.size() > best->first.size()))
            best = &move;
    if (!best) return std::u16string(path);
    return best->second + std::u16string(path.substr(std::min(path.size(), best->first.size())));
}

std::unique_ptr<DirListing> DryRunFileSystem::Filter(std::u16string_view folderPath,
                                                     std::unique_ptr<DirListing> listing) {
    if (!listing) return nullptr;
    std::vector<DirEntry> extra;
    {
        // Most folders had nothing deleted in them or moved into them: their listing goes
        // through as it is.
        std::lock_guard guard(mutex_);
        const std::u16string key = Key(folderPath);
        auto arrived = arrived_.find(key);
        if (arrived != arrived_.end()) extra = arrived->second;
        if (!goneParents_.count(key) && extra.empty()) return listing;
    }
    std::u16string folder(folderPath);
    return std::make_unique<FilteredListing>(
        std::move(listing),
        [this, folder](const DirEntry& entry) {
            if (entry.name == u"." || entry.name == u"..") return true;
            return !IsGone(Child(folder, entry.name));
        },
        std::move(extra));
}

std::unique_ptr<DirListing> DryRunFileSystem::OpenListing(std::u16string_view folderPath,
                                                          bool wantSize) {
    if (IsGone(folderPath)) return nullptr;
    return Filter(folderPath, real_.OpenListing(RealPathOf(folderPath), wantSize));
}

std::unique_ptr<DirListing> DryRunFileSystem::OpenSizedListing(
    std::u16string_view folderPath, bool (*sizeWanted)(std::u16string_view)) {
    if (IsGone(folderPath)) return nullptr;
    return Filter(folderPath, real_.OpenSizedListing(RealPathOf(folderPath), sizeWanted));
}

std::optional<std::uint32_t> DryRunFileSystem::GetAttributes(std::u16string_view path) {
    if (IsGone(path)) return std::nullopt;
    auto real = real_.GetAttributes(RealPathOf(path));
    if (!real) return std::nullopt;
    std::lock_guard guard(mutex_);
    auto it = changed_.find(Key(path));
    if (it == changed_.end()) return real;
    // As the system reports them: a folder stays a folder, a link a link, and "normal" alone
    // reads back as nothing else set.
    const std::uint32_t kept = *real & (kAttrDirectory | kAttrReparsePoint);
    std::uint32_t bits = it->second;
    if (bits == kAttrNormal && kept) bits = 0;
    return bits | kept;
}

bool DryRunFileSystem::SetAttributes(std::u16string_view path, std::uint32_t attributes) {
    auto current = GetAttributes(path);
    // A link's own attributes are not the cleaner's to change, as on Linux.
    if (!current || (*current & kAttrReparsePoint)) return false;
    std::lock_guard guard(mutex_);
    changed_[Key(path)] = attributes;
    return true;
}

bool DryRunFileSystem::DeleteFile(std::u16string_view path) {
    auto attributes = GetAttributes(path);
    if (!attributes) return false;
    const bool link = *attributes & kAttrReparsePoint;
    if ((*attributes & kAttrDirectory) && !link) return false;
    if ((*attributes & kAttrReadOnly) && !link) return false;
    std::lock_guard guard(mutex_);
    gone_.insert(Key(path));
    goneParents_.insert(ParentKey(path));
    return true;
}

bool DryRunFileSystem::RemoveFolder(std::u16string_view path) {
    auto attributes = GetAttributes(path);
    if (!attributes || !(*attributes & kAttrDirectory)) return false;
    if (!(*attributes & kAttrReparsePoint)) {
        auto listing = OpenListing(path, false);
        if (!listing) return false;
        DirEntry entry;
        while (listing->Next(entry))
            if (entry.name != u"." && entry.name != u"..") return false;
    }
    std::lock_guard guard(mutex_);
    gone_.insert(Key(path));
    goneParents_.insert(ParentKey(path));
    return true;
}

long long DryRunFileSystem::ReadAt(std::u16string_view path, std::uint64_t offset,
                                   std::span<std::uint8_t> buffer) {
    if (IsGone(path)) return -1;
    return real_.ReadAt(RealPathOf(path), offset, buffer);
}

bool DryRunFileSystem::MoveWithinDrive(std::u16string_view from, std::u16string_view to) {
    const std::u16string fromKey = Key(from), toKey = Key(to);
    const std::size_t cut = toKey.rfind(u'\\');
    if (fromKey.size() < 4 || toKey.size() < 4 || fromKey[0] != toKey[0] ||
        cut == std::u16string::npos || IsAtOrUnder(toKey, fromKey)) {
        return false;
    }
    // As the real move: the entry is there, the new name is free, its folder is a folder.
    auto attributes = GetAttributes(from);
    if (!attributes || GetAttributes(to)) return false;
    if (cut > 2) {
        auto folder = GetAttributes(to.substr(0, cut));
        if (!folder || !(*folder & kAttrDirectory) || (*folder & kAttrReparsePoint)) return false;
    }
    DirEntry entry;
    entry.name = std::u16string(to.substr(cut + 1));
    entry.isLink = (*attributes & kAttrReparsePoint) != 0;
    entry.isFolder = (*attributes & kAttrDirectory) != 0;
    const std::u16string real = RealPathOf(from);
    const std::size_t realCut = real.rfind(u'\\');
    if (!entry.isFolder && realCut != std::u16string::npos) {
        // A sized listing of the new folder gives the size the entry has.
        const std::u16string realName = real.substr(realCut + 1);
        if (auto listing = real_.OpenListing(real.substr(0, realCut + 1), true)) {
            DirEntry e;
            while (listing->Next(e))
                if (EqualsIgnoreCase(e.name, realName)) {
                    entry.size = e.size;
                    break;
                }
        }
    }

    std::lock_guard guard(mutex_);
    const std::u16string fromParent = ParentKey(from), toParent = ParentKey(to);
    // What was remembered at or under the old path now stands under the new one.
    auto rekey = [&](const std::u16string& key) { return toKey + key.substr(fromKey.size()); };
    std::erase_if(gone_, [&](const std::u16string& k) { return IsAtOrUnder(k, toKey); });
    std::set<std::u16string> gone;
    for (const auto& k : gone_)
        if (IsAtOrUnder(k, fromKey) && k != fromKey) gone.insert(rekey(k));
    std::map<std::u16string, std::uint32_t> changed;
    for (auto it = changed_.begin(); it != changed_.end();) {
        if (IsAtOrUnder(it->first, fromKey)) {
            changed.emplace(rekey(it->first), it->second);
            it = changed_.erase(it);
        } else {
            ++it;
        }
    }
    std::map<std::u16string, std::u16string> moved;
    for (auto it = moved_.begin(); it != moved_.end();) {
        if (IsAtOrUnder(it->first, fromKey) && it->first != fromKey) {
            moved.emplace(rekey(it->first), it->second);
            it = moved_.erase(it);
        } else {
            ++it;
        }
    }
    moved_.erase(fromKey);
    std::map<std::u16string, std::vector<DirEntry>> arrived;
    for (auto it = arrived_.begin(); it != arrived_.end();) {
        if (IsAtOrUnder(it->first, fromKey)) {
            arrived.emplace(rekey(it->first), std::move(it->second));
            it = arrived_.erase(it);
        } else {
            ++it;
        }
    }
    if (auto it = arrived_.find(fromParent); it != arrived_.end()) {
        std::erase_if(it->second, [&](const DirEntry& e) {
            return Key(Child(from.substr(0, from.rfind(u'\\')), e.name)) == fromKey;
        });
    }
    gone_.insert(gone.begin(), gone.end());
    for (auto& c : changed) changed_[c.first] = c.second;
    for (auto& m : moved) moved_[m.first] = m.second;
    for (auto& a : arrived) arrived_[a.first] = std::move(a.second);
    gone_.insert(fromKey);
    goneParents_.insert(fromParent);
    moved_[toKey] = real;
    arrived_[toParent].push_back(std::move(entry));
    return true;
}

bool CountingFileSystem::MoveWithinDrive(std::u16string_view from, std::u16string_view to) {
    return inner_.MoveWithinDrive(from, to);
}

std::unique_ptr<DirListing> CountingFileSystem::Count(std::u16string_view folderPath,
                                                      std::unique_ptr<DirListing> listing) {
    if (!listing) return nullptr;
    {
        std::lock_guard guard(mutex_);
        folder_ = folderPath;
    }
    return std::make_unique<FilteredListing>(std::move(listing), [this](const DirEntry&) {
        examined_.fetch_add(1, std::memory_order_relaxed);
        return true;
    });
}

std::unique_ptr<DirListing> CountingFileSystem::OpenListing(std::u16string_view folderPath,
                                                            bool wantSize) {
    return Count(folderPath, inner_.OpenListing(folderPath, wantSize));
}

std::unique_ptr<DirListing> CountingFileSystem::OpenSizedListing(
    std::u16string_view folderPath, bool (*sizeWanted)(std::u16string_view)) {
    return Count(folderPath, inner_.OpenSizedListing(folderPath, sizeWanted));
}

std::u16string CountingFileSystem::CurrentFolder() {
    std::lock_guard guard(mutex_);
    return folder_;
}

}  // namespace tarvalis
