// Times DecodeAnimatedGif against giflib (gif_baseline.h) on the same files in the same run.
// The test animations are written with giflib's own encoder. Before timing, the two results
// are compared pixel by pixel.
//
// bench_gif_decode [SECONDS_PER_FILE]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "animation/gif_file.h"
#include "gif_baseline/gif_baseline.h"
#include "gif_files/gif_writer.h"
#include "resources/resources.h"

namespace {

using gifbench::Bytes;
using gifbench::Composed;
using gifbench::FrameSpec;
using gifbench::GiflibDecode;
using gifbench::WriteGif;
using Clock = std::chrono::steady_clock;

// ---- ours ---------------------------------------------------------------------------------

bool OurDecode(const Bytes& file, std::vector<tarvalis::AnimationFrame>& frames) {
    frames.assign(1, tarvalis::AnimationFrame{});
    return tarvalis::DecodeAnimatedGif(frames, u"", file.data(),
                                       static_cast<std::int32_t>(file.size())) > 0;
}

// Smooth moving bands with a disc: compresses like a typical animation.
std::vector<std::uint8_t> Scene(int width, int height, int t, int colours) {
    std::vector<std::uint8_t> p(static_cast<std::size_t>(width) * height);
    const double cx = width * (0.3 + 0.4 * std::sin(t * 0.2)), cy = height * 0.5;
    const double r2 = (width / 6.0) * (width / 6.0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double dx = x - cx, dy = y - cy;
            int v = ((x + 2 * t) / 9 + (y / 13)) % colours;
            if (dx * dx + dy * dy < r2) v = (colours - 1 - ((x ^ y) & 7));
            p[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(v);
        }
    }
    return p;
}

std::vector<std::uint8_t> Noise(std::size_t n, std::uint32_t seed) {
    std::vector<std::uint8_t> p(n);
    for (auto& v : p) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<std::uint8_t>(seed >> 24);
    }
    return p;
}

struct TestFile {
    std::string name;
    Bytes bytes;
};

std::vector<TestFile> Files() {
    std::vector<TestFile> files;
    const auto embedded = tarvalis::ProgressAnimation();
    files.push_back(
        {"progress.gif (embedded), 220x19, 10 frames", Bytes(embedded.begin(), embedded.end())});
    {
        std::vector<FrameSpec> frames;
        for (int t = 0; t < 50; ++t) {
            frames.push_back({0, 0, 1000, 1000, 1, t % 5 == 0 ? -1 : 3, false, false,
                              Scene(1000, 1000, t, 256)});
        }
        files.push_back({"1000x1000, 50 frames", WriteGif(1000, 1000, frames)});
    }
    {
        std::vector<FrameSpec> frames;
        for (int t = 0; t < 100; ++t) {
            const int w = 200 + (t % 7) * 40, h = 150 + (t % 5) * 30;
            frames.push_back({(t * 37) % (640 - w), (t * 23) % (480 - h), w, h, t % 3 == 0 ? 2 : 1,
                              t % 2 ? 0 : -1, t % 4 == 1, t % 3 == 1, Scene(w, h, t, 64)});
        }
        files.push_back(
            {"640x480, 100 sub-frames, local tables, interlaced", WriteGif(640, 480, frames)});
    }
    {
        std::vector<FrameSpec> frames;
        for (int t = 0; t < 10; ++t)
            frames.push_back({0, 0, 500, 500, 1, -1, false, false, Noise(250000, 77u + t)});
        files.push_back({"500x500 noise, 10 frames", WriteGif(500, 500, frames)});
    }
    {
        std::vector<FrameSpec> frames;
        for (int t = 0; t < 400; ++t)
            frames.push_back({0, 0, 64, 64, 2, 0, false, false, Scene(64, 64, t, 16)});
        files.push_back({"64x64, 400 frames", WriteGif(64, 64, frames)});
    }
    {
        // A 1x1 frame that, once full, names one string of 4,091 pixels again and again.
        // giflib passes over the rest of the frame's sub-blocks unread; ours still reads each
        // code, since they set the width at which the end code is found, but walks no string.
        const auto codes =
            giffiles::CodeStream(2).Restart(1).GrowTo(4095).Repeat(4095, 700000).End().codes();
        files.push_back({"1x1, one 4,091-pixel string named 700,000 times",
                         giffiles::GifBuilder()
                             .Header(1, 1, {0xFFFFFF, 0x000000})
                             .Descriptor(0, 0, 1, 1)
                             .Codes(2, codes)
                             .Trailer()
                             .bytes()});
    }
    return files;
}

bool Same(const std::vector<tarvalis::AnimationFrame>& ours, const Composed& theirs,
          std::string& why) {
    if (ours.size() != theirs.frames.size()) {
        why = "frame count " + std::to_string(ours.size()) + " vs " +
              std::to_string(theirs.frames.size());
        return false;
    }
    for (std::size_t i = 0; i < ours.size(); ++i) {
        if (ours[i].image.width != theirs.width || ours[i].image.height != theirs.height ||
            ours[i].image.pixels != theirs.frames[i] || ours[i].delay != theirs.delays[i]) {
            why = "frame " + std::to_string(i) + " differs";
            return false;
        }
    }
    return true;
}

template <typename F>
double MedianMs(F&& run, int repeats) {
    std::vector<double> ms;
    for (int i = 0; i < repeats; ++i) {
        const auto t0 = Clock::now();
        run();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    bool allSame = true;
    std::printf("%-52s %10s %10s %12s %8s\n", "file", "bytes", "ours ms", "giflib ms", "ratio");
    for (const TestFile& f : Files()) {
        std::vector<tarvalis::AnimationFrame> ours;
        Composed theirs;
        if (!OurDecode(f.bytes, ours) || !GiflibDecode(f.bytes, theirs)) {
            std::printf("%s: a decoder failed\n", f.name.c_str());
            return 1;
        }
        std::string why;
        if (!Same(ours, theirs, why)) {
            std::printf("%s: results differ: %s\n", f.name.c_str(), why.c_str());
            allSame = false;
        }
        // Enough repeats for about `seconds` per decoder, in alternating rounds.
        const auto t0 = Clock::now();
        OurDecode(f.bytes, ours);
        const double once = std::chrono::duration<double>(Clock::now() - t0).count();
        const int repeats =
            std::clamp(static_cast<int>(seconds / std::max(once, 1e-6) / 3), 3, 2000);
        double oursMs = 1e300, giflibMs = 1e300;
        for (int round = 0; round < 3; ++round) {
            oursMs = std::min(oursMs, MedianMs([&] { OurDecode(f.bytes, ours); }, repeats));
            giflibMs =
                std::min(giflibMs, MedianMs([&] { GiflibDecode(f.bytes, theirs); }, repeats));
        }
        std::printf("%-52s %10zu %10.3f %12.3f %8.2f\n", f.name.c_str(), f.bytes.size(), oursMs,
                    giflibMs, oursMs / giflibMs);
    }
    std::printf("results %s\n", allSame ? "identical" : "DIFFER");
    return allSame ? 0 : 1;
}
