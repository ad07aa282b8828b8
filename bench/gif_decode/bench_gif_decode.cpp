// Times DecodeAnimatedGif against giflib on the same files in the same run. The baseline is
// DGifSlurp followed by composing every frame to 32-bit pixels the way the decoder does
// (disposal 2 starts from an empty canvas, any other value from the previous frame; the
// transparent index leaves the canvas as it is). The test animations are written with giflib's
// own encoder. Before timing, the two results are compared pixel by pixel.
//
// bench_gif_decode [SECONDS_PER_FILE]

#include <gif_lib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "animation/gif_decoder.h"
#include "resources/resources.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

struct Composed {
    int width = 0, height = 0;
    std::vector<std::vector<std::uint32_t>> frames;
    std::vector<int> delays;
};

// ---- the baseline -------------------------------------------------------------------------

struct MemoryReader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;
};

int ReadFromMemory(GifFileType* gif, GifByteType* out, int length) {
    auto* r = static_cast<MemoryReader*>(gif->UserData);
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length), r->size - r->pos);
    std::memcpy(out, r->data + r->pos, n);
    r->pos += n;
    return static_cast<int>(n);
}

bool GiflibDecode(const Bytes& file, Composed& out) {
    MemoryReader reader{file.data(), file.size(), 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, ReadFromMemory, &error);
    if (gif == nullptr) return false;
    if (DGifSlurp(gif) != GIF_OK) {
        DGifCloseFile(gif, &error);
        return false;
    }
    out.width = gif->SWidth;
    out.height = gif->SHeight;
    out.frames.clear();
    out.delays.clear();
    const std::size_t pixels = static_cast<std::size_t>(out.width) * out.height;
    int disposal = 0, delay = 0;
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        int transparent = NO_TRANSPARENT_COLOR;
        GraphicsControlBlock gcb;
        if (DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK) {
            if (i > 0) disposal = gcb.DisposalMode;
            delay = gcb.DelayTime;
            transparent = gcb.TransparentColor;
        }
        std::vector<std::uint32_t> canvas;
        if (i > 0 && disposal != 2) {
            canvas = out.frames.back();
        } else {
            canvas.assign(pixels, 0);
        }
        const ColorMapObject* map =
            image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        std::uint32_t lut[256];
        for (int k = 0; k < 256; ++k) {
            lut[k] = 0xFF000000u;
            if (map && k < map->ColorCount) {
                const GifColorType& c = map->Colors[k];
                lut[k] |= (static_cast<std::uint32_t>(c.Red) << 16) | (c.Green << 8) | c.Blue;
            }
        }
        const GifImageDesc& d = image.ImageDesc;
        for (int y = 0; y < d.Height; ++y) {
            const int cy = d.Top + y;
            if (cy >= out.height) break;
            const GifByteType* row = image.RasterBits + static_cast<std::size_t>(y) * d.Width;
            std::uint32_t* dst = canvas.data() + static_cast<std::size_t>(cy) * out.width;
            const int x1 = std::min(d.Width, out.width - d.Left);
            for (int x = 0; x < x1; ++x) {
                if (row[x] != transparent) dst[d.Left + x] = lut[row[x]];
            }
        }
        out.frames.push_back(std::move(canvas));
        out.delays.push_back(delay);
    }
    DGifCloseFile(gif, &error);
    return true;
}

// ---- ours ---------------------------------------------------------------------------------

bool OurDecode(const Bytes& file, std::vector<tarvalis::AnimationFrame>& frames) {
    frames.assign(1, tarvalis::AnimationFrame{});
    return tarvalis::DecodeAnimatedGif(frames, u"", file.data(),
                                       static_cast<std::int32_t>(file.size())) > 0;
}

// ---- test animations, written with giflib -------------------------------------------------

int WriteToVector(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

struct FrameSpec {
    int left, top, width, height;
    int disposal;
    int transparent;  // -1 none
    bool interlaced;
    bool localTable;
    std::vector<std::uint8_t> pixels;  // rows top to bottom
};

ColorMapObject* Palette(int seed) {
    std::vector<GifColorType> colours(256);
    for (int i = 0; i < 256; ++i) {
        colours[i].Red = static_cast<GifByteType>((i * 7 + seed * 31) & 0xFF);
        colours[i].Green = static_cast<GifByteType>((i * 13 + seed * 17) & 0xFF);
        colours[i].Blue = static_cast<GifByteType>((255 - i + seed) & 0xFF);
    }
    return GifMakeMapObject(256, colours.data());
}

Bytes WriteGif(int width, int height, const std::vector<FrameSpec>& frames) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, WriteToVector, &error);
    if (gif == nullptr) std::abort();
    EGifSetGifVersion(gif, true);
    ColorMapObject* global = Palette(0);
    EGifPutScreenDesc(gif, width, height, 8, 0, global);
    const GifByteType netscape[] = "NETSCAPE2.0";
    const GifByteType loop[] = {1, 0, 0};
    EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
    EGifPutExtensionBlock(gif, 11, netscape);
    EGifPutExtensionBlock(gif, 3, loop);
    EGifPutExtensionTrailer(gif);
    int n = 0;
    for (const FrameSpec& f : frames) {
        GraphicsControlBlock gcb{f.disposal, false, 4, f.transparent};
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
        ColorMapObject* local = f.localTable ? Palette(++n) : nullptr;
        EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlaced, local);
        std::vector<GifPixelType> line(static_cast<std::size_t>(f.width));
        auto put = [&](int y) {
            std::memcpy(line.data(), f.pixels.data() + static_cast<std::size_t>(y) * f.width,
                        line.size());
            EGifPutLine(gif, line.data(), f.width);
        };
        if (f.interlaced) {
            const int first[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass) {
                for (int y = first[pass]; y < f.height; y += step[pass]) put(y);
            }
        } else {
            for (int y = 0; y < f.height; ++y) put(y);
        }
        if (local) GifFreeMapObject(local);
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(global);
    return out;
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
