#include "platform/win32/error_text.h"

#include <string>

#include "platform/win32/wide.h"

namespace tarvalis::win32 {

FailureReason ErrorReason(DWORD error) {
    switch (error) {
        case 0:
            return {};
        case ERROR_ACCESS_DENIED:
            return Because(FailureKind::NoPermission);
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return Because(FailureKind::OpenElsewhere);
        case ERROR_WRITE_PROTECT:
            return Because(FailureKind::WriteProtected);
        case ERROR_DIR_NOT_EMPTY:
            return Because(FailureKind::FolderNotEmpty);
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return Because(FailureKind::NoSpace);
        case ERROR_INVALID_HANDLE:
            return Because(FailureKind::StreamClosed);
        default:
            break;
    }
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::u16string result;
    if (length != 0 && text != nullptr) result = Utf16(std::wstring_view(text, length));
    if (text != nullptr) LocalFree(text);
    while (!result.empty() && (result.back() == u'\n' || result.back() == u'\r' ||
                               result.back() == u' ' || result.back() == u'.'))
        result.pop_back();
    // Without the system's words the front end names the code.
    return {FailureKind::System, result, static_cast<long long>(error)};
}

}  // namespace tarvalis::win32
