/*
 * Turns the result of a clean, or the list of drives, into what the command line gives out: text,
 * JSON, error lines and an exit code. Each function only reads its argument and returns a new
 * value, so they can be called in any order. The plain text follows the current language, while
 * the field names and the words for rules, actions and endings in the JSON are fixed English, so
 * that a program can match on them.
 */
#include "cli/report.h"

#include "cli/cli.h"
#include "cli/formatting.h"
#include "cli/json_writer.h"
#include "cli/messages.h"
#include "text/text.h"

namespace tarvalis {

namespace {

// Raised with every change of the documents' fields that a reader could trip over.
constexpr int kSchemaVersion = 1;

// Only a fixed removal carries a number: index 3 gives "fixed removal 3". Readers of the JSON see
// these words as they stand, so rewording one changes the document.
std::u16string RuleName(const ReportedAction& a) {
    switch (a.rule) {
        case CleanRule::FixedRemoval:
            return u"fixed removal " + FormatDecimal(a.fixedIndex);
        case CleanRule::Decoy:
            return u"decoy";
        case CleanRule::OfficeTemporary:
            return u"Office temporary file";
        case CleanRule::FoundFolder:
            return u"FOUND folder";
        case CleanRule::Restore:
            return u"restore";
        case CleanRule::InfectedExecutable:
            return u"infected executable";
        case CleanRule::LaunchedByShortcut:
            return u"launched by a shortcut";
        case CleanRule::LaunchedByAutorun:
            return u"launched by autorun.inf";
        case CleanRule::CopyOfDecoy:
            return u"copy of a decoy";
        case CleanRule::ShortcutBelowRoot:
            return u"shortcut below the root";
        case CleanRule::HolderFolder:
            return u"holder folder";
    }
    // With no default above, a compiler that warns about unhandled enumerators can point here when
    // a rule is added. A value outside the named ones gives an empty name.
    return {};
}

// The names are literals, which live as long as the program, so returning a view of them is sound.
std::u16string_view ActionName(CleanAction action) {
    switch (action) {
        case CleanAction::Deleted:
            return u"deleted";
        case CleanAction::FolderRemoved:
            return u"folder removed";
        case CleanAction::AttributesReset:
            return u"attributes reset";
        case CleanAction::HiddenFound:
            return u"hidden attribute found";
        case CleanAction::MovedToRoot:
            return u"moved to the root";
    }
    return {};
}

// CleanExitCode switches over the same endings, so a new one has to be added in both places.
std::u16string_view EndingName(CleanEnding ending) {
    switch (ending) {
        case CleanEnding::Done:
            return u"done";
        case CleanEnding::NoMedia:
            return u"no media";
        case CleanEnding::Stopped:
            return u"stopped";
    }
    return {};
}

// A drive without volume information and one with an empty label both come out as an empty string.
std::u16string LabelOf(const std::optional<VolumeInfo>& volume) {
    return volume ? volume->label : u"";
}

std::u16string SerialOf(const std::optional<VolumeInfo>& volume) {
    return volume ? SerialText(volume->serial) : u"";
}

}  // namespace

std::u16string CleanReportText(const CleanReport& report) {
    return ReportText(report.windowReport) + u"\n";
}

// Keys and values go to the writer strictly in turn, and each object or array begun is ended here.
// Reasons are passed on in the words the report holds.
std::u16string CleanReportJson(const CleanReport& report) {
    JsonWriter json;
    json.BeginObject();
    json.Key(u"schemaVersion");
    // DriveListJson uses the same constant, so raising it changes the version of both documents.
    json.Number(kSchemaVersion);
    json.Key(u"drive");
    json.String(report.drive);
    json.Key(u"label");
    json.String(LabelOf(report.volume));
    json.Key(u"serial");
    json.String(SerialOf(report.volume));
    json.Key(u"fileSystem");
    json.String(report.fileSystem);
    json.Key(u"started");
    json.String(IsoTime(report.started));
    json.Key(u"dryRun");
    json.Bool(report.dryRun);
    json.Key(u"ended");
    json.String(EndingName(report.ending));
    const CleanCounters& c = report.counters;
    json.Key(u"counters");
    json.BeginObject();
    json.Key(u"foldersRestored");
    json.Number(c.foldersRestored);
    json.Key(u"filesRestored");
    json.Number(c.filesRestored);
    json.Key(u"virusesRemoved");
    json.Number(c.virusesRemoved);
    json.Key(u"junkRemoved");
    json.Number(c.junkRemoved);
    json.EndObject();
    json.Key(u"actions");
    json.BeginArray();
    for (const ReportedAction& a : report.actions) {
        json.BeginObject();
        json.Key(u"path");
        // The writer returns false when the path is not proper text. For example, a byte 0xFF
        // stands in it as U+DCFF.
        if (!json.String(WithSeparator(a.path, report.separator))) {
            // Bytes that are not UTF-8 stand as lone surrogates U+DC00 + byte.
            json.Key(u"pathIsText");
            // Written only in this case, so a reader has to take a missing pathIsText as true.
            json.Bool(false);
        }
        json.Key(u"rule");
        json.String(RuleName(a));
        json.Key(u"done");
        json.String(ActionName(a.action));
        json.Key(u"succeeded");
        json.Bool(a.succeeded);
        json.Key(u"carriedOut");
        // Narrower than "succeeded": in a dry run a deletion has succeeded true and carriedOut
        // false. A hidden attribute that was merely found changed nothing, so it is never carried
        // out.
        json.Bool(a.succeeded && !report.dryRun && a.action != CleanAction::HiddenFound);
        // The key is left out altogether when there is no reason, rather than written with an
        // empty string.
        if (!a.reason.empty()) {
            json.Key(u"reason");
            json.String(a.reason);
        }
        json.Key(u"cleanerPath");
        // The path exactly as the action holds it, beside the form above that uses the report's
        // separator.
        json.String(a.path);
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
    return json.text() + u"\n";
}

// Items left behind come first, in the report's order, then the manifest's failure. The manifest
// flag is looked at only if there was a quarantine. The lines carry no line ends.
std::vector<std::u16string> CleanErrorLines(const CleanReport& report) {
    std::vector<std::u16string> lines;
    for (const LeftBehindItem& item : report.leftBehind)
        lines.push_back(Join({item.path, u" ", item.why}));
    if (report.quarantined && !report.manifestSaved)
        lines.push_back(Text(Msg::QuarantineManifestNotSaved));
    return lines;
}

// Items left behind matter only to a clean that ran to its end: one that was stopped returns
// kExitStopped whether or not anything stayed.
int CleanExitCode(const CleanReport& report) {
    switch (report.ending) {
        case CleanEnding::Done:
            return report.leftBehind.empty() ? kExitDone : kExitLeftBehind;
        case CleanEnding::NoMedia:
            return kExitNoMedia;
        case CleanEnding::Stopped:
            return kExitStopped;
    }
    return kExitDone;
}

// Six columns parted by five tabs: entry, type, label, serial, root and file system. An unknown
// value leaves its column empty but keeps the tab, so the positions hold.
std::u16string DriveRowText(const DriveRow& row) {
    // A label or a mount point with a tab or a line end would break the rows.
    std::u16string text = EscapeForTerminal(row.entry);
    text += u'\t';
    // This word follows the current language, unlike the fixed "fixed" and "removable" of the
    // JSON.
    text += Text(row.fixed ? Msg::Fixed : Msg::Removable);
    text += u'\t';
    text += row.volume ? EscapeForTerminal(row.volume->label) : u"";
    text += u'\t';
    text += SerialOf(row.volume);
    text += u'\t';
    text += EscapeForTerminal(row.details.root);
    text += u'\t';
    text += row.details.fileSystem;
    text += u'\n';
    return text;
}

// Without any drives the result still has "drives", as an empty array.
std::u16string DriveListJson(const std::vector<DriveRow>& rows) {
    JsonWriter json;
    json.BeginObject();
    json.Key(u"schemaVersion");
    json.Number(kSchemaVersion);
    json.Key(u"drives");
    json.BeginArray();
    for (const DriveRow& row : rows) {
        json.BeginObject();
        json.Key(u"entry");
        // Names go in without the terminal escaping that DriveRowText applies, so a reader gets
        // them as the row holds them.
        json.String(row.entry);
        json.Key(u"drive");
        json.String(row.drive);
        json.Key(u"type");
        json.String(row.fixed ? u"fixed" : u"removable");
        json.Key(u"label");
        json.String(LabelOf(row.volume));
        json.Key(u"serial");
        json.String(SerialOf(row.volume));
        json.Key(u"root");
        json.String(row.details.root);
        json.Key(u"fileSystem");
        json.String(row.details.fileSystem);
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
    return json.text() + u"\n";
}

}  // namespace tarvalis
