#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvalis {

// A JSON document built in order as UTF-16 text, commas put in by the writer.
class JsonWriter {
  public:
    void BeginObject();
    void EndObject();
    void BeginArray();
    void EndArray();
    void Key(std::u16string_view key);
    // A string. Lone surrogates (the names a listing gives for bytes that are not UTF-8) are
    // kept as \u escapes, so no unit is lost; returns false when there was one.
    bool String(std::u16string_view text);
    void Number(std::int64_t value);
    void Bool(bool value);
    void Null();

    const std::u16string& text() const { return out_; }

  private:
    void Separate();

    std::u16string out_;
    bool first_ = true;  // nothing written yet at this level
    bool afterKey_ = false;
};

// Whether the text holds a lone surrogate.
bool HasLoneSurrogate(std::u16string_view text);

}  // namespace tarvalis
