#include "support/deep_tree_file_system.h"

#include <algorithm>
#include <cstring>

namespace tarvalis::test {

namespace {

constexpr std::u16string_view kLink = u"\\d";
constexpr std::u16string_view kSmallName = u"z.exe";
constexpr std::u16string_view kInfectedName = u"v.exe";
constexpr std::uint64_t kSmallSize = 100;
constexpr std::uint64_t kMarkOffset = 12480;
constexpr char kMark[] = "dungcoi";

}  // namespace

class DeepTreeFileSystem::Listing : public DirListing {
  public:
    Listing(DeepTreeFileSystem& owner, std::u16string_view path, int level,
            std::vector<DirEntry> entries)
        : DirListing(owner, path), owner_(owner), level_(level), entries_(std::move(entries)) {
        owner_.peakListings_ = std::max(owner_.peakListings_, ++owner_.openListings_);
        owner_.listingsOpened_.push_back(level);
    }
    ~Listing() override { --owner_.openListings_; }
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;

    bool Next(DirEntry& entry) override {
        owner_.Count();
        if (next_ < entries_.size()) {
            entry = entries_[next_++];
            return true;
        }
        if (!ended_) owner_.listingsEnded_.push_back(level_);
        ended_ = true;
        return false;
    }

  private:
    DeepTreeFileSystem& owner_;
    int level_;
    std::vector<DirEntry> entries_;
    std::size_t next_ = 0;
    bool ended_ = false;
};

DeepTreeFileSystem::DeepTreeFileSystem(std::u16string base, int depth)
    : base_(std::move(base)), depth_(depth), foldersLeft_(depth), files_(depth + 1, true) {
    chain_ = base_;
    chain_.reserve(base_.size() + kLink.size() * depth);
    for (int i = 0; i < depth; ++i) chain_ += kLink;
}

int DeepTreeFileSystem::DeepestChain(std::u16string_view base) {
    // The deepest folder must hold "\v.exe"; its listing's "\*.*" is shorter.
    return static_cast<int>((kLongestPath - base.size() - 1 - kInfectedName.size()) / kLink.size());
}

void DeepTreeFileSystem::Count() {
    ++operations_;
    if (beforeEach) beforeEach(operations_);
}

DeepTreeFileSystem::Target DeepTreeFileSystem::Resolve(std::u16string_view path,
                                                       std::size_t extra) const {
    if (baseRemoved_ || path.size() + extra > kLongestPath) return {};
    auto folderLevel = [this](std::u16string_view folder) -> std::optional<int> {
        if (folder.size() < base_.size() || (folder.size() - base_.size()) % kLink.size() != 0)
            return std::nullopt;
        if (folder.size() > chain_.size() ||
            folder != std::u16string_view(chain_).substr(0, folder.size()))
            return std::nullopt;
        const int level = static_cast<int>((folder.size() - base_.size()) / kLink.size());
        if (level > foldersLeft_) return std::nullopt;
        return level;
    };
    if (auto level = folderLevel(path)) return {Kind::Folder, *level};
    const std::size_t slash = path.find_last_of(u'\\');
    if (slash == std::u16string_view::npos) return {};
    auto level = folderLevel(path.substr(0, slash));
    if (!level) return {};
    const std::u16string_view name = path.substr(slash + 1);
    if (name == kSmallName && files_[*level]) return {Kind::SmallFile, *level};
    if (name == kInfectedName && *level == depth_ && infected_) return {Kind::InfectedFile, *level};
    return {};
}

std::unique_ptr<DirListing> DeepTreeFileSystem::OpenListing(std::u16string_view folderPath,
                                                            bool wantSize) {
    Count();
    // The platform lists the path followed by "*.*".
    if (!folderPath.empty() && folderPath.back() == u'\\') folderPath.remove_suffix(1);
    const Target target = Resolve(folderPath, 4);
    if (target.kind != Kind::Folder) return nullptr;
    const int level = target.level;
    std::vector<DirEntry> entries;
    if (level > 0 || base_.size() > 2) {
        entries.push_back({u".", true, false, 0});
        entries.push_back({u"..", true, false, 0});
    }
    if (level < foldersLeft_) entries.push_back({u"d", true, false, 0});
    if (files_[level]) entries.push_back({std::u16string(kSmallName), false, false, kSmallSize});
    if (level == depth_ && infected_)
        entries.push_back({std::u16string(kInfectedName), false, false, kInfectedSize});
    if (!wantSize)
        for (auto& entry : entries) entry.size = 0;
    return std::make_unique<Listing>(*this, folderPath, level, std::move(entries));
}

std::optional<std::uint32_t> DeepTreeFileSystem::GetAttributes(std::u16string_view path) {
    Count();
    switch (Resolve(path).kind) {
        case Kind::None:
            return std::nullopt;
        case Kind::Folder:
            return kAttrDirectory;
        default:
            return kAttrArchive;
    }
}

bool DeepTreeFileSystem::SetAttributes(std::u16string_view path, std::uint32_t) {
    Count();
    return Resolve(path).kind != Kind::None;
}

bool DeepTreeFileSystem::DeleteFile(std::u16string_view path) {
    Count();
    const Target target = Resolve(path);
    if (target.kind == Kind::SmallFile) {
        files_[target.level] = false;
        return true;
    }
    if (target.kind == Kind::InfectedFile) {
        infected_ = false;
        return true;
    }
    return false;
}

bool DeepTreeFileSystem::RemoveFolder(std::u16string_view path) {
    Count();
    const Target target = Resolve(path);
    if (target.kind != Kind::Folder) return false;
    const int level = target.level;
    const bool empty = !files_[level] && level == foldersLeft_ && !(level == depth_ && infected_);
    if (!empty) return false;
    if (level == 0) {
        baseRemoved_ = true;
    } else {
        --foldersLeft_;
    }
    return true;
}

long long DeepTreeFileSystem::ReadAt(std::u16string_view path, std::uint64_t offset,
                                     std::span<std::uint8_t> buffer) {
    Count();
    const Target target = Resolve(path);
    if (target.kind != Kind::SmallFile && target.kind != Kind::InfectedFile) return -1;
    const std::uint64_t size = target.kind == Kind::SmallFile ? kSmallSize : kInfectedSize;
    if (offset >= size) return 0;
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - offset));
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t at = offset + i;
        const bool inMark = target.kind == Kind::InfectedFile && at >= kMarkOffset &&
                            at < kMarkOffset + std::strlen(kMark);
        buffer[i] = inMark ? static_cast<std::uint8_t>(kMark[at - kMarkOffset]) : 0;
    }
    return static_cast<long long>(count);
}

}  // namespace tarvalis::test
