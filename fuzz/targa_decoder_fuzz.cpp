// Feeds arbitrary bytes to the Targa decoder: probe, then decode what it accepts.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_target.h"

#include "image/decoder.h"
#include "image/picture_buffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    glyphcast::SetPictureMemoryLimit(256u << 20);
    auto decoder = glyphcast::MakeTargaDecoder();
    if (decoder->Probe(glyphcast::Bytes(data, size)) == glyphcast::ProbeResult::kNotThisFormat) {
        return 0;
    }
    glyphcast::PictureBuffer picture;
    if (glyphcast::AllocatePicture(decoder->Width(), decoder->Height(), picture)) {
        decoder->Decode(picture.View());
    }
    return 0;
}
