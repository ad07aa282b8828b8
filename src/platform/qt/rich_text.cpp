#include "platform/qt/rich_text.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

#include "platform/qt/qt_text.h"
#include "rtf/rtf_reader.h"

namespace tarvalis {

namespace {

bool IsRtf(std::string_view text) {
    return text.substr(0, 5) == "{\\rtf";
}

// Pixels per inch of the Windows layout that the documents were written for.
constexpr qreal kLogicalDpi = 96.0;

// The document's default tab stop (\deftab, in twips; RTF's default is half an inch) in pixels.
qreal DefaultTabStop(std::string_view rtf) {
    int twips = 720;
    const std::size_t at = rtf.find("\\deftab");
    if (at != std::string_view::npos) {
        int value = 0, digits = 0;
        for (std::size_t i = at + 7; i < rtf.size() && digits < 6 && rtf[i] >= '0' && rtf[i] <= '9';
             ++i, ++digits)
            value = value * 10 + (rtf[i] - '0');
        if (digits > 0 && value > 0) twips = value;
    }
    return twips * kLogicalDpi / 1440.0;
}

QTextCharFormat CharFormat(const RtfFormat& run, const RtfDocument& document) {
    QTextCharFormat format;
    format.setFontWeight(run.bold ? QFont::Bold : QFont::Normal);
    if (run.color) {
        const std::uint32_t rgb = *run.color;
        format.setForeground(QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
    }
    if (run.halfPoints > 0) format.setFontPointSize(run.halfPoints / 2.0);
    if (!run.font.empty()) {
        QStringList families{ToQString(run.font)};
        // "Arial CYR" and its kind are gone from today's systems; the document names the face
        // it stands for.
        for (const RtfFont& font : document.fonts) {
            if (font.name == run.font && !font.altName.empty())
                families.append(ToQString(font.altName));
        }
        format.setFontFamilies(families);
    }
    return format;
}

void FillFromRtf(QTextDocument& document, std::string_view rtf) {
    const RtfDocument parsed = ReadRtf(rtf);
    QTextCursor cursor(&document);
    bool first = true;
    for (const RtfParagraph& paragraph : parsed.paragraphs) {
        QTextBlockFormat block;
        switch (paragraph.align) {
            case RtfAlignment::Center:
                block.setAlignment(Qt::AlignHCenter);
                break;
            case RtfAlignment::Right:
                block.setAlignment(Qt::AlignRight);
                break;
            case RtfAlignment::Justify:
                block.setAlignment(Qt::AlignJustify);
                break;
            case RtfAlignment::Left:
                block.setAlignment(Qt::AlignLeft);
                break;
        }
        if (first) {
            cursor.setBlockFormat(block);
            first = false;
        } else {
            cursor.insertBlock(block);
        }
        // The paragraph mark's format gives an empty line its height.
        cursor.setBlockCharFormat(CharFormat(paragraph.mark, parsed));
        for (const RtfRun& run : paragraph.runs)
            cursor.insertText(ToQString(run.text), CharFormat(run.format, parsed));
    }
}

}  // namespace

void FillDocument(QTextDocument& document, std::string_view text, const QFont& baseFont) {
    document.clear();
    document.setDefaultFont(baseFont);
    const QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
    if (!IsRtf(text)) {
        document.setPlainText(QString::fromUtf8(bytes));
        return;
    }
    QTextOption option = document.defaultTextOption();
    option.setTabStopDistance(DefaultTabStop(text));
    document.setDefaultTextOption(option);
    FillFromRtf(document, text);
}

}  // namespace tarvalis
