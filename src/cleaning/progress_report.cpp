/*
 * Turns the clean's counters into the text of LogView; a removal or restore raises its counter
 * first and then calls this, so the log shows the new total.
 */
#include "cleaning/progress_report.h"

#include <string>

#include "core/program.h"
#include "text/text.h"

namespace tarvalis {

void ShowProgressReport(Program& program, std::u16string_view startTime) {
    const CleanCounters& c = program.counters;
    // With a value of 3 the line starts with ">>> 3"; words brings its own leading space.
    auto counterLine = [](std::int32_t value, std::u16string_view words) {
        std::u16string line = u">>> ";
        line += FormatDecimal(value);
        line += words;
        return line;
    };
    // Clearing also drops lines appended by other code, so CleanDrive adds its closing lines after
    // the last report.
    LogViewClear(program);
    std::u16string header = u"Лечение носителя запущено в ";
    header += startTime;
    LogViewAppendLine(program, header);
    LogViewAppendLine(program, u"");
    LogViewAppendLine(program, counterLine(c.foldersRestored, u" папок восстановлено."));
    LogViewAppendLine(program, counterLine(c.filesRestored, u" файлов восстановлено."));
    LogViewAppendLine(program, counterLine(c.virusesRemoved, u" вирусных элементов удалено."));
    LogViewAppendLine(program, counterLine(c.junkRemoved, u" мусорных элементов удалено."));
    program.platform.windows.Repaint();
}

}  // namespace tarvalis
