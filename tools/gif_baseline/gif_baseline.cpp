#include "gif_baseline/gif_baseline.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace gifbench {
namespace {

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

int WriteToVector(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

ColorMapObject* Palette(int seed, int count) {
    std::vector<GifColorType> colours(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        colours[i].Red = static_cast<GifByteType>((i * 7 + seed * 31) & 0xFF);
        colours[i].Green = static_cast<GifByteType>((i * 13 + seed * 17) & 0xFF);
        colours[i].Blue = static_cast<GifByteType>((255 - i + seed) & 0xFF);
    }
    return GifMakeMapObject(count, colours.data());
}

}  // namespace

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

Bytes WriteGif(int width, int height, const std::vector<FrameSpec>& frames, int colours) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, WriteToVector, &error);
    if (gif == nullptr) std::abort();
    EGifSetGifVersion(gif, true);
    ColorMapObject* global = Palette(0, colours);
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
        ColorMapObject* local = f.localTable ? Palette(++n, colours) : nullptr;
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

}  // namespace gifbench
