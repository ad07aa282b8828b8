// The floor of the sweep as a program of its own, for the command line's side of the ratio.
//
//   sweep_floor FOLDER   (prints the number of files carrying the mark)
#include <cstdio>

#include "sweep_floor/floor.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sweep_floor FOLDER\n");
        return 2;
    }
    long marked = tarvalis::bench::FloorSweep(argv[1]);
    if (marked < 0) {
        std::perror(argv[1]);
        return 1;
    }
    std::printf("%ld\n", marked);
    return 0;
}
