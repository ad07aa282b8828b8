// Feeds arbitrary bytes to the RTF reader. Besides the sanitizers' own checks it traps when the
// result breaks what the reader promises: no empty or unmerged runs, no lone surrogates, and no
// more text or paragraphs than the input has bytes.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rtf/rtf_reader.h"

namespace {

bool IsHigh(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLow(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    tarvalis::RtfDocument doc = tarvalis::ReadRtf(bytes);
    std::size_t units = 0;
    Check(doc.paragraphs.size() <= size);
    Check(doc.fonts.size() <= tarvalis::kRtfMaxFonts);
    Check(doc.colors.size() <= tarvalis::kRtfMaxColors);
    for (const tarvalis::RtfParagraph& p : doc.paragraphs) {
        for (std::size_t i = 0; i < p.runs.size(); ++i) {
            Check(!p.runs[i].text.empty());
            Check(i == 0 || !(p.runs[i].format == p.runs[i - 1].format));
        }
        std::u16string text = tarvalis::PlainText(p);
        units += text.size();
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (IsHigh(text[i])) {
                Check(i + 1 < text.size() && IsLow(text[i + 1]));
                ++i;
            } else {
                Check(!IsLow(text[i]));
            }
        }
    }
    Check(units <= size);
    return 0;
}
