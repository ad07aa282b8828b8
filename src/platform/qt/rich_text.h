#pragma once

#include <string_view>

class QFont;
class QTextDocument;

namespace tarvalis {

// Replaces the document's content with a text handed to a rich-text editor: a text that
// starts with "{\rtf" is read as RTF, anything else is shown as it stands.
void FillDocument(QTextDocument& document, std::string_view text, const QFont& baseFont);

}  // namespace tarvalis
