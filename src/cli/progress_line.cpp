#include "cli/progress_line.h"

#include <algorithm>
#include <string>

#include "cli/formatting.h"
#include "cli/messages.h"
#include "text/text.h"

namespace tarvalis {

namespace {

// The line is redrawn over itself with a carriage return and padded with spaces rather than
// cleared with an escape sequence, which older Windows consoles print as it stands.
constexpr std::size_t kProgressWidth = 79;

}  // namespace

void ProgressLine::Show(CountingFileSystem& counting, std::u16string_view drive,
                        std::u16string_view root) {
    std::u16string text = Text(Msg::ProgressExamined,
                               {FormatDecimal(static_cast<std::int64_t>(counting.Examined()))});
    std::u16string folder = counting.CurrentFolder();
    if (folder.size() > 3 && folder.back() == u'\\') folder.pop_back();
    if (!folder.empty()) folder = UserPath(drive, folder, console_.PathSeparator(), root);
    folder = EscapeForTerminal(folder);
    const std::size_t room = kProgressWidth - std::min(kProgressWidth, text.size() + 8);
    if (room < 2)
        folder.clear();
    else if (folder.size() > room)
        folder = Join({u"…", folder.substr(folder.size() - room + 1)});
    if (!folder.empty()) text += Text(Msg::ProgressFolder, {folder});
    if (text.size() < kProgressWidth) text.append(kProgressWidth - text.size(), u' ');
    console_.WriteError(Join({u"\r", text}));
    shown_ = true;
}

void ProgressLine::End() {
    if (shown_) console_.WriteError(Join({u"\r", std::u16string(kProgressWidth, u' '), u"\r"}));
    shown_ = false;
}

}  // namespace tarvalis
