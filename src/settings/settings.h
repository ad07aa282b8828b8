#pragma once

#include <cstdint>
#include <string_view>

#include "platform/registry_api.h"

namespace tarvalis {

inline constexpr std::u16string_view SettingsKey = u"HKEY_CURRENT_USER\\SOFTWARE\\Orvenic\\Vorlenta";

// The four options, as the decimal parse of their stored texts.
struct Settings {
    std::int32_t ShowHDD = 0;
    std::int32_t CheckUpdate = 0;
    std::int32_t RemoveFoundFolders = 0;
    std::int32_t RemoveTemporaryOfficeFiles = 0;
};

// Reads the four options under SettingsKey; a missing or unreadable one loads as 0.
void LoadSettings(RegistryApi& registry, Settings& settings);
// Stores one option as REG_SZ decimal text on the local computer; the outcome is not reported.
void SaveSetting(RegistryApi& registry, std::u16string_view valueName, std::int32_t value);

}  // namespace tarvalis
