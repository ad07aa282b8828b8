// Writes help.rtf and history.rtf, the two documents the program shows in its rich-text
// editors, so that they can be rebuilt and reviewed as source instead of hand-edited bytes.
//
//   make_documents <folder>          writes both documents into <folder>
//   make_documents --check <folder>  exits with 1 unless the documents in <folder> are current
//
// The documents go to the editor byte for byte, so their sizes are fixed; the generator refuses
// to write a document whose size has drifted.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kHelpSize = 2502;
constexpr std::size_t kHistorySize = 11934;

// How the non-ASCII characters of a run are written. RichEdit reads `\'hh` by the charset of
// the font in force, so a Cp1251 run must sit in a charset-204 font; `\uN?` needs no charset.
enum class Escape { Unicode, Cp1251 };

char32_t NextCodePoint(std::string_view utf8, std::size_t& i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(utf8[k]); };
    unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    char32_t cp = lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (byte(i + k) & 0x3F);
    i += extra + 1;
    return cp;
}

// Only what the documents use: the Russian alphabet and the en dash.
int Cp1251Byte(char32_t cp) {
    if (cp >= 0x410 && cp <= 0x44F) return 0xC0 + static_cast<int>(cp - 0x410);
    if (cp == 0x401) return 0xA8;  // Ё
    if (cp == 0x451) return 0xB8;  // ё
    if (cp == 0x2013) return 0x96;
    if (cp == 0x2116) return 0xB9;  // №
    return -1;
}

class RtfWriter {
  public:
    // A control word such as "\\par"; the writer adds the delimiter when the next text needs one.
    void Word(std::string_view word) {
        out_ += word;
        afterWord_ = true;
    }
    // Markup that ends itself: braces, line breaks, complete groups.
    void Markup(std::string_view markup) {
        out_ += markup;
        afterWord_ = false;
    }
    bool Text(std::string_view utf8, Escape escape) {
        for (std::size_t i = 0; i < utf8.size();) {
            char32_t cp = NextCodePoint(utf8, i);
            if (cp < 0x80) {
                char c = static_cast<char>(cp);
                bool alnum =
                    (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
                if (afterWord_ && (alnum || c == ' ' || c == '-')) out_ += ' ';
                if (c == '\\' || c == '{' || c == '}') out_ += '\\';
                out_ += c;
            } else if (escape == Escape::Unicode) {
                long value = static_cast<long>(cp);
                if (cp > 0xFFFF) return false;
                if (value > 32767) value -= 65536;
                out_ += "\\u" + std::to_string(value) + "?";
            } else {
                int b = Cp1251Byte(cp);
                if (b < 0) return false;
                static const char kHex[] = "0123456789abcdef";
                out_ += "\\'";
                out_ += kHex[b >> 4];
                out_ += kHex[b & 15];
            }
            afterWord_ = false;
        }
        return true;
    }
    const std::string& Bytes() const { return out_; }

  private:
    std::string out_;
    bool afterWord_ = false;
};

// One line of a document with the formatting it is shown in.
struct Line {
    std::string_view text;
    Escape escape;
    int color;  // colour table index, 0 for the default colour
    bool bold;
};

// Emits the lines one paragraph each, changing font, colour and weight only where they change.
bool WriteLines(RtfWriter& w, const std::vector<Line>& lines, int unicodeFont, int cp1251Font,
                int font, int color, bool bold) {
    for (const Line& line : lines) {
        if (!line.text.empty()) {
            int wantFont = line.escape == Escape::Unicode ? unicodeFont : cp1251Font;
            if (wantFont != font) w.Word("\\f" + std::to_string(font = wantFont));
            if (line.color != color) w.Word("\\cf" + std::to_string(color = line.color));
            if (line.bold != bold) w.Word((bold = line.bold) ? "\\b" : "\\b0");
            if (!w.Text(line.text, line.escape)) return false;
        }
        w.Word("\\par");
        w.Markup("\r\n");
    }
    return true;
}

bool MakeHelp(std::string& out) {
    using E = Escape;
    // The credits are placeholders: invented names, an example address, an invented town.
    const std::vector<Line> lines = {
        {"Это программа для быстрой очистки флешек", E::Unicode, 0, false},
        {" от некоторых вирусов и разнообразного мусора.", E::Unicode, 0, false},
        {"Выбирайте свою флешку в списке и жмите", E::Unicode, 0, false},
        {"кнопку \"Вылечить!\". Вот и всё.", E::Unicode, 0, false},
        {"", E::Cp1251, 0, false},
        {"Разработка, дизайн:", E::Cp1251, 1, true},
        {"Алексей Примеров", E::Unicode, 2, false},
        {"alexey.primerov@mail.example.org", E::Cp1251, 2, false},
        {"", E::Cp1251, 0, false},
        {"Основной генератор идей:", E::Cp1251, 1, true},
        {"Борис Задумкин", E::Unicode, 2, false},
        {"", E::Cp1251, 0, false},
        {"Бета-тестирование и дельные советы:", E::Unicode, 1, true},
        {"Вера Проверкина", E::Unicode, 2, false},
        {"Глеб Отладкин", E::Unicode, 2, false},
        {"Дарья Сборкина", E::Unicode, 2, false},
        {"", E::Cp1251, 0, false},
        {"Кружок юных программистов при школе № 7, г. Вымышленск. Лето 2012 г.", E::Cp1251, 1,
         false},
    };
    RtfWriter w;
    w.Markup(
        "{\\rtf1\\ansi\\ansicpg1251\\deff0\\deflang1049\\deflangfe1049"
        "{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}"
        "{\\f1\\fswiss\\fcharset204 Arial CYR{\\*\\falt Arial};}}\r\n"
        "{\\colortbl ;\\red102\\green102\\blue102;\\red165\\green165\\blue165;"
        "\\red128\\green128\\blue128;\\red51\\green51\\blue51;}\r\n"
        "{\\*\\generator Tarvalis make_documents;}");
    w.Word("\\viewkind4\\uc1\\pard\\qc\\f0\\cf0\\fs16");
    if (!WriteLines(w, lines, 0, 1, 0, 0, false)) return false;
    w.Markup("}");
    out = w.Bytes();
    return true;
}

struct Section {
    std::string_view version;
    std::string_view date;  // empty for the oldest versions, which were released undated
    std::vector<std::string_view> changes;  // "marker text"; a text without a marker runs on
};

bool MakeHistory(std::string& out) {
    const std::vector<Section> sections = {
        {"1.93",
         "16.06.2012",
         {"! Переработан обход корня флешки: очистка идёт заметно быстрее,",
          "  особенно на флешках с тысячами файлов",
          "+ Распознаются новые папки червей, которые прячутся под видом корзины",
          "* Исправлено зависание при извлечении флешки прямо во время очистки",
          "* Остановка очистки срабатывает сразу, а не после поиска по всей флешке"}},
        {"1.92",
         "14.05.2012",
         {"+ Удаляются ярлыки-приманки, которые черви оставляют вместо спрятанных папок",
          "* Исправлен подсчёт восстановленных файлов в отчёте",
          "* Отчёт больше не мигает при быстрой очистке"}},
        {"1.91",
         "05.05.2012",
         {"* Исправлена ошибка, из-за которой список флешек иногда оставался пустым",
          "* Мелкие исправления в интерфейсе"}},
        {"1.90",
         "04.05.2012",
         {"! Новая панель настроек с отдельными параметрами очистки",
          "+ Параметр \"Удалять временные файлы Office\": файлы вида ~$doc.docx,",
          "  которые остаются на флешке, если вынуть её до закрытия документа",
          "+ Параметр \"Удалять папки FOUND\", которые создаёт проверка диска",
          "+ После обновления программы один раз показывается история изменений"}},
        {"1.81 Beta",
         "13.03.2012",
         {"* Исправлена работа под Windows 7 без прав администратора",
          "* Кнопка \"Открыть носитель\" теперь открывает именно очищенную флешку",
          "* Окно программы больше не прячется за другими окнами"}},
        {"1.80 Beta",
         "01.02.2012",
         {"! Полностью новый интерфейс: выезжающие панели справки, настроек и отчёта",
          "+ Анимация во время очистки, чтобы было видно, что программа работает",
          "- Убран вопрос \"Вы уверены?\" перед началом очистки"}},
        {"1.71",
         "10.01.2012",
         {"* Исправлено снятие атрибутов у папок с очень длинными именами",
          "* Флешка с пустой меткой тома показывается в списке без лишних пробелов"}},
        {"1.70",
         "30.12.2011",
         {"+ Поиск известного заражённого исполняемого файла по всей флешке,",
          "  а не только в её корне", "+ Очистку можно остановить той же кнопкой"}},
        {"1.60",
         "25.10.2011",
         {"+ Программа сама замечает, что флешку вставили или вынули",
          "* Кардридер без карты появляется в списке, как только карту вставят"}},
        {"1.51", "19.10.2011", {"* Исправлен вылет при очистке флешки без метки тома"}},
        {"1.50",
         "19.10.2011",
         {"+ Удаляются файлы-приманки, имена которых начинаются с особой буквы",
          "+ Отчёт о проделанной работе: папки, файлы, вирусы и мусор"}},
        {"1.42",
         "18.10.2011",
         {"* Не трогаются системные папки флешки, например", "  System Volume Information"}},
        {"1.41",
         "14.10.2011",
         {"* Исправлен вылет при флешке, защищённой от записи",
          "* Удаление скрытых файлов больше не выдаёт ошибку"}},
        {"1.40",
         "14.10.2011",
         {"+ Параметр показа жёстких дисков в списке",
          "- Удалена проверка обновлений через интернет, она вернётся позже"}},
        {"1.30",
         "14.10.2011",
         {"+ Поддержка Windows Vista и Windows 7",
          "* Исправлено определение съёмных дисков на Windows XP SP2"}},
        {"1.20",
         "12.10.2011",
         {"+ Удаляется autorun.inf, даже если он скрытый, системный и только для чтения",
          "+ Удаляются папки, которые черви создают в корне флешки"}},
        {"1.11", "10.10.2011", {"* Исправлено восстановление скрытых файлов в корне флешки"}},
        {"1.10",
         "08.10.2011",
         {"+ Список флешек вместо ввода буквы диска вручную", "* Ускорено снятие атрибутов"}},
        {"1.04", "", {"* Мелкие исправления в окне программы и в справке."}},
        {"1.03", "", {"* Программа не запускается второй раз, пока работает первая"}},
        {"1.00",
         "",
         {"! Первая версия: восстановление скрытых папок и файлов, удаление autorun.inf"}},
    };
    RtfWriter w;
    w.Markup(
        "{\\rtf1\\ansi\\ansicpg1251\\deff0\\deflang1049\\deflangfe1049\\deftab284"
        "{\\fonttbl{\\f0\\fswiss\\fprq2\\fcharset204 Arial CYR{\\*\\falt Arial};}"
        "{\\f1\\fswiss\\fprq2\\fcharset0 Arial;}{\\f2\\fnil\\fcharset0 Calibri;}}\r\n"
        "{\\colortbl ;\\red102\\green102\\blue102;}\r\n"
        "{\\*\\generator Tarvalis make_documents;}");
    w.Word("\\viewkind4\\uc1\\pard\\ql\\cf1\\f0\\fs16");
    bool first = true;
    for (const Section& s : sections) {
        if (!first) {
            w.Word("\\par");
            w.Markup("\r\n");
        }
        first = false;
        // The version number is plain ASCII and goes in the charset-0 Arial; the Cyrillic words and
        // the dash (0x96 in code page 1251) in the charset-204 Arial CYR.
        if (!w.Text("Что нового в версии ", Escape::Cp1251)) return false;
        w.Word("\\f1");
        w.Text(s.version, Escape::Cp1251);
        w.Word("\\f0");
        if (!s.date.empty()) {
            w.Text(" – ", Escape::Cp1251);
            w.Text(s.date, Escape::Cp1251);
        }
        w.Word("\\par");
        w.Markup("\r\n");
        for (std::string_view change : s.changes) {
            // "M text": the marker, a tab, the text; "  text" continues the change above.
            if (change.size() < 2 || change[1] != ' ') return false;
            if (change[0] != ' ') w.Text(change.substr(0, 1), Escape::Cp1251);
            w.Word("\\tab");
            if (!w.Text(change.substr(2), Escape::Cp1251)) return false;
            w.Word("\\par");
            w.Markup("\r\n");
        }
    }
    // The closing empty paragraph in Calibri 11 pt.
    w.Word("\\pard\\cf0\\f2\\fs22\\par");
    w.Markup("\r\n}");
    out = w.Bytes();
    return true;
}

bool Make(std::string& help, std::string& history) {
    if (!MakeHelp(help) || !MakeHistory(history)) {
        std::fprintf(stderr, "make_documents: a character has no escape\n");
        return false;
    }
    bool ok = true;
    if (help.size() != kHelpSize) {
        std::fprintf(stderr, "make_documents: help.rtf is %zu bytes, not %zu\n", help.size(),
                     kHelpSize);
        ok = false;
    }
    if (history.size() != kHistorySize) {
        std::fprintf(stderr, "make_documents: history.rtf is %zu bytes, not %zu\n", history.size(),
                     kHistorySize);
        ok = false;
    }
    return ok;
}

bool ReadFile(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    bool check = argc == 3 && std::string_view(argv[1]) == "--check";
    if (argc != 2 && !check) {
        std::fprintf(stderr, "usage: make_documents [--check] <folder>\n");
        return 2;
    }
    std::string folder = argv[argc - 1];
    std::string help, history;
    if (!Make(help, history)) return 1;
    const struct {
        const char* name;
        const std::string& bytes;
    } documents[] = {{"help.rtf", help}, {"history.rtf", history}};
    int status = 0;
    for (const auto& d : documents) {
        std::string path = folder + "/" + d.name;
        if (check) {
            std::string stored;
            if (!ReadFile(path, stored) || stored != d.bytes) {
                std::fprintf(stderr, "make_documents: %s is not what the generator makes\n",
                             path.c_str());
                status = 1;
            }
        } else if (!WriteFile(path, d.bytes)) {
            std::fprintf(stderr, "make_documents: cannot write %s\n", path.c_str());
            status = 1;
        }
    }
    return status;
}
