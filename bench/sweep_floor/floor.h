#pragma once

namespace tarvalis::bench {

// The least a sweep of the tree under root must ask of the kernel: every folder listed once
// (one open, its getdents64, one close), and for each .exe one open relative to the folder being
// listed, one read of the mark's 7 bytes and one close. Returns the number of files carrying the
// mark, or -1 when root cannot be opened.
//
// checked: also the two looks that the sweep's rules and safety add to each candidate: its size
// (a file of 12,487 bytes or fewer is not read), and the opened file's kind and mount.
long FloorSweep(const char* root, bool checked = false);

}  // namespace tarvalis::bench
