#include "cli/messages.h"

#include <array>
#include <atomic>

namespace tarvalis {

namespace {

struct Row {
    Msg id;
    std::u16string_view russian;
    std::u16string_view english;
};

// English quotes names with '...' where Russian uses «...».
constexpr Row kMessages[] = {
    {Msg::NoCommand, u"не указана команда; справка: tarvalis-cli --help",
     u"no command given; see tarvalis-cli --help"},
    {Msg::UnknownCommand, u"неизвестная команда «%1»; справка: tarvalis-cli --help",
     u"unknown command '%1'; see tarvalis-cli --help"},
    {Msg::UnknownOption, u"неизвестный параметр «%1»; справка: tarvalis-cli --help",
     u"unknown option '%1'; see tarvalis-cli --help"},
    {Msg::UnknownOptionOfCommand, u"неизвестный параметр «%1» команды «%2»",
     u"unknown option '%1' for the command '%2'"},
    {Msg::BadSwitchValue, u"у %1 значение 1 или 0 (yes/no, true/false, on/off), а не «%2»",
     u"%1 takes 1 or 0 (yes/no, true/false, on/off), not '%2'"},
    {Msg::OptionNeedsFolder, u"для %1 нужна папка", u"%1 needs a folder"},
    {Msg::DryRunWithQuarantine, u"--dry-run ничего не удаляет, и --quarantine с ним не сочетается",
     u"--dry-run removes nothing, so --quarantine cannot go with it"},
    {Msg::NoDriveGiven, u"не указан носитель: tarvalis-cli clean E:",
     u"no drive given: tarvalis-cli clean E:"},
    {Msg::NoQuarantineGiven, u"не указана папка карантина", u"no quarantine folder given"},
    {Msg::ExtraArgument, u"лишний аргумент «%1»", u"unexpected argument '%1'"},
    {Msg::NotADrive, u"«%1» — не носитель; укажите букву, как в списке (E:)",
     u"'%1' is not a drive; give its letter as the list shows it (E:)"},
    {Msg::NoSuchDrive, u"носителя %1 нет; список: tarvalis-cli list",
     u"there is no drive %1; see tarvalis-cli list"},
    {Msg::NoSuchDriveNamed, u"носителя «%1» нет", u"there is no drive '%1'"},
    {Msg::NoSuchDriveOrFolder, u"«%1» — нет такого носителя или папки",
     u"'%1': no such drive or folder"},
    {Msg::FixedDiskNeedsHdd, u"%1 — несъёмный диск; чтобы лечить его, добавьте --hdd",
     u"%1 is a fixed disk; add --hdd to clean it"},
    {Msg::FolderIsFixedDisk, u"«%1» — несъёмный диск; чтобы лечить его, добавьте --hdd",
     u"'%1' is a fixed disk; add --hdd to clean it"},
    {Msg::HoldsFixedDisk, u"«%1» содержит несъёмный диск %2; чтобы лечить его, добавьте --hdd",
     u"'%1' holds the fixed disk %2; add --hdd to clean it"},
    {Msg::ColonInFolder, u"в пути к папке носителя не может быть двоеточия",
     u"the path of a drive's folder cannot hold a colon"},
    {Msg::QuarantineNotText, u"путь к папке карантина должен быть текстом UTF-8",
     u"the path of the quarantine folder must be UTF-8 text"},
    {Msg::QuarantineOnDrive, u"папка карантина «%1» на самом носителе %2; укажите папку вне его",
     u"the quarantine folder '%1' is on the drive %2 itself; give a folder outside it"},
    {Msg::QuarantineNotWritable, u"в папку карантина «%1» не удаётся писать",
     u"cannot write to the quarantine folder '%1'"},
    {Msg::CannotReadDrive, u"не удалось прочитать носитель %1", u"cannot read the drive %1"},
    {Msg::NotDeleted, u"не удалён", u"not deleted"},
    {Msg::FolderNotRemoved, u"не удалена", u"not removed"},
    {Msg::AttributesNotReset, u"атрибуты не сброшены", u"attributes not reset"},
    {Msg::NotMovedNameTaken, u"не перенесён в корень: там уже есть элемент с этим именем",
     u"not moved to the root: an entry of that name is there"},
    {Msg::NotMoved, u"не перенесён в корень", u"not moved to the root"},
    {Msg::QuarantineManifestNotWritten, u"не удалось дописать опись карантина",
     u"cannot add to the quarantine's manifest"},
    {Msg::QuarantineManifestNotSaved, u"опись карантина не удалось сохранить на диске",
     u"the quarantine's manifest could not be saved on the disk"},
    {Msg::QuarantineFolderNotMade, u"не удалось создать папку в карантине",
     u"cannot make a folder in the quarantine"},
    {Msg::QuarantineCopyNotMade,
     u"в карантине уже есть файл с этим именем, или его не удалось создать",
     u"the quarantine already holds a file of that name, or it cannot be made"},
    {Msg::QuarantineSourceUnreadable, u"файл на носителе не удалось прочитать",
     u"the file on the drive cannot be read"},
    {Msg::QuarantineCopyNotWritten, u"копию в карантине не удалось записать",
     u"cannot write the copy in the quarantine"},
    {Msg::QuarantineChangedSinceCopy, u"файл изменился после копирования",
     u"the file changed after it was copied"},
    {Msg::RestoreLineDamaged, u"строка описи %1 повреждена, пропущена",
     u"line %1 of the manifest is damaged, skipped"},
    {Msg::RestoreFolderNotMade, u"папку %1 не удалось создать", u"cannot make the folder %1"},
    {Msg::RestoreLinkUnrestorable, u"ссылка %1 не восстанавливается",
     u"the link %1 cannot be restored"},
    {Msg::RestoreLinkNotMade, u"ссылку %1 не удалось создать; не перезаписана",
     u"cannot make the link %1; nothing overwritten"},
    {Msg::RestoreNoCopy, u"в карантине нет копии %1", u"the quarantine holds no copy of %1"},
    {Msg::RestoreCopyMismatch, u"копия %1 в карантине не совпадает с описью",
     u"the copy of %1 in the quarantine does not match the manifest"},
    {Msg::RestoreNameTaken, u"на носителе уже есть %1, или его не удалось создать; не перезаписан",
     u"the drive already holds %1, or it cannot be made; nothing overwritten"},
    {Msg::RestoreNotWritten, u"файл %1 не удалось записать на носитель",
     u"cannot write the file %1 to the drive"},
    {Msg::NoManifest, u"в «%1» нет описи карантина", u"'%1' holds no quarantine manifest"},
    {Msg::NoDriveWithSerial,
     u"носитель с серийным номером %1 не найден; укажите его: restore ПАПКА E:",
     u"no drive with the serial number %1; name it: restore FOLDER E:"},
    {Msg::RestoreStopped, u"восстановление прервано", u"restore stopped"},
    {Msg::Restored, u"Восстановлено файлов: %1, папок: %2", u"Restored files: %1, folders: %2"},
    {Msg::OutputFailed, u"не удалось записать %1", u"cannot write %1"},
    {Msg::StandardOutput, u"стандартный вывод", u"standard output"},
    {Msg::StandardError, u"стандартный поток ошибок", u"standard error"},
    {Msg::ReasonNoPermission, u"нет прав", u"permission denied"},
    {Msg::ReasonReadOnlyMedium, u"носитель только для чтения", u"the medium is read-only"},
    {Msg::ReasonWriteProtected, u"носитель защищён от записи", u"the medium is write-protected"},
    {Msg::ReasonBusy, u"занят", u"busy"},
    {Msg::ReasonOpenElsewhere, u"открыт другой программой", u"open in another program"},
    {Msg::ReasonFolderNotEmpty, u"папка не пуста", u"the folder is not empty"},
    {Msg::ReasonInputOutput, u"ошибка ввода-вывода", u"input/output error"},
    {Msg::ReasonNoSpace, u"нет места", u"no space left"},
    {Msg::ReasonStreamClosed, u"поток закрыт", u"the stream is closed"},
    {Msg::ReasonLinkNotFolder, u"ссылка, не папка", u"a link, not a folder"},
    {Msg::ReasonChangeNotTaken, u"система приняла изменение, но оно не состоялось",
     u"the system took the change, but it did not happen"},
    {Msg::ReasonErrorCode, u"ошибка %1", u"error %1"},
    {Msg::ProgressExamined, u"просмотрено записей: %1", u"entries examined: %1"},
    {Msg::ProgressFolder, u", папка %1", u", folder %1"},
    {Msg::Removable, u"съёмный", u"removable"},
    {Msg::Fixed, u"несъёмный", u"fixed"},
    // As the window writes them, word for word: the English report is made by matching these.
    {Msg::ReportStarted, u"Лечение носителя запущено в %1", u"Cleaning of the drive started at %1"},
    {Msg::ReportFoldersRestored, u">>> %1 папок восстановлено.", u">>> %1 folders restored."},
    {Msg::ReportFilesRestored, u">>> %1 файлов восстановлено.", u">>> %1 files restored."},
    {Msg::ReportVirusesRemoved, u">>> %1 вирусных элементов удалено.",
     u">>> %1 virus items removed."},
    {Msg::ReportJunkRemoved, u">>> %1 мусорных элементов удалено.", u">>> %1 junk items removed."},
    {Msg::ReportNoAttributes,
     u"Файловая система этого носителя не даёт Linux менять атрибуты файлов: скрытые файлы "
     u"могут остаться скрытыми в Windows.",
     u"The file system of this drive does not let Linux change file attributes: hidden files "
     u"may stay hidden in Windows."},
    {Msg::ReportClean, u"Готово! Странно... но тут всё относительно чисто! :)",
     u"Done! Strange... but it is fairly clean here! :)"},
    {Msg::ReportRestored, u"Готово! Ваши файлы возродились из пепла! :)",
     u"Done! Your files have risen from the ashes! :)"},
    {Msg::ReportNoMedia, u"В этом устройстве нет носителя информации!",
     u"There is no medium in this device!"},
    {Msg::ReportNoDrive, u"Не выбран носитель для лечения!", u"No drive chosen to clean!"},
    {Msg::ReportStopped, u"Процесс лечения прерван.", u"The clean was stopped."},
    {Msg::HelpUsage, u"Использование:", u"Usage:"},
    {Msg::HelpCommands, u"Команды:", u"Commands:"},
    {Msg::HelpOptions, u"Параметры (до команды или после неё):",
     u"Options (before the command or after it):"},
    {Msg::HelpExitCodes, u"Коды выхода:", u"Exit codes:"},
    {Msg::HelpOperandDrive, u"НОСИТЕЛЬ", u"DRIVE"},
    {Msg::HelpOperandFolder, u"ПАПКА", u"FOLDER"},
    {Msg::HelpOperandOptions, u"ПАРАМЕТРЫ", u"OPTIONS"},
    {Msg::HelpList, u"съёмные носители, как в списке окна (с --hdd и несъёмные)",
     u"the removable drives, as the window lists them (fixed ones too with --hdd)"},
    {Msg::HelpClean,
     u"лечит носитель: букву (E:) или, в Linux, точку монтирования или папку флешки",
     u"cleans a drive: its letter (E:) or, on Linux, a stick's mount point or folder"},
    {Msg::HelpWatch,
     u"ждёт носители и лечит каждый вставленный, по одному; уже вставленные — только с --now",
     u"waits for drives and cleans each one plugged in, one at a time; those already there "
     u"only with --now"},
    {Msg::HelpRestore, u"возвращает на носитель всё из карантина, ничего не перезаписывая",
     u"puts everything in the quarantine back on the drive, overwriting nothing"},
    {Msg::HelpRemoveFound, u"удалять папки FOUND.nnn", u"remove FOUND.nnn folders"},
    {Msg::HelpRemoveOfficeTemp,
     u"удалять временные файлы Office (~*); без этих двух — как в настройках окна",
     u"remove Office temporary files (~*); without these two, as the window's settings say"},
    {Msg::HelpJson, u"вместо отчёта — документ JSON со всеми действиями",
     u"a JSON document with every action in place of the report"},
    {Msg::HelpDryRun, u"только показать, что было бы сделано", u"only show what would be done"},
    {Msg::HelpQuarantine, u"перед удалением копировать в ПАПКУ (вне носителя)",
     u"copy into FOLDER (off the drive) before removing"},
    {Msg::HelpHdd, u"и несъёмные диски", u"fixed disks too"},
    {Msg::HelpNow, u"watch: сразу лечить уже вставленные носители",
     u"watch: clean the drives already plugged in at once"},
    {Msg::HelpHelp, u"эта справка", u"this help"},
    {Msg::HelpVersion, u"версия программы", u"the program's version"},
    {Msg::HelpSwitchValues,
     u"Значение переключателя: 1/0, yes/no, true/false, on/off (--json=no,\n"
     u"--remove-found 0); без значения — 1.",
     u"A switch takes 1/0, yes/no, true/false, on/off (--json=no, --remove-found 0);\n"
     u"alone it means 1."},
    {Msg::HelpSchema,
     u"Поля документов --json описаны в схеме JSON tarvalis-cli.schema.json\n"
     u"(man tarvalis-cli).",
     u"The fields of the --json documents are described by the JSON Schema\n"
     u"tarvalis-cli.schema.json (man tarvalis-cli)."},
    {Msg::HelpExitDone, u"лечение закончено", u"the run ended normally"},
    {Msg::HelpExitNoMedia, u"нет носителя, его не удалось прочитать, или не удалось записать вывод",
     u"no medium, the drive cannot be read, or the output cannot be written"},
    {Msg::HelpExitUsage, u"ошибка в командной строке или нет такого носителя",
     u"a usage error, or no such drive"},
    {Msg::HelpExitLeftBehind, u"лечение закончено, но что-то не удалось удалить или сбросить",
     u"the clean ended, but some item could not be removed or reset"},
    {Msg::HelpExitStopped, u"прервано (Ctrl+C)", u"stopped (Ctrl+C)"},
    {Msg::WindowHelp,
     u"Использование: %1 [--help | --version]\n"
     u"Открывает окно Тарвалиса: лечит съёмные носители от autorun-вирусов.\n"
     u"Из командной строки и для сценариев: tarvalis-cli --help.\n",
     u"Usage: %1 [--help | --version]\n"
     u"Opens the window of Тарвалис, which cures removable drives of autorun worms\n"
     u"(its interface is in Russian). For the command line and scripts:\n"
     u"tarvalis-cli --help.\n"},
};

constexpr bool InIdOrder() {
    if (std::size(kMessages) != static_cast<std::size_t>(Msg::Count)) return false;
    for (std::size_t i = 0; i < std::size(kMessages); ++i)
        if (kMessages[i].id != static_cast<Msg>(i)) return false;
    return true;
}
static_assert(InIdOrder(), "one row per message id, in the order of the ids");

std::atomic<Language> gLanguage{Language::Russian};

std::u16string_view Template(Language language, Msg id) {
    const Row& row = kMessages[static_cast<std::size_t>(id)];
    return language == Language::Russian ? row.russian : row.english;
}

std::u16string Fill(std::u16string_view text, std::initializer_list<std::u16string_view> args) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t n = i + 1 < text.size() ? text[i + 1] - u'1' : args.size();
        if (text[i] == u'%' && n < args.size()) {
            out.append(args.begin()[n]);
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The line in English when it is one the window writes ("%1" standing for any text).
std::u16string ReportLine(std::u16string_view line) {
    for (int i = static_cast<int>(Msg::ReportStarted); i <= static_cast<int>(Msg::ReportStopped);
         ++i) {
        const Msg id = static_cast<Msg>(i);
        const std::u16string_view russian = Template(Language::Russian, id);
        const std::size_t hole = russian.find(u"%1");
        if (hole == std::u16string_view::npos) {
            if (line == russian) return std::u16string(Template(Language::English, id));
            continue;
        }
        const std::u16string_view before = russian.substr(0, hole);
        const std::u16string_view after = russian.substr(hole + 2);
        if (line.size() >= before.size() + after.size() && line.starts_with(before) &&
            line.ends_with(after)) {
            const std::u16string_view value =
                line.substr(before.size(), line.size() - before.size() - after.size());
            return Fill(Template(Language::English, id), {value});
        }
    }
    return std::u16string(line);
}

}  // namespace

void SetLanguage(Language language) {
    gLanguage.store(language);
}

Language CurrentLanguage() {
    return gLanguage.load();
}

std::u16string TextIn(Language language, Msg id, std::initializer_list<std::u16string_view> args) {
    return Fill(Template(language, id), args);
}

std::u16string Text(Msg id, std::initializer_list<std::u16string_view> args) {
    return TextIn(CurrentLanguage(), id, args);
}

std::u16string ReportText(std::u16string_view windowReport) {
    if (CurrentLanguage() == Language::Russian) return std::u16string(windowReport);
    std::u16string out;
    std::size_t start = 0;
    while (start <= windowReport.size()) {
        std::size_t end = windowReport.find(u'\n', start);
        if (end == std::u16string_view::npos) end = windowReport.size();
        std::u16string_view line = windowReport.substr(start, end - start);
        const bool cr = !line.empty() && line.back() == u'\r';
        if (cr) line.remove_suffix(1);
        out += ReportLine(line);
        if (cr) out += u'\r';
        if (end == windowReport.size()) break;
        out += u'\n';
        start = end + 1;
    }
    return out;
}

std::u16string ReasonText(const FailureReason& reason) {
    switch (reason.kind) {
        case FailureKind::None:
            return {};
        case FailureKind::NoPermission:
            return Text(Msg::ReasonNoPermission);
        case FailureKind::ReadOnlyMedium:
            return Text(Msg::ReasonReadOnlyMedium);
        case FailureKind::WriteProtected:
            return Text(Msg::ReasonWriteProtected);
        case FailureKind::Busy:
            return Text(Msg::ReasonBusy);
        case FailureKind::OpenElsewhere:
            return Text(Msg::ReasonOpenElsewhere);
        case FailureKind::FolderNotEmpty:
            return Text(Msg::ReasonFolderNotEmpty);
        case FailureKind::InputOutput:
            return Text(Msg::ReasonInputOutput);
        case FailureKind::NoSpace:
            return Text(Msg::ReasonNoSpace);
        case FailureKind::StreamClosed:
            return Text(Msg::ReasonStreamClosed);
        case FailureKind::LinkNotFolder:
            return Text(Msg::ReasonLinkNotFolder);
        case FailureKind::ChangeNotTaken:
            return Text(Msg::ReasonChangeNotTaken);
        case FailureKind::System:
            break;
    }
    if (!reason.systemText.empty()) return reason.systemText;
    std::u16string code;
    for (const char c : std::to_string(reason.code)) code += static_cast<char16_t>(c);
    return Text(Msg::ReasonErrorCode, {code});
}

std::u16string WriteFailureText(const WriteFailure& failure) {
    return Text(failure.stream == OutputStream::Out ? Msg::StandardOutput : Msg::StandardError) +
           u": " + ReasonText(failure.reason);
}

bool IsRussianLocale(std::string_view value) {
    return value.size() >= 2 && value[0] == 'r' && value[1] == 'u' &&
           (value.size() == 2 || value[2] == '_' || value[2] == '.' || value[2] == '@');
}

}  // namespace tarvalis
