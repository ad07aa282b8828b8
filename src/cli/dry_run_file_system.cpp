#include "cli/dry_run_file_system.h"

#include <functional>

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

// A listing that leaves out the entries a test says to leave out.
class FilteredListing : public DirListing {
  public:
    FilteredListing(std::unique_ptr<DirListing> inner, std::function<bool(const DirEntry&)> keep)
        : inner_(std::move(inner)), keep_(std::move(keep)) {}
    bool Next(DirEntry& entry) override {
        while (inner_->Next(entry))
            if (keep_(entry)) return true;
        return false;
    }

  private:
    std::unique_ptr<DirListing> inner_;
    std::function<bool(const DirEntry&)> keep_;
};

}  // namespace

std::u16string DryRunFileSystem::Full(std::u16string_view drivePath, std::u16string_view real) {
    std::u16string full(drivePath.substr(0, std::min<std::size_t>(2, drivePath.size())));
    full += u'\\';
    full += real;
    return full;
}

bool DryRunFileSystem::GoneLocked(std::u16string key) {
    // The path itself or any folder above it.
    for (;;) {
        if (gone_.count(key)) return true;
        const std::size_t slash = key.rfind(u'\\');
        if (slash == std::u16string::npos) return false;
        key.resize(slash);
    }
}

void DryRunFileSystem::MarkGone(const std::u16string& real) {
    std::lock_guard guard(mutex_);
    gone_.insert(real);
    goneParents_.insert(ParentOf(real));
}

std::optional<std::u16string> DryRunFileSystem::Resolve(std::u16string_view path) {
    auto real = real_.RealPath(path);
    if (!real || real->empty()) return real;
    {
        std::lock_guard guard(mutex_);
        if (!GoneLocked(*real)) return real;
    }
    // The entry the walk found is gone; where the name was not its exact one, the real walk
    // takes the first entry left that equals it without regard to letter case.
    const std::u16string_view asked = LastName(path);
    if (asked == LastName(*real)) return real;
    const std::u16string parent = ParentOf(*real);
    if (auto listing =
            real_.OpenListing(Full(path, parent) + (parent.empty() ? u"" : u"\\"), false)) {
        DirEntry entry;
        while (listing->Next(entry)) {
            if (!EqualsIgnoreCase(entry.name, asked)) continue;
            const std::u16string other = parent.empty() ? entry.name : parent + u"\\" + entry.name;
            std::lock_guard guard(mutex_);
            if (!GoneLocked(other)) return other;
        }
    }
    return real;
}

bool DryRunFileSystem::IsGone(std::u16string_view path) {
    auto real = Resolve(path);
    if (!real) return false;
    std::lock_guard guard(mutex_);
    return !real->empty() && GoneLocked(*real);
}

std::optional<std::u16string> DryRunFileSystem::RealPath(std::u16string_view path) {
    auto real = Resolve(path);
    if (!real) return std::nullopt;
    std::lock_guard guard(mutex_);
    if (!real->empty() && GoneLocked(*real)) return std::nullopt;
    return real;
}

std::unique_ptr<DirListing> DryRunFileSystem::Filter(std::u16string_view folderPath,
                                                     std::unique_ptr<DirListing> listing) {
    if (!listing) return nullptr;
    {
        // Most folders had nothing deleted in them: their listing goes through as it is.
        std::lock_guard guard(mutex_);
        if (goneParents_.empty()) return listing;
    }
    auto real = RealPath(folderPath);
    if (!real) return nullptr;
    {
        std::lock_guard guard(mutex_);
        if (!goneParents_.count(*real)) return listing;
    }
    const std::u16string prefix = real->empty() ? std::u16string() : *real + u"\\";
    return std::make_unique<FilteredListing>(std::move(listing),
                                             [this, prefix](const DirEntry& entry) {
                                                 if (entry.name == u"." || entry.name == u"..")
                                                     return true;
                                                 std::lock_guard guard(mutex_);
                                                 return !GoneLocked(prefix + entry.name);
                                             });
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
    auto attributes = real_.GetAttributes(Full(path, *real));
    if (!attributes) return std::nullopt;
    std::lock_guard guard(mutex_);
    auto it = changed_.find(*real);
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
    auto current = GetAttributes(path);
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
    auto attributes = GetAttributes(path);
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
    auto attributes = GetAttributes(path);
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
