#include "platform/win32/error_text.h"

#include "platform/win32/wide.h"
#include "text/text.h"

namespace tarvalis::win32 {

std::u16string ErrorText(DWORD error) {
    switch (error) {
        case ERROR_ACCESS_DENIED:
            return u"нет прав";
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return u"открыт другой программой";
        case ERROR_WRITE_PROTECT:
            return u"носитель защищён от записи";
        case ERROR_DIR_NOT_EMPTY:
            return u"папка не пуста";
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return u"нет места";
        case ERROR_INVALID_HANDLE:
            return u"поток закрыт";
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
    if (result.empty()) result = u"ошибка " + FormatDecimal(static_cast<std::int64_t>(error));
    return result;
}

}  // namespace tarvalis::win32
