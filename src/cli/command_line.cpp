#include "cli/command_line.h"

#include <array>

#include "cli/messages.h"
#include "text/text.h"

namespace tarvalis {

namespace {

constexpr unsigned Bit(Command command) {
    return 1u << static_cast<unsigned>(command);
}
constexpr unsigned kCleans = Bit(Command::Clean) | Bit(Command::Watch);

// An operand: the field of the line it fills and the error when it is missing.
struct Operand {
    std::u16string CommandLine::*field;
    Msg missing;
};

constexpr Operand kDrive{&CommandLine::drive, Msg::NoDriveGiven};
constexpr Operand kFolder{&CommandLine::quarantine, Msg::NoQuarantineGiven};

// The commands: each row is the word, the command it runs, its operands in order (the first
// `required` of them required, the rest optional) and its lines in the help.
struct CommandRow {
    std::u16string_view name;
    Command command;
    std::array<const Operand*, 2> operands;  // nullptr past the last
    std::size_t required;
    std::u16string_view usage;  // after the name; %D the drive, %F the folder, %O options
    Msg help;

    constexpr std::size_t OperandCount() const {
        std::size_t n = 0;
        while (n < operands.size() && operands[n]) ++n;
        return n;
    }
};

constexpr CommandRow kCommands[] = {
    {u"list", Command::List, {}, 0, u"[--hdd] [--json]", Msg::HelpList},
    {u"clean", Command::Clean, {&kDrive}, 1, u"%D [%O]", Msg::HelpClean},
    {u"watch", Command::Watch, {}, 0, u"[--hdd] [--now] [%O]", Msg::HelpWatch},
    {u"restore", Command::Restore, {&kFolder, &kDrive}, 1, u"%F [%D]", Msg::HelpRestore},
};

constexpr bool OperandsFit() {
    for (const CommandRow& row : kCommands)
        if (row.required > row.OperandCount()) return false;
    return true;
}
static_assert(OperandsFit(), "a command requires more operands than it has");

enum class Kind { Switch, Setting, Folder, Help, Version };

// The options: a switch is on alone or with a value (1/0, yes/no, true/false, on/off), after
// "=" or as the next argument; a setting is a switch that stays unset when not given; a folder
// takes the next argument or what follows "=".
struct OptionRow {
    std::u16string_view name;
    std::u16string_view shortName;
    Kind kind;
    bool CommandLine::*flag;
    std::optional<int> CommandLine::*setting;
    unsigned commands;
    Msg help;
};

constexpr OptionRow kOptions[] = {
    {u"--remove-found",
     {},
     Kind::Setting,
     nullptr,
     &CommandLine::removeFound,
     kCleans,
     Msg::HelpRemoveFound},
    {u"--remove-office-temp",
     {},
     Kind::Setting,
     nullptr,
     &CommandLine::removeOfficeTemp,
     kCleans,
     Msg::HelpRemoveOfficeTemp},
    {u"--json",
     {},
     Kind::Switch,
     &CommandLine::json,
     nullptr,
     kCleans | Bit(Command::List),
     Msg::HelpJson},
    {u"--dry-run", {}, Kind::Switch, &CommandLine::dryRun, nullptr, kCleans, Msg::HelpDryRun},
    {u"--quarantine", {}, Kind::Folder, nullptr, nullptr, kCleans, Msg::HelpQuarantine},
    {u"--hdd",
     {},
     Kind::Switch,
     &CommandLine::hdd,
     nullptr,
     kCleans | Bit(Command::List),
     Msg::HelpHdd},
    {u"--now", {}, Kind::Switch, &CommandLine::now, nullptr, Bit(Command::Watch), Msg::HelpNow},
    {u"--help", u"-h", Kind::Help, nullptr, nullptr, ~0u, Msg::HelpHelp},
    {u"--version", u"-V", Kind::Version, nullptr, nullptr, ~0u, Msg::HelpVersion},
};

const OptionRow* FindOption(std::u16string_view name) {
    for (const OptionRow& row : kOptions)
        if (name == row.name || (!row.shortName.empty() && name == row.shortName)) return &row;
    return nullptr;
}

std::optional<bool> SwitchValue(std::u16string_view text) {
    const std::u16string lower = ToLower(text);
    for (std::u16string_view on : {u"1", u"yes", u"true", u"on"})
        if (lower == on) return true;
    for (std::u16string_view off : {u"0", u"no", u"false", u"off"})
        if (lower == off) return false;
    return std::nullopt;
}

ParsedCommandLine Error(std::u16string text) {
    return {std::nullopt, std::move(text)};
}

bool IsOption(std::u16string_view arg) {
    return arg.size() >= 2 && arg[0] == u'-';
}

std::u16string Operands(std::u16string_view usage) {
    std::u16string text;
    for (std::size_t i = 0; i < usage.size(); ++i) {
        if (usage[i] == u'%' && i + 1 < usage.size()) {
            const char16_t what = usage[++i];
            text += Text(what == u'D'   ? Msg::HelpOperandDrive
                         : what == u'F' ? Msg::HelpOperandFolder
                                        : Msg::HelpOperandOptions);
        } else {
            text += usage[i];
        }
    }
    return text;
}

// One row of the help: the right column wrapped at word ends to fit a terminal of 80.
void AddColumns(std::u16string& text, std::u16string_view left, std::u16string_view right,
                std::size_t width) {
    constexpr std::size_t kLineWidth = 79;
    const std::size_t indent = 2 + width;
    std::u16string line = u"  " + std::u16string(left);
    line.append(left.size() < width ? width - left.size() : 1, u' ');
    std::size_t column = line.size();
    bool first = true;
    for (std::size_t start = 0; start < right.size();) {
        std::size_t end = right.find(u' ', start);
        if (end == std::u16string_view::npos) end = right.size();
        const std::u16string_view word = right.substr(start, end - start);
        if (!first && column + 1 + word.size() > kLineWidth) {
            text += line + u"\n";
            line = std::u16string(indent, u' ');
            column = indent;
            first = true;
        }
        if (!first) {
            line += u' ';
            ++column;
        }
        line += word;
        column += word.size();
        first = false;
        start = end + 1;
    }
    text += line + u"\n";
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
    // --help and --version win wherever they stand, as with other tools, even on a line that
    // is wrong otherwise; "help" as the command is the same.
    for (const std::u16string& arg : args) {
        if (arg == u"--") break;
        const OptionRow* row = FindOption(arg);
        if (row && (row->kind == Kind::Help || row->kind == Kind::Version)) {
            line.command = row->kind == Kind::Help ? Command::Help : Command::Version;
            return {line, {}};
        }
    }

    struct Given {
        const OptionRow* row;
        std::u16string arg;
    };
    std::vector<Given> given;
    const CommandRow* command = nullptr;
    std::vector<std::u16string> operands;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::u16string& arg = args[i];
        if (!optionsEnded && arg == u"--") {
            optionsEnded = true;
            continue;
        }
        if (optionsEnded || !IsOption(arg)) {
            if (command) {
                operands.push_back(arg);
                continue;
            }
            if (arg == u"help") {
                line.command = Command::Help;
                return {line, {}};
            }
            for (const CommandRow& row : kCommands)
                if (arg == row.name) command = &row;
            if (!command) return Error(Text(Msg::UnknownCommand, {arg}));
            continue;
        }
        const std::u16string_view view(arg);
        const std::size_t equals = view.find(u'=');
        const std::u16string_view key = view.substr(0, equals);
        const OptionRow* row = FindOption(key);
        if (!row)
            return Error(Text(command ? Msg::UnknownOptionOfCommand : Msg::UnknownOption,
                              {arg, command ? command->name : u""}));
        std::optional<std::u16string_view> value;
        if (equals != std::u16string_view::npos) value = view.substr(equals + 1);
        if (row->kind == Kind::Folder) {
            if (!value && i + 1 < args.size()) value = args[++i];
            if (!value || value->empty()) return Error(Text(Msg::OptionNeedsFolder, {row->name}));
            line.quarantine = *value;
        } else {
            // A following 1/0, yes/no... is the switch's value; anything else is an operand.
            if (!value && i + 1 < args.size() && SwitchValue(args[i + 1])) value = args[++i];
            const std::optional<bool> on = value ? SwitchValue(*value) : std::optional<bool>(true);
            if (!on) return Error(Text(Msg::BadSwitchValue, {row->name, *value}));
            if (row->flag) line.*row->flag = *on;
            if (row->setting) line.*row->setting = *on ? 1 : 0;
        }
        given.push_back({row, arg});
    }
    if (!command) return Error(Text(Msg::NoCommand));
    line.command = command->command;
    for (const Given& option : given)
        if ((option.row->commands & Bit(line.command)) == 0)
            return Error(Text(Msg::UnknownOptionOfCommand, {option.arg, command->name}));
    if (line.dryRun && !line.quarantine.empty()) return Error(Text(Msg::DryRunWithQuarantine));

    if (operands.size() < command->required)
        return Error(Text(command->operands[operands.size()]->missing));
    const std::size_t most = command->OperandCount();
    if (operands.size() > most) return Error(Text(Msg::ExtraArgument, {operands[most]}));
    for (std::size_t i = 0; i < operands.size(); ++i)
        line.*(command->operands[i]->field) = operands[i];
    return {line, {}};
}

std::u16string UsageText() {
    std::u16string text = Text(Msg::HelpUsage) + u"\n";
    for (const CommandRow& row : kCommands)
        text += u"  tarvalis-cli " + std::u16string(row.name) + u" " + Operands(row.usage) + u"\n";
    text += u"  tarvalis-cli --help | --version\n\n" + Text(Msg::HelpCommands) + u"\n";
    for (const CommandRow& row : kCommands) AddColumns(text, row.name, Text(row.help), 9);
    text += u"\n" + Text(Msg::HelpOptions) + u"\n";
    for (const OptionRow& row : kOptions) {
        std::u16string left(row.name);
        if (!row.shortName.empty()) left = std::u16string(row.shortName) + u", " + left;
        if (row.kind == Kind::Setting) left += u"[=1|0]";
        if (row.kind == Kind::Folder) left += u" " + Text(Msg::HelpOperandFolder);
        AddColumns(text, left, Text(row.help), 28);
    }
    text += u"\n" + Text(Msg::HelpSwitchValues) + u"\n" + Text(Msg::HelpSchema) + u"\n\n" +
            Text(Msg::HelpExitCodes) + u"\n";
    const std::pair<std::u16string_view, Msg> codes[] = {
        {u"0", Msg::HelpExitDone},       {u"1", Msg::HelpExitNoMedia},   {u"2", Msg::HelpExitUsage},
        {u"3", Msg::HelpExitLeftBehind}, {u"130", Msg::HelpExitStopped},
    };
    for (const auto& [code, help] : codes) AddColumns(text, code, Text(help), 5);
    return text;
}

}  // namespace tarvalis
