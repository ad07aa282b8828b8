#include "platform/linux/file_names.h"

#include <algorithm>
#include <cstdint>

#include "text/text.h"

namespace tarvalis {

namespace {

constexpr char16_t kEscapedBackslash = 0xDC5C;

}  // namespace

std::u16string DecodeFileName(std::string_view bytes) {
    std::u16string out = Utf8ToUtf16(bytes, InvalidUtf8::KeepByte);
    // A backslash is a byte of its own in UTF-8, and no kept byte is below 0x80, so the escape
    // stands for nothing else.
    std::replace(out.begin(), out.end(), u'\\', kEscapedBackslash);
    return out;
}

std::optional<std::string> EncodeFileName(std::u16string_view name) {
    std::string out;
    out.reserve(name.size() * 3);
    for (std::size_t i = 0; i < name.size(); ++i) {
        char32_t c = name[i];
        if (c == 0 || c == u'/' || c == u'\\') return std::nullopt;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= name.size() || name[i + 1] < 0xDC00 || name[i + 1] > 0xDFFF)
                return std::nullopt;
            c = 0x10000 + ((c - 0xD800) << 10) + (name[++i] - 0xDC00u);
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            if (c < 0xDC80 || c > 0xDCFF) return std::nullopt;  // U+DC5C included
            out.push_back(static_cast<char>(c - 0xDC00));
            continue;
        }
        AppendUtf8(out, c);
    }
    // Escaped bytes that happen to form valid UTF-8 would name another entry than the one
    // listed; only text that a listing gives maps back.
    if (DecodeFileName(out) != name) return std::nullopt;
    return out;
}

}  // namespace tarvalis
