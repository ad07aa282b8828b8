#include "cli/dry_run_file_system.h"

#include <algorithm>
#include <functional>
#include <set>

#include "text/text.h"

namespace tarvalis {

namespace {

std::u16string ParentOf(std::u16string_view real) {
    const std::size_t slash = real.rfind(u'\\');
    return std::u16string(slash == std::u16string_view::npos ? std::u16string_view{}
                                                             : real.substr(0, slash));
}

std::u16string_view LastName(std::u16string_view path) {
    while (!path.empty() && path.back() == u'\\') path.remove_suffix(1);
    const std::size_t slash = path.rfind(u'\\');
    return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

// Whether path is folder or lies below it, letters compared without regard to case, as the
// cleaner's paths name entries.
bool IsAtOrUnderIgnoringCase(std::u16string_view path, std::u16string_view folder) {
    if (path.size() < folder.size() || !EqualsIgnoreCase(path.substr(0, folder.size()), folder))
        return false;
    return path.size() == folder.size() || path[folder.size()] == u'\\';
}

}  // namespace

// A listing of the real folder that leaves out what the dry run deleted or moved away, if
// anything, and then gives the entries moved into it. Its writes and looks go by path to the
// dry run, which only remembers the writes and answers the looks as it sees the drive. A
// subfolder's listing is the dry run's too. While nothing is deleted or moved, reads and
// subfolders go through the real listing, from the folder it holds; after that by path, which
// the dry run resolves as it sees the drive.
class DryRunFileSystem::Listing : public ForwardingListing {
  public:
    Listing(DryRunFileSystem& owner, std::u16string_view folderPath,
            std::unique_ptr<DirListing> inner, std::function<bool(const DirEntry&)> keep = {},
            std::vector<DirEntry> extra = {})
        : ForwardingListing(owner, folderPath, std::move(inner), Changes::ByPath),
          owner_(owner),
          keep_(std::move(keep)),
          extra_(std::move(extra)) {}
    bool Next(DirEntry& entry) override {
        looked_ = false;
        while (inner().Next(entry))
            if (!keep_ || keep_(entry)) return true;
        while (next_ < extra_.size()) {
            entry = extra_[next_++];
            if (!keep_ || keep_(entry)) return true;
        }
        return false;
    }
    std::unique_ptr<DirListing> OpenSizedListing(std::u16string_view name,
                                                 bool (*sizeWanted)(std::u16string_view)) override {
        if (!owner_.Changed()) return ForwardingListing::OpenSizedListing(name, sizeWanted);
        auto path = PathOf(name);
        if (path.empty()) return nullptr;
        path += u'\\';
        return owner_.OpenSizedListing(path, sizeWanted);
    }
    std::optional<std::uint32_t> GetAttributes(std::u16string_view name) override {
        auto key = Key(name);
        if (!key) return DirListing::GetAttributes(name);
        return owner_.ListedAttributes(RealAttributes(name), *key);
    }
    // As the path call, with the entry looked at and judged through the real listing.
    bool SetAttributes(std::u16string_view name, std::uint32_t attributes) override {
        auto key = Key(name);
        if (!key) return ForwardingListing::SetAttributes(name, attributes);
        auto current = owner_.ListedAttributes(RealAttributes(name), *key);
        if (!current || (*current & kAttrReparsePoint)) return false;
        if (!inner().WouldAllow(name, FileChange::Attributes)) return false;
        std::lock_guard guard(owner_.mutex_);
        owner_.changed_[*key] = attributes;
        return true;
    }
    long long ReadAt(std::u16string_view name, std::uint64_t offset,
                     std::span<std::uint8_t> buffer) override {
        if (owner_.Changed()) return DirListing::ReadAt(name, offset, buffer);
        return inner().ReadAt(name, offset, buffer);
    }

  private:
    std::unique_ptr<DirListing> Wrap(std::u16string_view path,
                                     std::unique_ptr<DirListing> inner) override {
        return owner_.Filter(path, std::move(inner));
    }
    // The real path that the dry run knows a listed entry by, without a walk from the root: a
    // listing gives the names as the drive spells them, so the folder's real path and the name
    // make it. Nothing once anything was moved, since a listed name may then be one that a
    // move brought; the path calls sort those out.
    std::optional<std::u16string> Key(std::u16string_view name) {
        if (!IsEntryName(name) || owner_.Moved()) return std::nullopt;
        if (!realKnown_) {
            realKnown_ = true;
            // The root's is known; a folder below is resolved once, for all its entries.
            if (folderPath().size() <= 3)
                real_.emplace();
            else
                real_ = owner_.RealPath(folderPath());
        }
        if (!real_) return std::nullopt;
        return real_->empty() ? std::u16string(name) : *real_ + u'\\' + std::u16string(name);
    }

    // Nothing on the drive changes in a dry run: what an entry's attributes were read as stands
    // while the listing is at it (the root pass reads them, then judges their reset).
    std::optional<std::uint32_t> RealAttributes(std::u16string_view name) {
        if (!looked_ || lookedName_ != name) {
            lookedAttributes_ = inner().GetAttributes(name);
            lookedName_.assign(name);
            looked_ = true;
        }
        return lookedAttributes_;
    }

    DryRunFileSystem& owner_;
    bool looked_ = false;
    std::u16string lookedName_;
    std::optional<std::uint32_t> lookedAttributes_;
    bool realKnown_ = false;
    std::optional<std::u16string> real_;
    std::function<bool(const DirEntry&)> keep_;
    std::vector<DirEntry> extra_;
    std::size_t next_ = 0;
};

// Counts each entry as it lists; everything else is the inner listing's, as the counting file
// system passes everything through.
class CountingFileSystem::Listing : public ForwardingListing {
  public:
    Listing(CountingFileSystem& owner, std::u16string_view folderPath,
            std::unique_ptr<DirListing> inner)
        : ForwardingListing(owner, folderPath, std::move(inner), Changes::ToInner), owner_(owner) {}
    bool Next(DirEntry& entry) override {
        if (!inner().Next(entry)) return false;
        // Only the clean's own thread lists, so a plain increment does, which the progress
        // line may read at any time.
        owner_.examined_.store(owner_.examined_.load(std::memory_order_relaxed) + 1,
                               std::memory_order_relaxed);
        return true;
    }

  private:
    std::unique_ptr<DirListing> Wrap(std::u16string_view path,
                                     std::unique_ptr<DirListing> inner) override {
        return owner_.Count(path, std::move(inner));
    }

    CountingFileSystem& owner_;
};

std::u16string DryRunFileSystem::Full(std::u16string_view drivePath, std::u16string_view real) {
    std::u16string full(drivePath.substr(0, std::min<std::size_t>(2, drivePath.size())));
    full += u'\\';
    full += real;
    return full;
}

bool DryRunFileSystem::GoneLocked(std::u16string key, std::size_t floor) {
    if (floor == 0 && !movedAway_.empty()) {
        // Reached by its old place: a moved entry is no longer there.
        for (std::u16string up = key;;) {
            if (movedAway_.count(up)) return true;
            const std::size_t slash = up.rfind(u'\\');
            if (slash == std::u16string::npos) break;
            up.resize(slash);
        }
    }
    // The path itself or any folder above it, down to the entry a move brought.
    for (;;) {
        if (gone_.count(key)) return true;
        const std::size_t slash = key.rfind(u'\\');
        if (slash == std::u16string::npos || slash < floor) return false;
        key.resize(slash);
    }
}

void DryRunFileSystem::MarkGone(const std::u16string& real) {
    std::lock_guard guard(mutex_);
    gone_.insert(real);
    goneParents_.insert(ParentOf(real));
    anythingGone_.store(true, std::memory_order_release);
}

std::u16string DryRunFileSystem::Translate(std::u16string_view path, std::size_t& moved) {
    moved = 0;
    std::lock_guard guard(mutex_);
    // Most runs move nothing; the few moves of one that does are looked through.
    if (moved_.empty() || path.size() < 3) return std::u16string(path);
    const std::u16string_view relative = path.substr(3);
    const std::pair<const std::u16string, std::u16string>* best = nullptr;
    for (const auto& move : moved_)
        if (IsAtOrUnderIgnoringCase(relative, move.first) &&
            (!best || move.first.size() > best->first.size()))
            best = &move;
    if (!best) return std::u16string(path);
    moved = best->second.size();
    return Full(path, best->second + std::u16string(relative.substr(best->first.size())));
}

std::optional<DryRunFileSystem::Place> DryRunFileSystem::Resolve(std::u16string_view path) {
    std::size_t moved = 0;
    const std::u16string asked = Translate(path, moved);
    auto real = real_.RealPath(asked);
    if (!real) return std::nullopt;
    Place place{std::move(*real), moved};
    if (place.real.empty()) return place;
    {
        std::lock_guard guard(mutex_);
        if (!GoneLocked(place.real, place.moved)) return place;
    }
    // The entry the walk found is gone; where the name was not its exact one, the real walk
    // takes the first entry left that equals it without regard to letter case.
    const std::u16string_view name = LastName(asked);
    if (name == LastName(place.real)) return place;
    const std::u16string parent = ParentOf(place.real);
    if (auto listing =
            real_.OpenListing(Full(path, parent) + (parent.empty() ? u"" : u"\\"), false)) {
        DirEntry entry;
        while (listing->Next(entry)) {
            if (!EqualsIgnoreCase(entry.name, name)) continue;
            const std::u16string other = parent.empty() ? entry.name : parent + u"\\" + entry.name;
            std::lock_guard guard(mutex_);
            if (!GoneLocked(other, place.moved)) return Place{other, place.moved};
        }
    }
    return place;
}

bool DryRunFileSystem::IsGone(std::u16string_view path) {
    // Nothing deleted or moved: nothing is gone, and no path need be resolved to say so.
    if (!Changed()) return false;
    auto place = Resolve(path);
    if (!place) return false;
    std::lock_guard guard(mutex_);
    return !place->real.empty() && GoneLocked(place->real, place->moved);
}

std::optional<std::u16string> DryRunFileSystem::RealPath(std::u16string_view path) {
    auto place = Resolve(path);
    if (!place) return std::nullopt;
    std::lock_guard guard(mutex_);
    if (!place->real.empty() && GoneLocked(place->real, place->moved)) return std::nullopt;
    return std::move(place->real);
}

std::unique_ptr<DirListing> DryRunFileSystem::Filter(std::u16string_view folderPath,
                                                     std::unique_ptr<DirListing> listing) {
    if (!listing) return nullptr;
    // Most folders had nothing deleted in them: their entries go through as they are. Nothing
    // is gone or has arrived anywhere until something was deleted or moved.
    if (!Changed()) return std::make_unique<Listing>(*this, folderPath, std::move(listing));
    {
        std::lock_guard guard(mutex_);
        if (goneParents_.empty() && arrived_.empty())
            return std::make_unique<Listing>(*this, folderPath, std::move(listing));
    }
    auto place = Resolve(folderPath);
    if (!place) return nullptr;
    std::vector<DirEntry> extra;
    {
        std::lock_guard guard(mutex_);
        if (auto it = arrived_.find(place->real); it != arrived_.end()) extra = it->second;
        if (!goneParents_.count(place->real) && extra.empty())
            return std::make_unique<Listing>(*this, folderPath, std::move(listing));
    }
    // The entries that arrived are known by their new names; the others by their real ones.
    std::u16string folder(folderPath);
    const std::u16string prefix = place->real.empty() ? std::u16string() : place->real + u"\\";
    const std::size_t floor = place->moved;
    const bool arrivals = !extra.empty();
    auto names = std::make_shared<std::set<std::u16string>>();
    for (const auto& e : extra) names->insert(e.name);
    return std::make_unique<Listing>(
        *this, folderPath, std::move(listing),
        [this, prefix, floor, folder, names, arrivals](const DirEntry& entry) {
            if (entry.name == u"." || entry.name == u"..") return true;
            if (arrivals && names->count(entry.name)) {
                const std::u16string path =
                    folder + (folder.empty() || folder.back() == u'\\' ? u"" : u"\\") + entry.name;
                return RealPath(path).has_value();
            }
            std::lock_guard guard(mutex_);
            return !GoneLocked(prefix + entry.name, floor);
        },
        std::move(extra));
}

std::unique_ptr<DirListing> DryRunFileSystem::OpenListing(std::u16string_view folderPath,
                                                          bool wantSize) {
    if (IsGone(folderPath)) return nullptr;
    return Filter(folderPath, real_.OpenListing(folderPath, wantSize));
}

std::unique_ptr<DirListing> DryRunFileSystem::OpenSizedListing(
    std::u16string_view folderPath, bool (*sizeWanted)(std::u16string_view)) {
    if (IsGone(folderPath)) return nullptr;
    return Filter(folderPath, real_.OpenSizedListing(folderPath, sizeWanted));
}

std::optional<std::uint32_t> DryRunFileSystem::GetAttributes(std::u16string_view path) {
    auto real = RealPath(path);
    if (!real) return std::nullopt;
    return AttributesAt(path, *real);
}

std::optional<std::uint32_t> DryRunFileSystem::AttributesAt(std::u16string_view path,
                                                            const std::u16string& real) {
    return Overlaid(real, real_.GetAttributes(Full(path, real)));
}

std::optional<std::uint32_t> DryRunFileSystem::ListedAttributes(std::optional<std::uint32_t> real,
                                                                const std::u16string& key) {
    if (Changed()) {
        std::lock_guard guard(mutex_);
        if (GoneLocked(key)) return std::nullopt;
    }
    return Overlaid(key, real);
}

std::optional<std::uint32_t> DryRunFileSystem::Overlaid(const std::u16string& real,
                                                        std::optional<std::uint32_t> attributes) {
    if (!attributes) return std::nullopt;
    std::lock_guard guard(mutex_);
    auto it = changed_.find(real);
    if (it == changed_.end()) return attributes;
    // As the system reports them: a folder stays a folder, a link a link, and "normal" alone
    // reads back as nothing else set.
    const std::uint32_t kept = *attributes & (kAttrDirectory | kAttrReparsePoint);
    std::uint32_t bits = it->second;
    if (bits == kAttrNormal && kept) bits = 0;
    return bits | kept;
}

bool DryRunFileSystem::SetAttributes(std::u16string_view path, std::uint32_t attributes) {
    auto real = RealPath(path);
    if (!real) return false;
    auto current = AttributesAt(path, *real);
    // A link's own attributes are not the cleaner's to change, as on Linux.
    if (!current || (*current & kAttrReparsePoint)) return false;
    if (!real_.WouldAllow(Full(path, *real), FileChange::Attributes)) return false;
    std::lock_guard guard(mutex_);
    changed_[*real] = attributes;
    return true;
}

bool DryRunFileSystem::DeleteFile(std::u16string_view path) {
    auto real = RealPath(path);
    if (!real || real->empty()) return false;
    auto attributes = AttributesAt(path, *real);
    if (!attributes) return false;
    const bool link = *attributes & kAttrReparsePoint;
    // A folder, a link to one included, is no file to delete.
    if (*attributes & kAttrDirectory) return false;
    if ((*attributes & kAttrReadOnly) && !link) return false;
    if (!real_.WouldAllow(Full(path, *real), FileChange::Delete)) return false;
    MarkGone(*real);
    return true;
}

bool DryRunFileSystem::RemoveFolder(std::u16string_view path) {
    auto real = RealPath(path);
    if (!real || real->empty()) return false;
    auto attributes = AttributesAt(path, *real);
    if (!attributes || !(*attributes & kAttrDirectory)) return false;
    if (!(*attributes & kAttrReparsePoint)) {
        if (*attributes & kAttrReadOnly) return false;
        auto listing = OpenListing(path, false);
        if (!listing) return false;
        DirEntry entry;
        while (listing->Next(entry))
            if (entry.name != u"." && entry.name != u"..") return false;
    }
    if (!real_.WouldAllow(Full(path, *real), FileChange::Delete)) return false;
    MarkGone(*real);
    return true;
}

long long DryRunFileSystem::ReadAt(std::u16string_view path, std::uint64_t offset,
                                   std::span<std::uint8_t> buffer) {
    auto real = RealPath(path);
    if (!real) return -1;
    return real_.ReadAt(Full(path, *real), offset, buffer);
}

bool DryRunFileSystem::MoveWithinDrive(std::u16string_view from, std::u16string_view to) {
    if (from.size() < 4 || to.size() < 4 || !EqualsIgnoreCase(from.substr(0, 3), to.substr(0, 3)) ||
        IsAtOrUnderIgnoringCase(to.substr(3), from.substr(3))) {
        return false;
    }
    const std::size_t cut = to.rfind(u'\\');
    const std::u16string_view name = to.substr(cut + 1);
    if (name.empty()) return false;
    // As the real move: the entry is there, its new folder is a plain folder, and no entry
    // there has the new name in any letter case.
    auto realFrom = RealPath(from);
    auto attributes = realFrom ? AttributesAt(from, *realFrom) : std::nullopt;
    if (!realFrom || realFrom->empty() || !attributes) return false;
    const std::u16string toFolder(to.substr(0, std::max<std::size_t>(cut, 2)));
    auto folder = GetAttributes(toFolder.size() == 2 ? toFolder + u"\\" : toFolder);
    if (toFolder.size() > 2 &&
        (!folder || !(*folder & kAttrDirectory) || (*folder & kAttrReparsePoint)))
        return false;
    auto realFolder = RealPath(toFolder.size() == 2 ? toFolder + u"\\" : toFolder);
    if (!realFolder) return false;
    if (auto listing = OpenListing(toFolder + u"\\", false)) {
        DirEntry entry;
        while (listing->Next(entry))
            if (EqualsIgnoreCase(entry.name, name)) return false;
    }
    if (!real_.WouldAllow(Full(from, *realFrom), FileChange::Delete)) return false;

    DirEntry entry;
    entry.name = std::u16string(name);
    entry.isLink = (*attributes & kAttrReparsePoint) != 0;
    entry.isFolder = (*attributes & kAttrDirectory) != 0;
    if (!entry.isFolder) {
        const std::u16string parent = ParentOf(*realFrom);
        const std::u16string_view realName = LastName(*realFrom);
        if (auto listing =
                real_.OpenListing(Full(from, parent) + (parent.empty() ? u"" : u"\\"), true)) {
            DirEntry e;
            while (listing->Next(e))
                if (e.name == realName) {
                    entry.size = e.size;
                    break;
                }
        }
    }
    std::lock_guard guard(mutex_);
    const std::u16string newPath(to.substr(3));
    // The cleaner moves an entry once, out of a holder; a second move is not simulated.
    if (movedAway_.count(*realFrom)) return false;
    moved_[newPath] = *realFrom;
    movedAway_.insert(*realFrom);
    anythingMoved_.store(true, std::memory_order_release);
    anythingGone_.store(true, std::memory_order_release);
    goneParents_.insert(ParentOf(*realFrom));
    arrived_[*realFolder].push_back(std::move(entry));
    return true;
}

std::unique_ptr<DirListing> CountingFileSystem::Count(std::u16string_view folderPath,
                                                      std::unique_ptr<DirListing> listing) {
    if (!listing) return nullptr;
    {
        std::lock_guard guard(mutex_);
        folder_ = folderPath;
    }
    return std::make_unique<Listing>(*this, folderPath, std::move(listing));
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
