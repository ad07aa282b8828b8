#include "cli/command_line.h"

#include "text/text.h"

namespace tarvalis {

namespace {

struct Flag {
    std::u16string_view name;
    bool CommandLine::*member;
    bool clean, watch, list;  // the commands that take it
};

constexpr Flag kFlags[] = {
    {u"--hdd", &CommandLine::hdd, true, true, true},
    {u"--now", &CommandLine::now, false, true, false},
    {u"--json", &CommandLine::json, true, true, false},
    {u"--dry-run", &CommandLine::dryRun, true, true, false},
};

bool Takes(const Flag& flag, Command command) {
    return (command == Command::Clean && flag.clean) || (command == Command::Watch && flag.watch) ||
           (command == Command::List && flag.list);
}

ParsedCommandLine Error(std::u16string text) {
    return {std::nullopt, std::move(text)};
}

std::u16string Quoted(std::u16string_view text) {
    return u"«" + std::u16string(text) + u"»";
}

}  // namespace

std::optional<std::u16string> DriveLetterOf(std::u16string_view text) {
    // A drive's root path names the drive too, so that "C:\\" is refused as C: is.
    if (text.size() == 3 && text[1] == u':' && (text[2] == u'\\' || text[2] == u'/'))
        text = text.substr(0, 2);
    if (text.size() == 2 && text[1] == u':') text = text.substr(0, 1);
    if (text.size() != 1) return std::nullopt;
    const char16_t letter = ToUpperChar(text[0]);
    if (letter < u'A' || letter > u'Z') return std::nullopt;
    return std::u16string{letter, u':'};
}

ParsedCommandLine ParseCommandLine(const std::vector<std::u16string>& args) {
    CommandLine line;
    if (args.empty()) return Error(u"не указана команда; справка: tarvalis-cli --help");
    const std::u16string& name = args[0];
    if (name == u"--help" || name == u"-h" || name == u"help") {
        line.command = Command::Help;
        return {line, {}};
    }
    if (name == u"--version") {
        line.command = Command::Version;
        return {line, {}};
    }
    if (name == u"list")
        line.command = Command::List;
    else if (name == u"clean")
        line.command = Command::Clean;
    else if (name == u"watch")
        line.command = Command::Watch;
    else if (name == u"restore")
        line.command = Command::Restore;
    else
        return Error(u"неизвестная команда " + Quoted(name) + u"; справка: tarvalis-cli --help");

    const bool cleans = line.command == Command::Clean || line.command == Command::Watch;
    std::vector<std::u16string> operands;
    bool optionsEnded = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::u16string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != u'-') {
            operands.push_back(arg);
            continue;
        }
        if (arg == u"--") {
            optionsEnded = true;
            continue;
        }
        if (arg == u"--help" || arg == u"-h") {
            line.command = Command::Help;
            return {line, {}};
        }
        bool known = false;
        for (const Flag& flag : kFlags) {
            if (arg == flag.name && Takes(flag, line.command)) {
                line.*flag.member = true;
                known = true;
            }
        }
        if (known) continue;
        const std::u16string_view view(arg);
        const std::size_t equals = view.find(u'=');
        const std::u16string_view key = view.substr(0, equals);
        if (cleans && (key == u"--remove-found" || key == u"--remove-office-temp")) {
            int value = 1;
            if (equals != std::u16string_view::npos) {
                const std::u16string_view text = view.substr(equals + 1);
                if (text != u"0" && text != u"1")
                    return Error(u"у " + std::u16string(key) + u" значение 0 или 1, а не " +
                                 Quoted(text));
                value = text == u"1" ? 1 : 0;
            }
            (key == u"--remove-found" ? line.removeFound : line.removeOfficeTemp) = value;
            continue;
        }
        if (cleans && key == u"--quarantine") {
            if (equals != std::u16string_view::npos) {
                line.quarantine = view.substr(equals + 1);
            } else if (i + 1 < args.size()) {
                line.quarantine = args[++i];
            }
            if (line.quarantine.empty()) return Error(u"для --quarantine нужна папка");
            continue;
        }
        return Error(u"неизвестный параметр " + Quoted(arg) + u" команды " + Quoted(name));
    }
    if (line.dryRun && !line.quarantine.empty())
        return Error(u"--dry-run ничего не удаляет, и --quarantine с ним не сочетается");

    std::size_t wanted = 0, optional = 0;
    switch (line.command) {
        case Command::Clean:
            wanted = 1;
            break;
        case Command::Restore:
            wanted = 1;
            optional = 1;
            break;
        default:
            break;
    }
    if (operands.size() < wanted) {
        return Error(line.command == Command::Clean ? u"не указан носитель: tarvalis-cli clean E:"
                                                    : u"не указана папка карантина");
    }
    if (operands.size() > wanted + optional)
        return Error(u"лишний аргумент " + Quoted(operands[wanted + optional]));
    if (line.command == Command::Clean) line.drive = operands[0];
    if (line.command == Command::Restore) {
        line.quarantine = operands[0];
        if (operands.size() > 1) line.drive = operands[1];
    }
    return {line, {}};
}

}  // namespace tarvalis
