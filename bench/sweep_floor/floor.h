#pragma once

namespace tarvalis::bench {

// The least a sweep of the tree under root must ask of the kernel: every folder listed once
// (one open, its getdents64, one close), and for each .exe one open relative to the folder being
// listed, one read of the mark's 7 bytes and one close. Returns the number of files carrying the
// mark, or -1 when root cannot be opened.
long FloorSweep(const char* root);

}  // namespace tarvalis::bench
