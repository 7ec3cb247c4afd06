// Placeholders until the JPEG, PNG, Targa and TIFF decoders land: they accept no file.
#include "image/decoder.h"

namespace glyphcast {

namespace {

class NoDecoder final : public ImageDecoder {
  public:
    ProbeResult Probe(Bytes) override { return ProbeResult::kNotThisFormat; }
    int64_t Width() const override { return 0; }
    int64_t Height() const override { return 0; }
    void Decode(const Raster&) override {}
};

}  // namespace

std::unique_ptr<ImageDecoder> MakeJpegDecoder() {
    return std::make_unique<NoDecoder>();
}
std::unique_ptr<ImageDecoder> MakePngDecoder() {
    return std::make_unique<NoDecoder>();
}
std::unique_ptr<ImageDecoder> MakeTargaDecoder() {
    return std::make_unique<NoDecoder>();
}
std::unique_ptr<ImageDecoder> MakeTiffDecoder() {
    return std::make_unique<NoDecoder>();
}

}  // namespace glyphcast
