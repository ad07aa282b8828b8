#include "platform/linux/failure_reasons.h"

#include <cerrno>
#include <cstring>

#include "text/text.h"

namespace tarvalis {

namespace {

thread_local int lastErrno = 0;

}  // namespace

std::u16string ErrnoText(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return u"нет прав";
        case EROFS:
            return u"носитель только для чтения";
        case EBUSY:
        case ETXTBSY:
            return u"занят";
        case ENOTEMPTY:
            return u"папка не пуста";
        case EIO:
            return u"ошибка ввода-вывода";
        case ENOSPC:
            return u"нет места";
        case EBADF:
            return u"поток закрыт";
        default:
            break;
    }
    char buffer[256] = {};
    // The GNU form returns its text, which need not be the buffer.
    const char* text = ::strerror_r(error, buffer, sizeof buffer);
    return Utf8ToUtf16(text ? text : "");
}

// errno is cleared first: a refusal of the layer's own (a mount point, a link) leaves it 0,
// and then no reason is better than a stale one.
template <class Change>
bool ReasonedFileSystem::Noted(Change change) {
    errno = 0;
    const bool done = change();
    lastErrno = done ? 0 : errno;
    return done;
}

// A folder that cannot be listed is why it could not be emptied and removed. A listing that
// opens says nothing of the changes before it, so it leaves their reason as it is.
std::unique_ptr<DirListing> ReasonedFileSystem::OpenListing(std::u16string_view folderPath,
                                                            bool wantSize) {
    errno = 0;
    auto listing = inner_.OpenListing(folderPath, wantSize);
    if (!listing) lastErrno = errno;
    return listing;
}

bool ReasonedFileSystem::SetAttributes(std::u16string_view path, std::uint32_t attributes) {
    return Noted([&] { return inner_.SetAttributes(path, attributes); });
}

bool ReasonedFileSystem::DeleteFile(std::u16string_view path) {
    return Noted([&] { return inner_.DeleteFile(path); });
}

bool ReasonedFileSystem::RemoveFolder(std::u16string_view path) {
    return Noted([&] { return inner_.RemoveFolder(path); });
}

std::u16string ReasonedFileSystem::LastError() {
    return lastErrno == 0 ? std::u16string() : ErrnoText(lastErrno);
}

}  // namespace tarvalis
