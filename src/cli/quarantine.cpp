/*
 * Stands between a cleaner and the drive: before a file or link is deleted, a copy of it, or for a
 * link only a manifest line, goes into the quarantine folder, and the outcome of the deletion is
 * appended to the manifest afterwards. Begin has to succeed first, since the copying code uses the
 * folder it opens without checking for one. Listings handed out here send their changes back by
 * path to DeleteFile, RemoveFolder and SetAttributes. The maps and sets these calls share are
 * keyed by real path without the drive and guarded by one mutex, which is not held during file
 * input or output.
 */
#include "cli/quarantine.h"

#include <algorithm>

#include "cli/manifest.h"
#include "cli/messages.h"
#include "cli/sha256.h"

namespace tarvalis {

namespace {

// One buffer of this size serves a whole file, so memory use does not grow with the file. If each
// read fills it, a file of 2.5 MiB takes three reads with data and a fourth that returns 0.
constexpr std::size_t kChunk = 1 << 20;

std::u16string NotDeleted(std::u16string_view reason) {
    return Text(Msg::NotDeleted) + u": " + std::u16string(reason);
}

}  // namespace

// Nothing is opened until Begin. The inner file system and the host are held by reference and have
// to outlive this object, whose destructor may still sync the folder.
QuarantineFileSystem::QuarantineFileSystem(FileSystem& inner, HostFiles& host, std::u16string drive,
                                           std::u16string folder, std::u16string time,
                                           std::function<bool()> stopped)
    : inner_(inner),
      host_(host),
      drive_(std::move(drive)),
      folderPath_(std::move(folder)),
      time_(std::move(time)),
      stopped_(std::move(stopped)) {}

// Outcome and folder lines are appended without a sync of their own, so a last one is made here.
// Its result is lost; a caller who needs it calls End first.
QuarantineFileSystem::~QuarantineFileSystem() {
    End();
}

// The chain stops at the first failure, so the drive line is not written without the header before
// it. The folder pointer stays set when a line fails, so callers have to go by the result.
bool QuarantineFileSystem::Begin(std::u16string_view label, std::u16string_view serial) {
    folder_ = host_.OpenFolder(folderPath_, drive_, true);
    if (!folder_) return false;
    return Append(kManifestHeader) && Append(DriveLine(drive_, serial, label)) && folder_->Sync();
}

// Closes nothing, so it may be called more than once and lines may still follow. Without an open
// folder it returns false.
bool QuarantineFileSystem::End() {
    return folder_ && folder_->Sync();
}

// Only hands the line over; callers that need it on the disk before they go on call Sync
// themselves.
bool QuarantineFileSystem::Append(std::u16string_view line) {
    return folder_ && folder_->AppendLine(kManifestName, line);
}

// The first call for a path fixes what is known of it, and later calls return the same. It
// therefore has to run before anything changes the entry.
QuarantineFileSystem::Original QuarantineFileSystem::Remember(const std::u16string& real) {
    {
        std::lock_guard guard(mutex_);
        auto it = originals_.find(real);
        if (it != originals_.end()) return it->second;
    }
    const std::u16string full = drive_ + u"\\" + real;
    // A failed reading is remembered too, as attributes 0 or an absent status, and is not
    // repeated.
    Original original{inner_.GetAttributes(full).value_or(0), inner_.GetStatus(full)};
    // The lock was released for the readings, so another thread may have stored the same path
    // meanwhile. In that case emplace leaves the earlier record in place and both callers get that
    // one.
    std::lock_guard guard(mutex_);
    return originals_.emplace(real, std::move(original)).first->second;
}

// A folder's times move with each entry deleted in it: they are taken before the first.
void QuarantineFileSystem::RememberFolderOf(const std::u16string& real) {
    // For a\b\c.txt the folder is a\b. An entry in the root has no backslash in its real path, and
    // no folder is remembered for it.
    const std::size_t cut = real.rfind(u'\\');
    if (cut != std::u16string::npos) Remember(real.substr(0, cut));
}

bool QuarantineFileSystem::SetAttributes(std::u16string_view path, std::uint32_t attributes) {
    auto real = inner_.RealPath(path);
    // A path that does not resolve, or resolves to an empty one, has no key to be recorded under,
    // so the change goes through as given.
    if (!real || real->empty()) return inner_.SetAttributes(path, attributes);
    Remember(*real);
    {
        std::lock_guard guard(mutex_);
        auto failed = failed_.find(*real);
        // The flag is set whether or not the change below succeeds. Another failed copy replaces
        // the whole record and so clears it again.
        if (failed != failed_.end()) failed->second.retry = true;
    }
    return inner_.SetAttributes(drive_ + u"\\" + *real, attributes);
}

// The first reason for a path stays, because emplace does not overwrite. The lock is taken here,
// and std::mutex is not recursive, so callers must not hold it.
void QuarantineFileSystem::Keep(const std::u16string& real, std::u16string reason) {
    std::lock_guard guard(mutex_);
    reasons_.emplace(real, std::move(reason));
}

// Lists and reads through the inner listing; its writes go by path through the quarantine,
// which copies and records before it deletes.
class QuarantineFileSystem::Listing : public ForwardingListing {
  public:
    Listing(QuarantineFileSystem& owner, std::u16string_view folderPath,
            std::unique_ptr<DirListing> inner)
        : ForwardingListing(owner, folderPath, std::move(inner), Changes::ByPath), owner_(owner) {}

  private:
    std::unique_ptr<DirListing> Wrap(std::u16string_view path,
                                     std::unique_ptr<DirListing> inner) override {
        return owner_.Wrap(path, std::move(inner));
    }

    // The same object the base class receives, kept under its own type so that its Wrap can be
    // reached. A listing must not outlive it.
    QuarantineFileSystem& owner_;
};

std::unique_ptr<DirListing> QuarantineFileSystem::Wrap(std::u16string_view folderPath,
                                                       std::unique_ptr<DirListing> listing) {
    // A folder that could not be opened stays a null listing, so the caller still sees the
    // failure.
    if (!listing) return nullptr;
    return std::make_unique<Listing>(*this, folderPath, std::move(listing));
}

std::unique_ptr<DirListing> QuarantineFileSystem::OpenListing(std::u16string_view folderPath,
                                                              bool wantSize) {
    if (!wantSize) {
        auto real = inner_.RealPath(folderPath);
        if (real && !real->empty()) {
            std::lock_guard guard(mutex_);
            // Marks are not removed again, so the folder keeps being copied in batches for as long
            // as this object lives.
            emptying_.insert(*real);
        }
    }
    return Wrap(folderPath, inner_.OpenListing(folderPath, wantSize));
}

std::unique_ptr<DirListing> QuarantineFileSystem::OpenSizedListing(
    std::u16string_view folderPath, bool (*sizeWanted)(std::u16string_view)) {
    return Wrap(folderPath, inner_.OpenSizedListing(folderPath, sizeWanted));
}

// Only successful copies count towards a batch; skipped and failed entries do not. If all copies
// succeed, a folder of 600 files goes in passes of 256, 256 and 88.
constexpr std::size_t kBatch = 256;

// The next files of a folder being emptied, copied with one sync for them all; each is
// deleted only if it still has the time it had when copied.
void QuarantineFileSystem::CopyAhead(const std::u16string& folder) {
    // Listed through the inner file system, so this pass is not wrapped and marks no folder.
    auto listing = inner_.OpenListing(drive_ + u"\\" + folder + u"\\", false);
    if (!listing) return;
    std::size_t copied = 0;
    DirEntry entry;
    while (copied < kBatch && !stopped_() && listing->Next(entry)) {
        if (entry.isFolder || entry.isLink || entry.name == u"." || entry.name == u"..") continue;
        const std::u16string real = folder + u"\\" + entry.name;
        {
            std::lock_guard guard(mutex_);
            // Each pass lists the folder from its start; skipping what was already handled is what
            // moves it on to the next files.
            if (copied_.count(real) || failed_.count(real)) continue;
        }
        const Original original = Remember(real);
        // Without a status there would be no time to compare before the deletion, so such a file
        // is not copied ahead.
        if (!original.status || (original.attributes & (kAttrDirectory | kAttrReparsePoint)))
            continue;
        std::u16string reason;
        if (!Copy(real, reason, false)) {
            std::lock_guard guard(mutex_);
            // ReasonFor does not see this yet: the reason reaches it only when DeleteFile is asked
            // for the file and calls Keep.
            failed_[real] = {std::move(reason)};
            continue;
        }
        std::lock_guard guard(mutex_);
        copied_.insert(real);
        // This time was remembered before the copy was read, so a write that moves it during the
        // copying is noticed as well as a later one.
        copyTimes_[real] = original.status->modified;
        ++copied;
    }
}

// On failure the reason is filled in. The result is not entered in copied_ or failed_, which is
// left to the callers, and with sync false so is the sync of a file's line.
bool QuarantineFileSystem::Copy(const std::u16string& real, std::u16string& reason, bool sync) {
    const std::u16string full = drive_ + u"\\" + real;
    const Original original = Remember(real);
    QuarantineItem item;
    item.path = real;
    item.attributes = original.attributes;
    item.time = time_;
    item.status = original.status.value_or(EntryStatus{});
    if (original.attributes & kAttrReparsePoint) {
        // A link goes as the link, its target written down; what it points to stays.
        item.kind = QuarantineItem::Link;
        if (!Append(ManifestLine(item)) || !folder_->Sync()) {
            reason = Text(Msg::QuarantineManifestNotWritten);
            return false;
        }
        return true;
    }

    const std::size_t cut = real.rfind(u'\\');
    // The data folder mirrors the drive: for a\b\c.txt the folders of DataPath for a\b are made,
    // for a file in the root just the data folder.
    if (!folder_->MakeFolders(cut == std::u16string::npos ? std::u16string(kDataFolder)
                                                          : DataPath(real.substr(0, cut)))) {
        reason = Text(Msg::QuarantineFolderNotMade);
        return false;
    }
    auto writer = folder_->CreateNew(DataPath(real));
    if (!writer) {
        reason = Text(Msg::QuarantineCopyNotMade);
        return false;
    }
    Sha256 hash;
    std::vector<std::uint8_t> buffer(kChunk);
    std::uint64_t offset = 0;
    for (;;) {
        // A negative count is an error and 0 is the end. An empty file therefore leaves the loop
        // at once and still gets a copy, with size 0 and the hash of no bytes.
        const long long n = inner_.ReadAt(full, offset, buffer);
        if (n < 0) reason = Text(Msg::QuarantineSourceUnreadable);
        if (n <= 0) break;
        const std::span<const std::uint8_t> piece(buffer.data(), static_cast<std::size_t>(n));
        if (!writer->Write(piece)) {
            reason = Text(Msg::QuarantineCopyNotWritten);
            break;
        }
        // Hash and offset advance only after the piece is written, so the manifest's size and
        // digest describe the bytes that were copied, not a size read earlier.
        hash.Update(piece);
        offset += static_cast<std::uint64_t>(n);
    }
    // Finish is called even after a failed read or write, but the earlier reason is the one that
    // is kept.
    if (!writer->Finish() && reason.empty()) reason = Text(Msg::QuarantineCopyNotWritten);
    if (!reason.empty()) {
        // Half a copy is no copy; it would only stand in the way of a later one.
        writer.reset();
        // The writer is let go first, since Windows may refuse to remove a file that is still
        // open.
        folder_->RemoveFile(DataPath(real));
        return false;
    }
    item.size = offset;
    item.sha256 = hash.HexDigest();
    // The copy and its line reach the disk before the original may go.
    if (!Append(ManifestLine(item)) || (sync && !folder_->Sync())) {
        reason = Text(Msg::QuarantineManifestNotWritten);
        return false;
    }
    return true;
}

// Each return before the inner DeleteFile leaves the entry on the drive. The order is: refuse what
// cannot go, copy it alone or with its folder's batch, compare times, delete, and record the
// outcome.
bool QuarantineFileSystem::DeleteFile(std::u16string_view path) {
    auto real = inner_.RealPath(path);
    if (!real || real->empty() || stopped_()) return false;
    const std::u16string full = drive_ + u"\\" + *real;
    auto attributes = inner_.GetAttributes(full);
    if (!attributes) return false;
    // What the deletion would refuse anyway needs no copy: a folder, a link to one, a
    // read-only file, an entry this user may not delete.
    const bool link = *attributes & kAttrReparsePoint;
    if ((*attributes & kAttrDirectory) || (!link && (*attributes & kAttrReadOnly)) ||
        !inner_.WouldAllow(full, FileChange::Delete)) {
        // Remembered although nothing is deleted, so that a later change of attributes does not
        // hide the state found now.
        Remember(*real);
        return false;
    }
    RememberFolderOf(*real);
    const std::size_t cut = real->rfind(u'\\');
    // A file in the root gets an empty folder name, which OpenListing never marks, so root files
    // are copied one at a time.
    const std::u16string folder = cut == std::u16string::npos ? u"" : real->substr(0, cut);
    bool copied = false, ahead = false;
    std::optional<Failed> failed;
    // Refreshes both findings under the lock and tells whether a batch is worth making: the file
    // is no link, has neither a copy nor a failure yet, and lies in a marked folder.
    auto lookUp = [&] {
        std::lock_guard guard(mutex_);
        copied = copied_.count(*real) != 0;
        auto it = failed_.find(*real);
        failed = it == failed_.end() ? std::nullopt : std::optional<Failed>(it->second);
        return !copied && !failed && !link && emptying_.count(folder) != 0;
    };
    ahead = lookUp();
    if (ahead) {
        CopyAhead(folder);
        if (!folder_->Sync()) return false;
        // The batch may have filled up or stopped before it reached this file. Then both findings
        // are still empty and the file is copied on its own below.
        lookUp();
    }
    // A copy that failed is not tried again at every deletion; only a change of the entry
    // since (its attributes reset, which may make it readable) earns it one more try.
    if (failed && !failed->retry) {
        Keep(*real, NotDeleted(failed->reason));
        return false;
    }
    if (copied) {
        // A file copied ahead that changed since is not the one copied: it stays.
        std::optional<std::int64_t> then;
        {
            std::lock_guard guard(mutex_);
            auto it = copyTimes_.find(*real);
            if (it != copyTimes_.end()) then = it->second;
        }
        auto now = inner_.GetStatus(full);
        // A status that can no longer be read counts as a change.
        if (then && (!now || now->modified != *then)) {
            Keep(*real, NotDeleted(Text(Msg::QuarantineChangedSinceCopy)));
            return false;
        }
    }
    if (!copied) {
        // Nothing that could not be put back is deleted.
        std::u16string reason;
        if (!Copy(*real, reason)) {
            // Keep comes before the guard because it locks the same mutex, and before the move
            // because it still needs the text.
            Keep(*real, NotDeleted(reason));
            std::lock_guard guard(mutex_);
            failed_[*real] = {std::move(reason)};
            return false;
        }
        std::lock_guard guard(mutex_);
        copied_.insert(*real);
        // A retry that worked clears the old failure, so the file now counts as copied only.
        failed_.erase(*real);
    }
    const bool deleted = inner_.DeleteFile(full);
    // Written for a refused deletion too, so the manifest tells an original that went from one
    // still on the drive.
    Append(OutcomeLine({*real, deleted}));
    return deleted;
}

bool QuarantineFileSystem::RemoveFolder(std::u16string_view path) {
    auto real = inner_.RealPath(path);
    if (!real || real->empty() || stopped_()) return false;
    const std::u16string full = drive_ + u"\\" + *real;
    // Taken before the removal, because afterwards there is nothing left to ask; the folder's
    // manifest line is built from it.
    const Original original = Remember(*real);
    RememberFolderOf(*real);
    QuarantineItem item;
    item.path = *real;
    item.attributes = original.attributes;
    item.time = time_;
    item.status = original.status.value_or(EntryStatus{});
    if (original.attributes & kAttrReparsePoint) {
        // A link to a folder: its line, with the target, is on the disk before it goes.
        std::u16string reason;
        bool copied = false;
        {
            std::lock_guard guard(mutex_);
            copied = copied_.count(*real) != 0;
        }
        if (!copied) {
            // A failure here is not entered in failed_, so a link to a folder is tried again at
            // the next call.
            if (!Copy(*real, reason)) {
                Keep(*real, NotDeleted(reason));
                return false;
            }
            std::lock_guard guard(mutex_);
            copied_.insert(*real);
        }
        const bool removed = inner_.RemoveFolder(full);
        Append(OutcomeLine({*real, removed}));
        return removed;
    }
    if (!inner_.RemoveFolder(full)) return false;
    item.kind = QuarantineItem::Folder;
    Append(ManifestLine(item));
    return true;
}

std::u16string QuarantineFileSystem::ReasonFor(std::u16string_view path) {
    std::u16string key = inner_.RealPath(path).value_or(u"");
    if (key.empty()) {
        // With drive E: the path E:\docs becomes docs, the form the keys have. The minimum keeps
        // substr within a path shorter than the drive.
        std::u16string_view rest = path.substr(std::min(path.size(), drive_.size()));
        while (!rest.empty() && rest.front() == u'\\') rest.remove_prefix(1);
        key = rest;
    }
    std::lock_guard guard(mutex_);
    // Sorted order puts names that share a prefix side by side, but not all of them lie under the
    // path. For docs, docs-old may come before docs\a.txt: it is passed over because a hyphen
    // follows the prefix, and the reason of docs\a.txt is returned.
    for (auto it = reasons_.lower_bound(key); it != reasons_.end(); ++it) {
        if (it->first.compare(0, key.size(), key) != 0) break;
        if (it->first.size() == key.size() || it->first[key.size()] == u'\\') return it->second;
    }
    return {};
}

}  // namespace tarvalis
