#include "cli/animation_frames.h"

#include <fstream>

namespace glyphcast {
namespace {

// Reads one byte; -1 at the end or on an error.
int Byte(std::ifstream& in) {
    const int c = in.get();
    return in ? c : -1;
}

// Skips GIF data sub-blocks up to their zero-length end; false when the file ends first.
bool SkipSubBlocks(std::ifstream& in) {
    for (;;) {
        const int length = Byte(in);
        if (length < 0) return false;
        if (length == 0) return true;
        in.seekg(length, std::ios::cur);
        if (!in) return false;
    }
}

// Skips a colour table whose flags byte says there is one.
bool SkipColourTable(std::ifstream& in, int flags) {
    if ((flags & 0x80) == 0) return true;
    in.seekg(3 * (2 << (flags & 7)), std::ios::cur);
    return static_cast<bool>(in);
}

int32_t GifFrames(std::ifstream& in) {
    in.seekg(10);
    const int flags = Byte(in);
    in.seekg(13);
    if (flags < 0 || !SkipColourTable(in, flags)) return 1;
    int32_t frames = 0;
    while (frames < kMostCounted) {
        const int introducer = Byte(in);
        if (introducer == 0x21) {  // extension: its label, then sub-blocks
            if (Byte(in) < 0 || !SkipSubBlocks(in)) break;
        } else if (introducer == 0x2C) {  // image: 8 bytes of place and size, then flags
            in.seekg(8, std::ios::cur);
            const int imageFlags = Byte(in);
            if (imageFlags < 0 || !SkipColourTable(in, imageFlags)) break;
            ++frames;
            if (Byte(in) < 0 || !SkipSubBlocks(in)) break;  // LZW code size, then the data
        } else {
            break;  // the trailer, or damage
        }
    }
    return frames > 0 ? frames : 1;
}

uint32_t Little32(const unsigned char* bytes) {
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

int32_t WebpFrames(std::ifstream& in) {
    in.seekg(12);
    int32_t frames = 0;
    unsigned char header[8];
    while (frames < kMostCounted && in.read(reinterpret_cast<char*>(header), 8)) {
        const uint32_t size = Little32(header + 4);
        if (std::string(reinterpret_cast<char*>(header), 4) == "ANMF") ++frames;
        in.seekg(static_cast<std::streamoff>(size) + (size & 1), std::ios::cur);
    }
    return frames > 0 ? frames : 1;
}

}  // namespace

int32_t AnimationFrames(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char start[12] = {};
    if (!in.read(start, sizeof start)) return 1;
    const std::string magic(start, sizeof start);
    if (magic.compare(0, 6, "GIF87a") == 0 || magic.compare(0, 6, "GIF89a") == 0) {
        return GifFrames(in);
    }
    if (magic.compare(0, 4, "RIFF") == 0 && magic.compare(8, 4, "WEBP") == 0) {
        return WebpFrames(in);
    }
    return 1;
}

}  // namespace glyphcast
