#pragma once

#include <string>

namespace tarvalis {

// Why a change on a drive or a write to an output failed: a reason the front end names in its
// user's language, or the system's own words where the program has no name of its own for it.
enum class FailureKind {
    None,
    NoPermission,
    ReadOnlyMedium,
    WriteProtected,
    Busy,
    OpenElsewhere,
    FolderNotEmpty,
    InputOutput,
    NoSpace,
    StreamClosed,
    LinkNotFolder,
    ChangeNotTaken,
    System,  // systemText, or failing that the system's error code
};

struct FailureReason {
    FailureKind kind = FailureKind::None;
    std::u16string systemText;
    long long code = 0;

    bool Empty() const { return kind == FailureKind::None; }
};

inline FailureReason Because(FailureKind kind) {
    FailureReason reason;
    reason.kind = kind;
    return reason;
}

enum class OutputStream { Out, Error };

// The first write to standard output or error that failed, and why.
struct WriteFailure {
    OutputStream stream = OutputStream::Out;
    FailureReason reason;
};

}  // namespace tarvalis
