#include "settings/settings.h"

#include "settings/registry.h"
#include "text/text.h"

namespace tarvalis {

void LoadSettings(RegistryApi& registry, Settings& settings) {
    const auto load = [&registry](std::u16string_view name) {
        return ParseDecimal(RegistryReadValue(registry, SettingsKey, name, u""));
    };
    settings.ShowHDD = load(u"ShowHDD");
    settings.CheckUpdate = load(u"CheckUpdate");
    settings.RemoveFoundFolders = load(u"RemoveFoundFolders");
    settings.RemoveTemporaryOfficeFiles = load(u"RemoveTemporaryOfficeFiles");
}

void SaveSetting(RegistryApi& registry, std::u16string_view valueName, std::int32_t value) {
    RegistryWriteValue(registry, SettingsKey, valueName, FormatDecimal(value), kRegSz, u".");
}

}  // namespace tarvalis
