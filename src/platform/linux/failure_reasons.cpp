#include "platform/linux/failure_reasons.h"

#include <cerrno>
#include <cstring>

#include "text/text.h"

namespace tarvalis {

namespace {

thread_local int lastErrno = 0;
// The entry the reason is about: a look at another one means the cleaner has moved on.
thread_local std::u16string lastPath;

// Not an errno: the cleaner gave up on a link without trying a change, as it does with a link
// to a file (or to anywhere off the drive) where it wanted a folder.
constexpr int kLinkNotFolder = -1;

}  // namespace

FailureReason ErrnoReason(int error) {
    switch (error) {
        case 0:
            return {};
        case EACCES:
        case EPERM:
            return Because(FailureKind::NoPermission);
        case EROFS:
            return Because(FailureKind::ReadOnlyMedium);
        case EBUSY:
        case ETXTBSY:
            return Because(FailureKind::Busy);
        case ENOTEMPTY:
            return Because(FailureKind::FolderNotEmpty);
        case EIO:
            return Because(FailureKind::InputOutput);
        case ENOSPC:
            return Because(FailureKind::NoSpace);
        case EBADF:
            return Because(FailureKind::StreamClosed);
        default:
            break;
    }
    char buffer[256] = {};
    // The GNU form returns its text, which need not be the buffer.
    const char* text = ::strerror_r(error, buffer, sizeof buffer);
    return {FailureKind::System, Utf8ToUtf16(text ? text : ""), error};
}

// errno is cleared first: a refusal of the layer's own (a mount point, a link) leaves it 0,
// and then no reason is better than a stale one.
template <class Change>
bool ReasonedFileSystem::Noted(std::u16string_view path, Change change) {
    errno = 0;
    const bool done = change();
    lastErrno = done ? 0 : errno;
    lastPath.assign(path);
    return done;
}

// Reads and lists through the inner listing; each change is the inner listing's own, from the
// folder it holds, noted as the path calls are.
class ReasonedFileSystem::Listing : public ForwardingListing {
  public:
    Listing(ReasonedFileSystem& owner, std::u16string_view folderPath,
            std::unique_ptr<DirListing> inner)
        : ForwardingListing(owner, folderPath, std::move(inner), Changes::ToInner), owner_(owner) {}
    std::unique_ptr<DirListing> OpenSizedListing(std::u16string_view name,
                                                 bool (*sizeWanted)(std::u16string_view)) override {
        errno = 0;
        return ForwardingListing::OpenSizedListing(name, sizeWanted);
    }
    std::optional<std::uint32_t> GetAttributes(std::u16string_view name) override {
        auto attributes = inner().GetAttributes(name);
        owner_.Looked(PathOf(name), attributes);
        return attributes;
    }
    bool SetAttributes(std::u16string_view name, std::uint32_t attributes) override {
        return owner_.Noted(PathOf(name), [&] { return inner().SetAttributes(name, attributes); });
    }
    bool DeleteFile(std::u16string_view name) override {
        return owner_.Noted(PathOf(name), [&] { return inner().DeleteFile(name); });
    }
    bool RemoveFolder(std::u16string_view name) override {
        return owner_.Noted(PathOf(name), [&] { return inner().RemoveFolder(name); });
    }

  private:
    std::unique_ptr<DirListing> Wrap(std::u16string_view path,
                                     std::unique_ptr<DirListing> inner) override {
        if (!inner) lastErrno = errno;
        return owner_.Wrap(path, std::move(inner));
    }

    ReasonedFileSystem& owner_;
};

std::unique_ptr<DirListing> ReasonedFileSystem::Wrap(std::u16string_view folderPath,
                                                     std::unique_ptr<DirListing> listing) {
    if (!listing) return nullptr;
    return std::make_unique<Listing>(*this, folderPath, std::move(listing));
}

// A folder that cannot be listed is why it could not be emptied and removed. A listing that
// opens says nothing of the changes before it, so it leaves their reason as it is.
std::unique_ptr<DirListing> ReasonedFileSystem::OpenListing(std::u16string_view folderPath,
                                                            bool wantSize) {
    errno = 0;
    auto listing = inner_.OpenListing(folderPath, wantSize);
    if (!listing) lastErrno = errno;
    return Wrap(folderPath, std::move(listing));
}

std::unique_ptr<DirListing> ReasonedFileSystem::OpenSizedListing(
    std::u16string_view folderPath, bool (*sizeWanted)(std::u16string_view)) {
    errno = 0;
    auto listing = inner_.OpenSizedListing(folderPath, sizeWanted);
    if (!listing) lastErrno = errno;
    return Wrap(folderPath, std::move(listing));
}

// A look at the entry that just failed keeps its reason; one at another entry starts anew, so
// that a failure with no change tried is not given the reason of an earlier entry's.
void ReasonedFileSystem::Looked(std::u16string_view path,
                                const std::optional<std::uint32_t>& attributes) {
    if (path == lastPath) return;
    const bool fileLink =
        attributes && (*attributes & kAttrReparsePoint) && !(*attributes & kAttrDirectory);
    lastErrno = fileLink ? kLinkNotFolder : 0;
    lastPath.assign(path);
}

std::optional<std::uint32_t> ReasonedFileSystem::GetAttributes(std::u16string_view path) {
    auto attributes = inner_.GetAttributes(path);
    Looked(path, attributes);
    return attributes;
}

bool ReasonedFileSystem::SetAttributes(std::u16string_view path, std::uint32_t attributes) {
    return Noted(path, [&] { return inner_.SetAttributes(path, attributes); });
}

bool ReasonedFileSystem::DeleteFile(std::u16string_view path) {
    return Noted(path, [&] { return inner_.DeleteFile(path); });
}

bool ReasonedFileSystem::RemoveFolder(std::u16string_view path) {
    return Noted(path, [&] { return inner_.RemoveFolder(path); });
}

FailureReason ReasonedFileSystem::LastError() {
    if (lastErrno == kLinkNotFolder) return Because(FailureKind::LinkNotFolder);
    return ErrnoReason(lastErrno);
}

}  // namespace tarvalis
