// The sweep where reaching the candidates is what costs (100,000 files in 5,100 folders, every
// 10th an .exe of 13,000 bytes that must be opened and read) against a floor of the calls it
// needs: in process, the sweep against the floor's walk; as programs, `tarvalis-cli clean
// --dry-run` against the floor as a program; both against find(1). Warm caches; the median of
// paired, interleaved rounds. Between the two, the sweep through the file systems the command
// line stacks (reasons, dry run, counting): what the command line adds beyond that is its
// start and the clean's root pass.
//
// Run as root, the tree is measured on a nodev bind mount of its own, in a mount namespace of
// the benchmark's, as removable media are mounted (udisks mounts them nosuid,nodev); else, or
// with TARVALIS_BENCH_AS_IS=1, on the folder's own mount.
//
//   bench_sweep_floor [folder]   (default: a fresh folder under $TMPDIR, removed afterwards)
//
// TARVALIS_BASELINE_CLI=path times another tarvalis-cli in the same rounds, for a before and
// after side by side.
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cleaning/sweep.h"
#include "cli/dry_run_file_system.h"
#include "core/program.h"
#include "platform/linux/failure_reasons.h"
#include "platform/linux/linux_file_system.h"
#include "support/fake_platform.h"
#include "support/sweep_tree.h"
#include "sweep_floor/floor.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWarmRounds = 2;
constexpr int kRounds = 15;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <typename F>
double Time(F&& f) {
    auto t0 = Clock::now();
    f();
    return tarvalis::bench::Seconds(Clock::now() - t0);
}

void Run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

// The tree on a nodev mount of its own, seen by this process and the programs it starts;
// what was measured on, for the report.
std::string MountWithoutDevices(const fs::path& root) {
    if (std::getenv("TARVALIS_BENCH_AS_IS")) return "the folder's own mount (asked for)";
    if (::geteuid() != 0) return "the folder's own mount (a nodev mount needs root)";
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(root.c_str(), root.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, root.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_NODEV, nullptr) != 0)
        return std::string("the folder's own mount (no nodev mount: ") + std::strerror(errno) + ")";
    return "a nodev mount, as removable media are mounted";
}

// A mount point is a fixed disk's unless --hdd.
std::string CliCommand(const std::string& cli, const fs::path& root, const fs::path& config) {
    return "XDG_CONFIG_HOME='" + config.string() + "' '" + cli + "' clean '" + root.string() +
           "' --dry-run --hdd > /dev/null";
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tarvalis;
    const bool own = argc < 2;
    const fs::path root =
        own ? fs::temp_directory_path() / ("tarvalis-bench-floor-" + std::to_string(::getpid()))
            : fs::path(argv[1]);
    if (own || !fs::exists(root)) {
        std::printf("generating %d files in %d folders under %s\n", bench::kFiles,
                    bench::kCandidateTopFolders * (bench::kCandidateSubFolders + 1), root.c_str());
        bench::GenerateCandidateTree(root);
    }
    const std::string mountedOn = MountWithoutDevices(root);
    std::printf("tree on %s\n", mountedOn.c_str());
    const fs::path config = root.string() + ".config";
    const std::string cli = CliCommand(TARVALIS_CLI, root, config);
    const char* baselineCli = std::getenv("TARVALIS_BASELINE_CLI");
    const std::string baseline = baselineCli ? CliCommand(baselineCli, root, config) : "";
    const std::string floor = "'" SWEEP_FLOOR "' '" + root.string() + "' > /dev/null";
    const std::string find = bench::FindCandidatesCommand(root);

    DriveMap map;
    map.Assign(u'E', root);
    LinuxFileSystem files(map);
    test::TestPlatform platform;
    Program program(platform.Bundle(files, platform.nullRegistry));
    ReasonedFileSystem reasoned(files);
    DryRunFileSystem dryRun(reasoned);
    CountingFileSystem counting(dryRun);
    Program stacked(platform.Bundle(counting, platform.nullRegistry));

    std::vector<double> sweepRatio, floorFind, cliRatio, cliFind, baseRatio, checkedRatio;
    std::vector<double> stackedRatio, sweepT, floorT, cliT, floorProcT, findT, baseT, stackedT;
    long marked = 0;
    for (int round = 0; round < kWarmRounds + kRounds; ++round) {
        const double f = Time([&] { marked = bench::FloorSweep(root.c_str()); });
        const double fc = Time([&] { bench::FloorSweep(root.c_str(), true); });
        const double s = Time([&] {
            auto hold = files.HoldDrive(u"E:");
            SweepInfectedExecutables(program, u"E:", u"00:00:00");
        });
        const double w = Time([&] {
            auto hold = counting.HoldDrive(u"E:");
            SweepInfectedExecutables(stacked, u"E:", u"00:00:00");
        });
        const double fp = Time([&] { Run(floor); });
        const double c = Time([&] { Run(cli); });
        const double b = baseline.empty() ? 0 : Time([&] { Run(baseline); });
        const double fi = Time([&] { Run(find); });
        if (round < kWarmRounds) continue;  // the first rounds warm the caches
        sweepT.push_back(s), floorT.push_back(f), cliT.push_back(c), floorProcT.push_back(fp);
        findT.push_back(fi), baseT.push_back(b);
        sweepRatio.push_back(s / f), floorFind.push_back(s / fi), checkedRatio.push_back(s / fc);
        stackedT.push_back(w), stackedRatio.push_back(w / f);
        cliRatio.push_back(c / fp), cliFind.push_back(c / fi);
        if (!baseline.empty()) baseRatio.push_back(b / fp);
    }
    std::printf(
        "medians of %d rounds: sweep %.4f s, floor %.4f s; cli %.4f s, floor program "
        "%.4f s, find %.4f s\n",
        kRounds, Median(sweepT), Median(floorT), Median(cliT), Median(floorProcT), Median(findT));
    std::printf("sweep / floor %.2f (goal <= 1.2), sweep / find %.2f\n", Median(sweepRatio),
                Median(floorFind));
    std::printf("sweep / floor with the size look and the opened file's check %.2f\n",
                Median(checkedRatio));
    std::printf("sweep through the command line's file systems: %.4f s, / floor %.2f\n",
                Median(stackedT), Median(stackedRatio));
    std::printf("clean --dry-run / floor program %.2f (goal <= 1.2), clean --dry-run / find %.2f\n",
                Median(cliRatio), Median(cliFind));
    if (!baseline.empty())
        std::printf("baseline clean --dry-run %.4f s, / floor program %.2f\n", Median(baseT),
                    Median(baseRatio));
    std::printf("marked %ld, removed %d\n", marked, program.counters.virusesRemoved);
    std::error_code ec;
    fs::remove_all(config, ec);
    if (own) fs::remove_all(root);
    return 0;
}
