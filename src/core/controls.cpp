#include "core/controls.h"

namespace tarvalis {

namespace {

// The controls without a caption, as a screen reader should announce them.
std::u16string AccessibleNameOf(ControlId id) {
    switch (id) {
        case DriveList:
            return u"Носители";
        case LogView:
            return u"Отчёт";
        case ProgressImage:
            return u"Идёт очистка";
        case HelpText:
            return u"Справка";
        case HistoryText:
            return u"История изменений";
        default:
            return {};
    }
}

}  // namespace

ControlSpec ControlSpecOf(ControlId id) {
    using K = ControlKind;
    struct Row {
        ControlId id;
        ControlKind kind;
        int x, y, width, height;
        const char16_t* caption;
    };
    static constexpr Row rows[] = {
        {ShowHddCheckBox, K::CheckBox, 10, 6, 110, 20, u"Показывать HDD"},
        {DriveList, K::ListBox, 10, 30, 140, 60, u""},
        {OptionsButton, K::Button, 160, 6, 70, 20, u"Опции"},
        {HelpButton, K::Button, 230, 6, 70, 20, u"Помощь"},
        {CureButton, K::Button, 160, 30, 140, 60, u"Вылечить!"},
        {LogView, K::RichEdit, 10, 100, 290, 110, u""},
        {ProgressLabel, K::StaticText, 10, 223, 110, 20, u"Идёт очистка..."},
        {ProgressImage, K::Picture, 85, 220, 0, 0, u""},
        {OpenDriveButton, K::Button, 10, 220, 290, 20, u"Открыть носитель"},
        {HelpText, K::RichEdit, 10, 100, 290, 260, u""},
        {HistoryButton, K::Button, 10, 365, 290, 20, u"История изменений"},
        {GeneralFrame, K::GroupFrame, 10, 100, 290, 40, u"Общие"},
        {AutoUpdateCheckBox, K::CheckBox, 20, 117, 220, 15, u"Обновлять программу через Интернет"},
        {CleaningFrame, K::GroupFrame, 10, 140, 290, 65, u"Очистка"},
        {RemoveFoundCheckBox, K::CheckBox, 20, 160, 220, 15, u"Удалять папки FOUND.000"},
        {RemoveOfficeTempCheckBox, K::CheckBox, 20, 180, 220, 15,
         u"Удалять временные файлы MS Office"},
        {HistoryText, K::RichEdit, 10, 10, 460, 280, u""},
    };
    for (const Row& row : rows) {
        if (row.id != id) continue;
        ControlSpec spec;
        spec.id = row.id;
        spec.kind = row.kind;
        spec.x = row.x;
        spec.y = row.y;
        spec.width = row.width;
        spec.height = row.height;
        spec.caption = row.caption;
        spec.readOnly = row.id != HistoryText;
        spec.font = row.id == CureButton ? FontKind::CureButtonFont : FontKind::DefaultGui;
        spec.accessibleName = AccessibleNameOf(row.id);
        return spec;
    }
    return {};
}

}  // namespace tarvalis
