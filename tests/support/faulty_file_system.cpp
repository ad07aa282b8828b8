#include "support/faulty_file_system.h"

#include <algorithm>

#include "text/text.h"

namespace tarvalis::test {

namespace {

std::u16string_view WithoutTrailingBackslash(std::u16string_view path) {
    if (path.size() > 3 && path.back() == u'\\') path.remove_suffix(1);
    return path;
}

bool Listed(const std::vector<std::u16string>& paths, std::u16string_view path) {
    for (const auto& p : paths)
        if (EqualsIgnoreCase(WithoutTrailingBackslash(p), WithoutTrailingBackslash(path)))
            return true;
    return false;
}

}  // namespace

// Its entry operations count, record and fail as the path calls do, under the entry's path,
// and otherwise go to the inner listing's own.
class FaultyFileSystem::Listing : public DirListing {
  public:
    Listing(FaultyFileSystem& owner, std::unique_ptr<DirListing> inner, std::u16string path)
        : DirListing(owner, path), owner_(owner), inner_(std::move(inner)), path_(std::move(path)) {
        owner_.peakListings_ = std::max(owner_.peakListings_, ++owner_.openListings_);
    }
    ~Listing() override { --owner_.openListings_; }
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;
    bool Next(DirEntry& entry) override {
        return owner_.Begin(Op::Next, path_) && inner_->Next(entry);
    }
    std::unique_ptr<DirListing> OpenSizedListing(std::u16string_view name,
                                                 bool (*sizeWanted)(std::u16string_view)) override {
        auto path = PathOf(name);
        if (path.empty()) return nullptr;
        path += u'\\';
        if (!owner_.Begin(Op::OpenListing, path) || Listed(owner_.unlistable, path)) return nullptr;
        auto inner = inner_->OpenSizedListing(name, sizeWanted);
        if (!inner) return nullptr;
        return std::make_unique<Listing>(owner_, std::move(inner), std::move(path));
    }
    std::optional<std::uint32_t> GetAttributes(std::u16string_view name) override {
        if (!owner_.Begin(Op::GetAttributes, PathOf(name))) return std::nullopt;
        return inner_->GetAttributes(name);
    }
    bool SetAttributes(std::u16string_view name, std::uint32_t attributes) override {
        const auto path = PathOf(name);
        return owner_.Begin(Op::SetAttributes, path) && !Listed(owner_.unsettable, path) &&
               inner_->SetAttributes(name, attributes);
    }
    bool DeleteFile(std::u16string_view name) override {
        const auto path = PathOf(name);
        return owner_.Begin(Op::DeleteFile, path) && !Listed(owner_.locked, path) &&
               inner_->DeleteFile(name);
    }
    bool RemoveFolder(std::u16string_view name) override {
        const auto path = PathOf(name);
        return owner_.Begin(Op::RemoveFolder, path) && !Listed(owner_.locked, path) &&
               inner_->RemoveFolder(name);
    }
    long long ReadAt(std::u16string_view name, std::uint64_t offset,
                     std::span<std::uint8_t> buffer) override {
        const auto path = PathOf(name);
        if (!owner_.Begin(Op::ReadAt, path) || Listed(owner_.unreadable, path)) return -1;
        return inner_->ReadAt(name, offset, buffer);
    }

  private:
    FaultyFileSystem& owner_;
    std::unique_ptr<DirListing> inner_;
    std::u16string path_;
};

bool FaultyFileSystem::Begin(Op op, std::u16string_view path) {
    long number = ++operations_;
    calls.push_back({op, std::u16string(path)});
    if (beforeEach) beforeEach(number, op, path);
    return !vanished();
}

std::unique_ptr<DirListing> FaultyFileSystem::OpenListing(std::u16string_view folderPath,
                                                          bool wantSize) {
    if (!Begin(Op::OpenListing, folderPath) || Listed(unlistable, folderPath)) return nullptr;
    auto inner = inner_.OpenListing(folderPath, wantSize);
    if (!inner) return nullptr;
    return std::make_unique<Listing>(*this, std::move(inner), std::u16string(folderPath));
}

std::optional<std::uint32_t> FaultyFileSystem::GetAttributes(std::u16string_view path) {
    if (!Begin(Op::GetAttributes, path)) return std::nullopt;
    return inner_.GetAttributes(path);
}

bool FaultyFileSystem::SetAttributes(std::u16string_view path, std::uint32_t attributes) {
    return Begin(Op::SetAttributes, path) && !Listed(unsettable, path) &&
           inner_.SetAttributes(path, attributes);
}

bool FaultyFileSystem::DeleteFile(std::u16string_view path) {
    return Begin(Op::DeleteFile, path) && !Listed(locked, path) && inner_.DeleteFile(path);
}

bool FaultyFileSystem::RemoveFolder(std::u16string_view path) {
    return Begin(Op::RemoveFolder, path) && !Listed(locked, path) && inner_.RemoveFolder(path);
}

bool FaultyFileSystem::MoveWithinDrive(std::u16string_view from, std::u16string_view to) {
    return Begin(Op::MoveWithinDrive, from) && !Listed(locked, from) &&
           inner_.MoveWithinDrive(from, to);
}

long long FaultyFileSystem::ReadAt(std::u16string_view path, std::uint64_t offset,
                                   std::span<std::uint8_t> buffer) {
    if (!Begin(Op::ReadAt, path) || Listed(unreadable, path)) return -1;
    return inner_.ReadAt(path, offset, buffer);
}

}  // namespace tarvalis::test
