#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tarvalis::resources {
extern const unsigned char progress_gif[];
extern const std::size_t progress_gif_size;
extern const unsigned char help_rtf[];
extern const std::size_t help_rtf_size;
extern const unsigned char history_rtf[];
extern const std::size_t history_rtf_size;
}  // namespace tarvalis::resources

namespace tarvalis {

// The embedded animation: a GIF89a stream followed by 9 zero bytes, handed over whole.
inline std::span<const std::uint8_t> ProgressAnimation() {
    return {resources::progress_gif, resources::progress_gif_size};
}
// The two documents, byte for byte as they are handed to a rich-text editor.
inline std::string_view HelpDocument() {
    return {reinterpret_cast<const char*>(resources::help_rtf), resources::help_rtf_size};
}
inline std::string_view HistoryDocument() {
    return {reinterpret_cast<const char*>(resources::history_rtf), resources::history_rtf_size};
}

}  // namespace tarvalis
