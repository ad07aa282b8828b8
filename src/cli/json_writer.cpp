#include "cli/json_writer.h"

#include "text/text.h"

namespace tarvalis {

namespace {

bool IsHigh(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLow(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

void AppendEscape(std::u16string& out, char16_t c) {
    out += u"\\u";
    out += FormatHex(c, 4, HexCase::Lower);
}

}  // namespace

bool HasLoneSurrogate(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsHigh(text[i]) && i + 1 < text.size() && IsLow(text[i + 1])) {
            ++i;
        } else if (IsHigh(text[i]) || IsLow(text[i])) {
            return true;
        }
    }
    return false;
}

void JsonWriter::Separate() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!first_) out_ += u',';
    first_ = false;
}

void JsonWriter::BeginObject() {
    Separate();
    out_ += u'{';
    first_ = true;
}

void JsonWriter::EndObject() {
    out_ += u'}';
    first_ = false;
}

void JsonWriter::BeginArray() {
    Separate();
    out_ += u'[';
    first_ = true;
}

void JsonWriter::EndArray() {
    out_ += u']';
    first_ = false;
}

void JsonWriter::Key(std::u16string_view key) {
    String(key);
    out_ += u':';
    afterKey_ = true;
}

bool JsonWriter::String(std::u16string_view text) {
    Separate();
    bool whole = true;
    out_ += u'"';
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (IsHigh(c) && i + 1 < text.size() && IsLow(text[i + 1])) {
            out_ += c;
            out_ += text[++i];
        } else if (IsHigh(c) || IsLow(c)) {
            AppendEscape(out_, c);
            whole = false;
        } else if (c == u'"' || c == u'\\') {
            out_ += u'\\';
            out_ += c;
        } else if (c == u'\n') {
            out_ += u"\\n";
        } else if (c == u'\t') {
            out_ += u"\\t";
        } else if (c == u'\r') {
            out_ += u"\\r";
        } else if (c < 0x20 || c == 0x7F || c == 0x2028 || c == 0x2029) {
            AppendEscape(out_, c);
        } else {
            out_ += c;
        }
    }
    out_ += u'"';
    return whole;
}

void JsonWriter::Number(std::int64_t value) {
    Separate();
    out_ += FormatDecimal(value);
}

void JsonWriter::Bool(bool value) {
    Separate();
    out_ += value ? u"true" : u"false";
}

void JsonWriter::Null() {
    Separate();
    out_ += u"null";
}

}  // namespace tarvalis
