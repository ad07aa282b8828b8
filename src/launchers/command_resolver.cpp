// What a command line runs, read as Windows would run it from a shortcut or autorun.inf on a
// stick whose drive letter is not known: only the names that land on the stick are kept.

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "launchers/launchers.h"
#include "text/text.h"

namespace tarvalis {

namespace {

using std::u16string;
using std::u16string_view;

// Nested cmd /c, start and rundll32 trampolines deeper than this are not a command a worm needs
// and would only let a crafted line make the resolver work without end.
constexpr int kMaxDepth = 6;

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

u16string_view Trim(u16string_view s) {
    while (!s.empty() && (IsBlank(s.front()) || s.front() == u'\r' || s.front() == u'\n'))
        s.remove_prefix(1);
    while (!s.empty() && (IsBlank(s.back()) || s.back() == u'\r' || s.back() == u'\n'))
        s.remove_suffix(1);
    return s;
}

bool StartsWithIgnoreCase(u16string_view s, u16string_view prefix) {
    return s.size() >= prefix.size() && EqualsIgnoreCase(s.substr(0, prefix.size()), prefix);
}

bool EndsWithIgnoreCase(u16string_view s, u16string_view suffix) {
    return s.size() >= suffix.size() &&
           EqualsIgnoreCase(s.substr(s.size() - suffix.size()), suffix);
}

template <std::size_t N>
bool OneOf(u16string_view lowered, const std::array<u16string_view, N>& names) {
    return std::find(names.begin(), names.end(), lowered) != names.end();
}

// One word of a command line as a program's argument parser sees it: quotes group and vanish.
// end is the offset just past the word in the text it came from, for "the rest of the line".
struct Word {
    u16string text;
    bool quoted = false;
    std::size_t start = 0;
    std::size_t end = 0;
};

std::vector<Word> SplitWords(u16string_view s) {
    std::vector<Word> words;
    std::size_t i = 0;
    while (true) {
        while (i < s.size() && IsBlank(s[i])) ++i;
        if (i >= s.size()) break;
        Word w;
        w.quoted = s[i] == u'"';
        w.start = i;
        bool inQuotes = false;
        for (; i < s.size() && (inQuotes || !IsBlank(s[i])); ++i) {
            if (s[i] == u'"')
                inQuotes = !inQuotes;
            else
                w.text.push_back(s[i]);
        }
        w.end = i;
        words.push_back(std::move(w));
    }
    return words;
}

u16string_view RestAfter(u16string_view s, const Word& w) {
    return w.end < s.size() ? s.substr(w.end) : u16string_view();
}

// The programs of Windows itself, by base name without .exe or .com. A bare name among them is
// the system's, whatever the stick holds: it is what every write-up shows them run as.
constexpr std::array<u16string_view, 34> kSystemPrograms = {
    u"cmd",      u"wscript",  u"cscript",  u"rundll32", u"mshta",   u"powershell", u"pwsh",
    u"msiexec",  u"explorer", u"regsvr32", u"control",  u"conhost", u"notepad",    u"write",
    u"wordpad",  u"mspaint",  u"calc",     u"regedit",  u"reg",     u"schtasks",   u"taskkill",
    u"attrib",   u"xcopy",    u"robocopy", u"ping",     u"timeout", u"certutil",   u"bitsadmin",
    u"forfiles", u"wmic",     u"hh",       u"iexplore", u"runonce", u"sc"};

// The libraries of Windows that rundll32 and regsvr32 are told to load by bare name; they come
// from the system folder, which LoadLibrary searches before the current one.
constexpr std::array<u16string_view, 24> kSystemLibraries = {
    u"shell32", u"url",       u"zipfldr",  u"ieframe",  u"shdocvw", u"mshtml",
    u"advpack", u"ieadvpack", u"setupapi", u"syssetup", u"pcwutl",  u"scrobj",
    u"user32",  u"kernel32",  u"shimgvw",  u"printui",  u"keymgr",  u"dfshim",
    u"comsvcs", u"desk",      u"appwiz",   u"inetcpl",  u"sysdm",   u"photoviewer"};

// What ShellExecute, start and cmd run rather than open. ps1 is left out: the shell opens it in
// Notepad; only powershell -File runs it, and that is read where it is named.
constexpr std::array<u16string_view, 18> kRunExtensions = {
    u"exe", u"com", u"scr", u"bat", u"cmd", u"pif", u"vbs", u"vbe", u"js",
    u"jse", u"wsf", u"wsh", u"hta", u"msi", u"msp", u"cpl", u"jar", u"msc"};

// What cmd and start try, in order, after a program name written without an extension.
constexpr std::array<u16string_view, 10> kSearchExtensions = {
    u"com", u"exe", u"bat", u"cmd", u"vbs", u"vbe", u"js", u"jse", u"wsf", u"wsh"};

// The top folders of a drive that belong to Windows: a program there is the system's, on
// whatever letter it is spelled.
constexpr std::array<u16string_view, 4> kSystemFolders = {u"windows", u"winnt", u"program files",
                                                          u"program files (x86)"};

u16string LowerProgramName(u16string_view baseName) {
    u16string lower = ToLower(baseName);
    for (u16string_view ext : {u16string_view(u".exe"), u16string_view(u".com")}) {
        if (lower.size() > ext.size() && lower.ends_with(ext)) {
            lower.resize(lower.size() - ext.size());
            break;
        }
    }
    return lower;
}

u16string LowerLibraryName(u16string_view baseName) {
    u16string lower = ToLower(baseName);
    if (lower.size() > 4 && lower.ends_with(u".dll")) lower.resize(lower.size() - 4);
    return lower;
}

// Where a name lands: on the stick (path drive-relative), in Windows (name is its lower-case
// base name), or somewhere that cannot be told (another machine, an environment variable).
struct Place {
    enum Kind { Stick, System, Unknown } kind = Unknown;
    u16string path;  // empty for the root itself
    u16string name;
    bool hasFolder = false;  // written with a folder or a drive, not as a bare name
};

// The folder of the stick names are resolved in; none when it is off the stick or unknowable.
using Folder = std::optional<u16string>;

enum class NameKind { Program, Library, File };

bool IsSystemName(u16string_view baseName, NameKind kind) {
    if (kind == NameKind::Program) return OneOf(LowerProgramName(baseName), kSystemPrograms);
    if (kind == NameKind::Library) return OneOf(LowerLibraryName(baseName), kSystemLibraries);
    return false;
}

bool HasEnvironmentVariable(u16string_view s) {
    std::size_t open = s.find(u'%');
    return open != u16string_view::npos && s.find(u'%', open + 1) != u16string_view::npos;
}

bool IsValidComponent(u16string_view c) {
    for (char16_t ch : c) {
        if (ch < 0x20 || ch == u':' || ch == u'*' || ch == u'?' || ch == u'"' || ch == u'<' ||
            ch == u'>' || ch == u'|')
            return false;
    }
    return true;
}

Place Locate(u16string_view name, const Folder& current, NameKind kind) {
    u16string s(Trim(name));
    std::replace(s.begin(), s.end(), u'/', u'\\');
    Place place;
    if (s.empty()) return place;
    if (EqualsIgnoreCase(s, u"%comspec%")) {
        place.kind = Place::System;
        place.name = u"cmd";
        return place;
    }
    // \\server\share, \\?\ and \\.\ are another machine's or a device's, never the stick's.
    if (s.starts_with(u"\\\\")) return place;

    u16string_view rest(s);
    bool absolute = false;
    if (rest.size() >= 2 && rest[1] == u':' &&
        ((rest[0] >= u'A' && rest[0] <= u'Z') || (rest[0] >= u'a' && rest[0] <= u'z'))) {
        rest.remove_prefix(2);
        absolute = true;
    } else if (StartsWithIgnoreCase(rest, u"%~d0")) {
        rest.remove_prefix(4);
        absolute = true;
    } else if (StartsWithIgnoreCase(rest, u"%cd%")) {
        rest.remove_prefix(4);
        while (!rest.empty() && rest.front() == u'\\') rest.remove_prefix(1);
    } else if (rest.front() == u'\\') {
        absolute = true;
    }

    std::size_t lastSlash = rest.find_last_of(u'\\');
    u16string_view baseName = lastSlash == u16string_view::npos ? rest : rest.substr(lastSlash + 1);
    bool hasFolder = absolute || lastSlash != u16string_view::npos;
    // Any other variable (%windir%, %temp%, %appdata%, ...) names a folder of the PC, not of
    // the stick, and its value is not known here: the name is the system's when it is one of
    // Windows' programs, else it cannot be placed and is dropped.
    if (HasEnvironmentVariable(rest)) {
        if (!HasEnvironmentVariable(baseName) && IsSystemName(baseName, kind)) {
            place.kind = Place::System;
            place.name = ToLower(baseName);
        }
        return place;
    }
    if (!hasFolder && IsSystemName(baseName, kind)) {
        place.kind = Place::System;
        place.name = ToLower(baseName);
        return place;
    }

    std::vector<u16string> parts;
    if (!absolute) {
        if (!current) return place;
        u16string_view folder(*current);
        while (!folder.empty()) {
            std::size_t slash = folder.find(u'\\');
            parts.emplace_back(folder.substr(0, slash));
            folder = slash == u16string_view::npos ? u16string_view() : folder.substr(slash + 1);
        }
    }
    bool first = true;
    while (true) {
        std::size_t slash = rest.find(u'\\');
        u16string_view part = rest.substr(0, slash);
        if (part == u"..") {
            // Above the root is off the stick.
            if (parts.empty()) return place;
            parts.pop_back();
        } else if (part != u"." && !part.empty()) {
            // Windows drops a component's trailing dots and spaces before it looks the name up.
            std::size_t keep = part.find_last_not_of(u". ");
            if (keep != u16string_view::npos) {
                part = part.substr(0, keep + 1);
                if (!IsValidComponent(part)) return place;
                if (first && absolute && OneOf(ToLower(part), kSystemFolders)) {
                    place.kind = Place::System;
                    place.name = ToLower(baseName);
                    return place;
                }
                parts.emplace_back(part);
            }
            first = false;
        }
        if (slash == u16string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    place.kind = Place::Stick;
    place.hasFolder = hasFolder;
    if (parts.empty()) return place;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) place.path.push_back(u'\\');
        place.path += parts[i];
    }
    place.name = ToLower(parts.back());
    return place;
}

class Resolver {
  public:
    LaunchedFiles Take() { return std::move(out_); }

    // A program started the way ShellExecute, start and cmd start one, with its arguments.
    void Launch(u16string_view program, u16string_view args, const Folder& current, int depth) {
        if (depth > kMaxDepth) return;
        Place p = Locate(program, current, NameKind::Program);
        if (p.kind == Place::Stick) {
            // What a program of the stick does with its arguments is its own business. The
            // shortcut's or autorun's own program is opened as ShellExecute opens a path, with
            // no extensions tried after it; cmd tries them.
            Shell(p.path, p.hasFolder && depth > 0);
            return;
        }
        if (p.kind != Place::System) return;
        u16string name = LowerProgramName(p.name);
        if (name == u"cmd") {
            Cmd(args, current, depth);
        } else if (name == u"wscript" || name == u"cscript") {
            ScriptHost(args, current);
        } else if (name == u"rundll32") {
            Rundll32(args, current, depth);
        } else if (name == u"mshta") {
            FirstArgument(args, current, u"-/");
        } else if (name == u"powershell" || name == u"pwsh") {
            PowerShell(args, current);
        } else if (name == u"msiexec") {
            Msiexec(args, current);
        } else if (name == u"regsvr32") {
            Regsvr32(args, current);
        } else if (name == u"explorer") {
            Explorer(args, current);
        } else if (name == u"control") {
            for (const Word& w : SplitWords(args)) {
                if (EndsWithIgnoreCase(w.text, u".cpl"))
                    RunPlace(Locate(w.text, current, NameKind::Library));
            }
        } else if (name == u"conhost") {
            // conhost [--headless ...] program args: a console host for another program.
            for (const Word& w : SplitWords(args)) {
                if (w.text.starts_with(u"-")) continue;
                Launch(w.text, RestAfter(args, w), current, depth + 1);
                break;
            }
        }
    }

  private:
    // Filed by lower-case path: FAT and NTFS compare names without case.
    void Add(std::vector<u16string>& list, const u16string& path) {
        if (path.empty()) return;
        if (seen_[&list == &out_.run ? 0 : 1].insert(ToLower(path)).second) list.push_back(path);
    }

    void RunPlace(const Place& p) {
        if (p.kind == Place::Stick && !p.path.empty()) Add(out_.run, p.path);
    }

    // ShellExecute's view of a file: programs and scripts run, the rest (a folder, a document)
    // opens. A name without an extension is a folder to open, or a program that cmd and start
    // find by trying the usual extensions after it.
    void Shell(const u16string& path, bool search) {
        if (path.empty()) return;
        std::size_t slash = path.find_last_of(u'\\');
        u16string_view base = slash == u16string::npos ? u16string_view(path)
                                                       : u16string_view(path).substr(slash + 1);
        std::size_t dot = base.find_last_of(u'.');
        if (dot == u16string_view::npos) {
            Add(out_.opened, path);
            if (search) {
                for (u16string_view ext : kSearchExtensions)
                    Add(out_.run, path + u"." + u16string(ext));
            }
            return;
        }
        if (OneOf(ToLower(base.substr(dot + 1)), kRunExtensions))
            Add(out_.run, path);
        else
            Add(out_.opened, path);
    }

    void ShellName(u16string_view name, const Folder& current) {
        Place p = Locate(name, current, NameKind::File);
        if (p.kind == Place::Stick) Shell(p.path, false);
    }

    // LoadLibrary adds .dll to a name that has no extension.
    void Library(u16string_view name, const Folder& current) {
        Place p = Locate(name, current, NameKind::Library);
        if (p.kind != Place::Stick || p.path.empty()) return;
        std::size_t slash = p.path.find_last_of(u'\\');
        std::size_t dot = p.path.find_last_of(u'.');
        if (dot == u16string::npos || (slash != u16string::npos && dot < slash)) p.path += u".dll";
        Add(out_.run, p.path);
    }

    // The first argument that is not an option: what mshta and the like run.
    void FirstArgument(u16string_view args, const Folder& current, u16string_view optionMarks) {
        for (const Word& w : SplitWords(args)) {
            if (!w.text.empty() && optionMarks.find(w.text.front()) != u16string_view::npos &&
                !w.quoted)
                continue;
            RunPlace(Locate(w.text, current, NameKind::File));
            return;
        }
    }

    // wscript and cscript take their own options with "//" and run the first other word as a
    // script, whatever its extension (//E: names the engine).
    void ScriptHost(u16string_view args, const Folder& current) {
        for (const Word& w : SplitWords(args)) {
            if (w.text.starts_with(u"//")) continue;
            RunPlace(Locate(w.text, current, NameKind::File));
            return;
        }
    }

    // rundll32 <dll>,<entry> [args]: the library before the comma is loaded and run. A few
    // entries of Windows' own libraries start another program or file named after them.
    void Rundll32(u16string_view args, const Folder& current, int depth) {
        u16string_view s = Trim(args);
        u16string dll;
        std::size_t i = 0;
        if (!s.empty() && s.front() == u'"') {
            std::size_t close = s.find(u'"', 1);
            dll = s.substr(1, close == u16string_view::npos ? u16string_view::npos : close - 1);
            i = close == u16string_view::npos ? s.size() : close + 1;
        } else {
            while (i < s.size() && s[i] != u',' && !IsBlank(s[i])) dll.push_back(s[i++]);
        }
        if (Trim(dll).empty()) return;
        while (i < s.size() && (IsBlank(s[i]) || s[i] == u',')) ++i;
        std::size_t entryEnd = i;
        while (entryEnd < s.size() && !IsBlank(s[entryEnd])) ++entryEnd;
        u16string entry = ToLower(s.substr(i, entryEnd - i));
        u16string_view rest = s.substr(entryEnd);

        Place p = Locate(dll, current, NameKind::Library);
        if (p.kind != Place::System) {
            Library(dll, current);
            return;
        }
        if (entry == u"shellexec_rundll" || entry == u"shellexec_rundlla" ||
            entry == u"shellexec_rundllw" || entry == u"fileprotocolhandler" ||
            entry == u"openurl" || entry == u"openurla" || entry == u"routethecall") {
            std::vector<Word> words = SplitWords(rest);
            if (!words.empty())
                Launch(words[0].text, RestAfter(rest, words[0]), current, depth + 1);
        } else if (entry == u"control_rundll" || entry == u"control_rundllasuser") {
            std::vector<Word> words = SplitWords(rest);
            // shell32,Control_RunDLL x.cpl,@0,1: the applet's file before its first comma.
            if (!words.empty())
                Library(u16string_view(words[0].text).substr(0, words[0].text.find(u',')), current);
        }
    }

    // powershell [-option [value]]... -File <script>: PowerShell takes any unique prefix of an
    // option's name. -Command and -EncodedCommand run PowerShell text, which is not read here.
    void PowerShell(u16string_view args, const Folder& current) {
        constexpr std::array<u16string_view, 10> kWithValue = {
            u"executionpolicy",  u"ep",           u"windowstyle",       u"version",
            u"inputformat",      u"outputformat", u"configurationname", u"psconsolefile",
            u"workingdirectory", u"settingsfile"};
        std::vector<Word> words = SplitWords(args);
        for (std::size_t i = 0; i < words.size(); ++i) {
            const Word& w = words[i];
            if (w.text.size() < 2 || (w.text.front() != u'-' && w.text.front() != u'/')) {
                // The first plain word of Windows PowerShell is a command; a script named there
                // by its path still runs.
                if (EndsWithIgnoreCase(w.text, u".ps1"))
                    RunPlace(Locate(w.text, current, NameKind::File));
                return;
            }
            u16string option = ToLower(u16string_view(w.text).substr(1));
            auto prefixOf = [&](u16string_view full) { return full.starts_with(option); };
            if (prefixOf(u"file")) {
                if (i + 1 < words.size())
                    RunPlace(Locate(words[i + 1].text, current, NameKind::File));
                return;
            }
            if (prefixOf(u"command") || prefixOf(u"encodedcommand") || option == u"ec") return;
            if (std::any_of(kWithValue.begin(), kWithValue.end(), prefixOf)) ++i;
        }
    }

    // msiexec /i|/package|/a|/j <package> installs (and runs the package's actions); /y and
    // /z register and unregister a library.
    void Msiexec(u16string_view args, const Folder& current) {
        std::vector<Word> words = SplitWords(args);
        for (std::size_t i = 0; i + 1 < words.size(); ++i) {
            u16string option = ToLower(words[i].text);
            if (option.size() < 2 || (option[0] != u'/' && option[0] != u'-')) continue;
            option = option.substr(1);
            if (option == u"i" || option == u"package" || option == u"a" ||
                option.starts_with(u"j"))
                RunPlace(Locate(words[i + 1].text, current, NameKind::File));
            else if (option == u"y" || option == u"z")
                Library(words[i + 1].text, current);
        }
    }

    // regsvr32 [/s] [/u] [/n] [/i[:text]] <dll>...: each library is loaded; /i: hands its text
    // to the library, and scrobj.dll runs the scriptlet it names.
    void Regsvr32(u16string_view args, const Folder& current) {
        for (const Word& w : SplitWords(args)) {
            if (!w.text.empty() && (w.text.front() == u'/' || w.text.front() == u'-')) {
                if (StartsWithIgnoreCase(w.text, u"/i:") || StartsWithIgnoreCase(w.text, u"-i:"))
                    RunPlace(Locate(u16string_view(w.text).substr(3), current, NameKind::File));
                continue;
            }
            Library(w.text, current);
        }
    }

    // explorer [/e,] [/root,<x>] [/select,<x>] [<x>]: shows a folder or a file's place; a
    // program given to it starts, as ShellExecute starts it.
    void Explorer(u16string_view args, const Folder& current) {
        for (const Word& w : SplitWords(args)) {
            u16string_view t(w.text);
            if (t.empty() || t.front() != u'/' || w.quoted) {
                ShellName(t, current);
                continue;
            }
            // Options and their operands are joined by commas: /e,/root,<folder>.
            while (!t.empty()) {
                std::size_t comma = t.find(u',');
                u16string_view part = t.substr(0, comma);
                if (!part.empty() && part.front() != u'/') ShellName(part, current);
                t = comma == u16string_view::npos ? u16string_view() : t.substr(comma + 1);
            }
        }
    }

    // cmd [/q /d /a /u /e:on /v:on /s ...] /c|/k|/r <command line>. /r is cmd's old name of
    // /c, and switches may run together ("/q/r"): a shortcut worm writes both to slip past
    // readers that look for " /c ". A /r word with more letters after it ("/rs39") is taken
    // as noise when a later switch starts the command, as the worm that writes it relies on.
    void Cmd(u16string_view args, const Folder& current, int depth) {
        bool stripAlways = false;
        std::optional<std::size_t> noisy;  // where the command would start after a "/rxx" word
        for (const Word& w : SplitWords(args)) {
            if (w.quoted || w.text.empty() || w.text.front() != u'/') break;
            for (std::size_t at = 0; at < w.text.size();) {
                std::size_t next = w.text.find(u'/', at + 1);
                if (next == u16string::npos) next = w.text.size();
                const u16string_view sw = u16string_view(w.text).substr(at, next - at);
                if (EqualsIgnoreCase(sw, u"/s")) stripAlways = true;
                const bool starts = StartsWithIgnoreCase(sw, u"/c") ||
                                    StartsWithIgnoreCase(sw, u"/k") ||
                                    StartsWithIgnoreCase(sw, u"/r");
                if (starts) {
                    const std::size_t from = w.start + at + 2;
                    // "/cstart x" works as "/c start x"; "/rs39" alone may be a command too.
                    if (sw.size() == 2 || !StartsWithIgnoreCase(sw, u"/r")) {
                        CmdLine(args.substr(from), current, stripAlways, depth);
                        return;
                    }
                    if (!noisy) noisy = from;
                }
                at = next;
            }
        }
        if (noisy) CmdLine(args.substr(*noisy), current, stripAlways, depth);
    }

    // cmd's own rule for the quotes around what follows /c: kept when there are just two, with
    // blanks and no special characters between them, and they wrap an existing file; else the
    // first and the last are removed. Whether the file exists is not known here, so the
    // ambiguous case is read both ways.
    void CmdLine(u16string_view line, const Folder& current, bool stripAlways, int depth) {
        if (depth > kMaxDepth) return;
        line = Trim(line);
        if (!line.empty() && line.front() == u'"') {
            std::size_t quotes =
                static_cast<std::size_t>(std::count(line.begin(), line.end(), u'"'));
            std::size_t last = line.find_last_of(u'"');
            u16string stripped(line.substr(1, last - 1));
            stripped += line.substr(last + 1);
            if (!stripAlways && quotes == 2) {
                u16string_view inside = line.substr(1, last - 1);
                bool special = inside.find_first_of(u"&<>()@^|") != u16string_view::npos;
                bool blank = inside.find_first_of(u" \t") != u16string_view::npos;
                if (!special && blank) Commands(line, current, depth);
            }
            Commands(stripped, current, depth);
            return;
        }
        Commands(line, current, depth);
    }

    // The commands of a line, split at &, &&, || and | outside quotes (^ escapes the next
    // character), run one after another; cd between them moves the folder later names are in.
    void Commands(u16string_view line, Folder current, int depth) {
        std::vector<Folder> pushed;
        u16string command;
        bool inQuotes = false;
        auto flush = [&] {
            Command(command, current, pushed, depth);
            command.clear();
        };
        for (std::size_t i = 0; i < line.size(); ++i) {
            char16_t c = line[i];
            if (c == u'"') {
                inQuotes = !inQuotes;
                command.push_back(c);
            } else if (inQuotes) {
                command.push_back(c);
            } else if (c == u'^' && i + 1 < line.size()) {
                command.push_back(line[++i]);
            } else if ((c == u'&' || c == u'|') &&
                       !(c == u'&' && i > 0 && (line[i - 1] == u'>' || line[i - 1] == u'<'))) {
                flush();
                if (i + 1 < line.size() && line[i + 1] == c) ++i;
            } else {
                command.push_back(c);
            }
        }
        flush();
    }

    static bool IsBuiltinWithoutLaunch(u16string_view lowered) {
        constexpr std::array<u16string_view, 33> kBuiltins = {
            u"exit",  u"echo",  u"rem",   u"set",    u"setlocal", u"endlocal", u"title",
            u"cls",   u"pause", u"if",    u"for",    u"goto",     u"del",      u"erase",
            u"copy",  u"move",  u"ren",   u"rename", u"md",       u"mkdir",    u"rd",
            u"rmdir", u"type",  u"ver",   u"vol",    u"color",    u"prompt",   u"path",
            u"dir",   u"shift", u"break", u"verify", u"mklink"};
        return OneOf(lowered, kBuiltins);
    }

    void Command(u16string_view raw, Folder& current, std::vector<Folder>& pushed, int depth) {
        // Redirections go; an input file is kept: fed to cmd or PowerShell it is run.
        u16string text;
        std::vector<u16string> inputs;
        bool inQuotes = false;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            char16_t c = raw[i];
            if (c == u'"') inQuotes = !inQuotes;
            if (inQuotes || (c != u'<' && c != u'>')) {
                text.push_back(c);
                continue;
            }
            if (c == u'>') {
                // 2>nul: the handle's digit belongs to the redirection.
                if (!text.empty() && text.back() >= u'0' && text.back() <= u'9' &&
                    (text.size() == 1 || IsBlank(text[text.size() - 2])))
                    text.pop_back();
                while (i + 1 < raw.size() && raw[i + 1] == u'>') ++i;
                if (i + 1 < raw.size() && raw[i + 1] == u'&') {
                    i += 2;
                    continue;
                }
            }
            std::size_t j = i + 1;
            while (j < raw.size() && IsBlank(raw[j])) ++j;
            u16string target;
            bool q = false;
            for (; j < raw.size() && (q || (!IsBlank(raw[j]) && raw[j] != u'<' && raw[j] != u'>'));
                 ++j) {
                if (raw[j] == u'"')
                    q = !q;
                else
                    target.push_back(raw[j]);
            }
            if (c == u'<') inputs.push_back(std::move(target));
            i = j - 1;
        }

        u16string_view line = Trim(text);
        while (!line.empty() && (line.front() == u'@' || line.front() == u'('))
            line = Trim(line.substr(1));
        while (!line.empty() && line.back() == u')') line = Trim(line.substr(0, line.size() - 1));
        std::vector<Word> words = SplitWords(line);
        if (words.empty()) {
            // cmd /c <file: the commands come from the file.
            for (const u16string& in : inputs) RunPlace(Locate(in, current, NameKind::File));
            return;
        }
        const Word& first = words[0];
        u16string verb = ToLower(first.text);
        u16string_view rest = RestAfter(line, first);

        if (!first.quoted && verb.size() == 2 && verb[1] == u':' && words.size() == 1) {
            // E: alone switches to a drive: this stick's root, since any letter is taken as it.
            current = u16string();
            return;
        }
        if (!first.quoted && (verb == u"cd" || verb == u"chdir" || verb == u"pushd")) {
            std::vector<Word> args = SplitWords(rest);
            std::size_t at = !args.empty() && EqualsIgnoreCase(args[0].text, u"/d") ? 1 : 0;
            if (verb == u"pushd") pushed.push_back(current);
            if (at < args.size()) {
                Place p = Locate(args[at].text, current, NameKind::File);
                current = p.kind == Place::Stick ? Folder(p.path) : Folder();
            }
            return;
        }
        if (!first.quoted && verb == u"popd") {
            if (!pushed.empty()) {
                current = pushed.back();
                pushed.pop_back();
            }
            return;
        }
        if (!first.quoted && verb == u"start") {
            Start(line, words, current, depth);
            return;
        }
        if (!first.quoted && verb == u"call") {
            if (words.size() > 1)
                Launch(words[1].text, RestAfter(line, words[1]), current, depth + 1);
            return;
        }
        if (!first.quoted && IsBuiltinWithoutLaunch(verb)) return;
        Place program = Locate(first.text, current, NameKind::Program);
        // A bare word without an extension is one of the PC's commands on the PATH (sort,
        // find, ping), not a file a worm would name that way.
        if (program.kind == Place::Stick && !program.hasFolder &&
            first.text.find(u'.') == u16string::npos)
            return;
        if (program.kind == Place::System) {
            u16string name = LowerProgramName(program.name);
            if (name == u"cmd" || name == u"powershell" || name == u"pwsh") {
                for (const u16string& in : inputs) RunPlace(Locate(in, current, NameKind::File));
            }
        }
        Launch(first.text, rest, current, depth + 1);
    }

    // start ["title"] [/d folder] [/b /min /max /wait /low ...] program [args]: the first quoted
    // word is always the title.
    void Start(u16string_view line, const std::vector<Word>& words, const Folder& current,
               int depth) {
        std::size_t i = 1;
        if (i < words.size() && words[i].quoted) ++i;
        Folder folder = current;
        while (i < words.size() && !words[i].quoted && words[i].text.starts_with(u"/")) {
            u16string option = ToLower(words[i].text);
            if (option == u"/d" || option == u"/node" || option == u"/affinity") {
                if (option == u"/d" && i + 1 < words.size()) {
                    Place p = Locate(words[i + 1].text, current, NameKind::File);
                    folder = p.kind == Place::Stick ? Folder(p.path) : Folder();
                }
                i += 2;
                continue;
            }
            if (option.size() > 2 && option.starts_with(u"/d")) {
                Place p = Locate(u16string_view(words[i].text).substr(2), current, NameKind::File);
                folder = p.kind == Place::Stick ? Folder(p.path) : Folder();
            }
            ++i;
        }
        if (i >= words.size()) return;
        // The program is looked up where start runs; the folder given to /d is where it runs.
        Place p = Locate(words[i].text, current, NameKind::Program);
        if (p.kind == Place::Stick) {
            Shell(p.path, p.hasFolder);
            return;
        }
        Launch(words[i].text, RestAfter(line, words[i]), folder, depth + 1);
    }

    LaunchedFiles out_;
    std::array<std::unordered_set<u16string>, 2> seen_;
};

Folder StartFolder(u16string_view workingDirectory) {
    workingDirectory = Trim(workingDirectory);
    if (workingDirectory.empty()) return u16string();
    // A bare letter ("E:", "E:\") or "\" is the stick's root.
    u16string w(workingDirectory);
    std::replace(w.begin(), w.end(), u'/', u'\\');
    if (w == u"\\" ||
        (w.size() <= 3 && w.size() >= 2 && w[1] == u':' && (w.size() == 2 || w[2] == u'\\')))
        return u16string();
    Place p = Locate(w, u16string(), NameKind::File);
    if (p.kind == Place::Stick) return p.path;
    // The Windows folder or a variable's: names relative to it are the PC's, not the stick's.
    return std::nullopt;
}

}  // namespace

LaunchedFiles ResolveLaunch(std::u16string_view program, std::u16string_view arguments,
                            std::u16string_view workingDirectory) {
    Resolver resolver;
    resolver.Launch(program, arguments, StartFolder(workingDirectory), 0);
    return resolver.Take();
}

LaunchedFiles ResolveCommandLine(std::u16string_view commandLine) {
    std::u16string_view line = Trim(commandLine);
    std::vector<Word> words = SplitWords(line);
    if (words.empty()) return {};
    Resolver resolver;
    resolver.Launch(words[0].text, RestAfter(line, words[0]), std::u16string(), 0);
    return resolver.Take();
}

}  // namespace tarvalis
