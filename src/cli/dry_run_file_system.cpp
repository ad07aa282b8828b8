#include "cli/dry_run_file_system.h"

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

}  // namespace

// A listing of the real folder that leaves out what the dry run deleted in it, if anything,
// and reads through the real listing; its writes go by path to the dry run, which only
// remembers them.
class DryRunFileSystem::Listing : public DirListing {
  public:
    Listing(DryRunFileSystem& owner, std::u16string_view folderPath,
            std::unique_ptr<DirListing> inner, bool filtered)
        : DirListing(owner, folderPath),
          owner_(owner),
          inner_(std::move(inner)),
          filtered_(filtered) {}
    bool Next(DirEntry& entry) override {
        while (inner_->Next(entry)) {
            if (!filtered_ || entry.name == u"." || entry.name == u"..") return true;
            if (!owner_.IsGone(Child(folderPath(), entry.name))) return true;
        }
        return false;
    }
    std::unique_ptr<DirListing> OpenSizedListing(std::u16string_view name,
                                                 bool (*sizeWanted)(std::u16string_view)) override {
        auto path = PathOf(name);
        if (path.empty()) return nullptr;
        path += u'\\';
        if (owner_.IsGone(path)) return nullptr;
        return owner_.Filter(path, inner_->OpenSizedListing(name, sizeWanted));
    }
    long long ReadAt(std::u16string_view name, std::uint64_t offset,
                     std::span<std::uint8_t> buffer) override {
        if (owner_.AnyGone() && owner_.IsGone(PathOf(name))) return -1;
        return inner_->ReadAt(name, offset, buffer);
    }

  private:
    DryRunFileSystem& owner_;
    std::unique_ptr<DirListing> inner_;
    bool filtered_;
};

// Counts each entry as it lists; everything else is the inner listing's, as the counting file
// system passes everything through.
class CountingFileSystem::Listing : public DirListing {
  public:
    Listing(CountingFileSystem& owner, std::u16string_view folderPath,
            std::unique_ptr<DirListing> inner)
        : DirListing(owner, folderPath), owner_(owner), inner_(std::move(inner)) {}
    bool Next(DirEntry& entry) override {
        if (!inner_->Next(entry)) return false;
        owner_.examined_.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    std::unique_ptr<DirListing> OpenSizedListing(std::u16string_view name,
                                                 bool (*sizeWanted)(std::u16string_view)) override {
        auto path = PathOf(name);
        if (path.empty()) return nullptr;
        path += u'\\';
        return owner_.Count(path, inner_->OpenSizedListing(name, sizeWanted));
    }
    std::optional<std::uint32_t> GetAttributes(std::u16string_view name) override {
        return inner_->GetAttributes(name);
    }
    bool SetAttributes(std::u16string_view name, std::uint32_t attributes) override {
        return inner_->SetAttributes(name, attributes);
    }
    bool DeleteFile(std::u16string_view name) override { return inner_->DeleteFile(name); }
    bool RemoveFolder(std::u16string_view name) override { return inner_->RemoveFolder(name); }
    long long ReadAt(std::u16string_view name, std::uint64_t offset,
                     std::span<std::uint8_t> buffer) override {
        return inner_->ReadAt(name, offset, buffer);
    }

  private:
    CountingFileSystem& owner_;
    std::unique_ptr<DirListing> inner_;
};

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

bool DryRunFileSystem::AnyGone() {
    std::lock_guard guard(mutex_);
    return !gone_.empty();
}

std::unique_ptr<DirListing> DryRunFileSystem::Filter(std::u16string_view folderPath,
                                                     std::unique_ptr<DirListing> listing) {
    if (!listing) return nullptr;
    bool filtered = false;
    {
        // Most folders had nothing deleted in them: their entries go through as they are.
        std::lock_guard guard(mutex_);
        filtered = goneParents_.count(Key(folderPath)) > 0;
    }
    return std::make_unique<Listing>(*this, folderPath, std::move(listing), filtered);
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
    if (IsGone(path)) return std::nullopt;
    auto real = real_.GetAttributes(path);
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
    return real_.ReadAt(path, offset, buffer);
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
