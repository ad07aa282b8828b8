#include "platform/linux/drive_map.h"

namespace tarvalis {

std::optional<std::size_t> DriveMap::Index(char16_t letter) {
    if (letter >= u'a' && letter <= u'z') letter = static_cast<char16_t>(letter - 32);
    if (letter < u'A' || letter > u'Z') return std::nullopt;
    return static_cast<std::size_t>(letter - u'A');
}

void DriveMap::Assign(char16_t letter, std::filesystem::path root) {
    if (auto i = Index(letter)) {
        std::lock_guard guard(mutex_);
        roots_[*i] = std::move(root);
    }
}

void DriveMap::Remove(char16_t letter) {
    if (auto i = Index(letter)) {
        std::lock_guard guard(mutex_);
        roots_[*i].reset();
    }
}

std::optional<std::filesystem::path> DriveMap::RootOf(char16_t letter) const {
    auto i = Index(letter);
    if (!i) return std::nullopt;
    std::lock_guard guard(mutex_);
    return roots_[*i];
}

}  // namespace tarvalis
