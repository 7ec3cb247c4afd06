/*
 * Supplies what the format decoders share: bounds-checked field reads, a row-by-row decode built
 * on the whole-picture one, tidied library messages and the table of decoder factories. DecodeRows
 * needs a successful probe first, since it sizes its buffer from Width() and Height(). Its rows
 * reach the sink only after Decode has returned.
 */
#include "image/decoder.h"

#include <cctype>

#include "image/picture_buffer.h"

namespace glyphcast {

bool ByteReader::U8(size_t offset, uint32_t& value) const {
    if (!Has(offset, 1)) return false;
    value = bytes_[offset];
    return true;
}

bool ByteReader::U16(size_t offset, uint32_t& value) const {
    if (!Has(offset, 2)) return false;
    value = static_cast<uint32_t>(bytes_[offset]) | static_cast<uint32_t>(bytes_[offset + 1]) << 8;
    return true;
}

bool ByteReader::U32(size_t offset, uint32_t& value) const {
    if (!Has(offset, 4)) return false;
    // Each byte is widened before its shift, so a top byte of 0x80 or more never lands in int's
    // sign bit.
    value = static_cast<uint32_t>(bytes_[offset]) | static_cast<uint32_t>(bytes_[offset + 1]) << 8 |
            static_cast<uint32_t>(bytes_[offset + 2]) << 16 |
            static_cast<uint32_t>(bytes_[offset + 3]) << 24;
    return true;
}

bool ByteReader::S32(size_t offset, int32_t& value) const {
    uint32_t raw = 0;
    if (!U32(offset, raw)) return false;
    // The same 32 bits read as signed: FF FF FF FF gives -1.
    value = static_cast<int32_t>(raw);
    return true;
}

bool PrepareDecoder(ImageDecoder& decoder, DecodeRequest request) {
    if (!decoder.ReduceBy(request.reduction)) return false;
    if (request.grey) decoder.AskGrey();
    return true;
}

Outcome ImageDecoder::DecodeRows(RowSink& sink) {
    PictureBuffer picture;
    if (Outcome size = AllocatePicture(Width(), Height(), picture); !size) return size;
    // Decode returns nothing, so damaged data still ends in Success; callers learn of it from
    // Damage().
    Decode(picture.View());
    const Raster whole = picture.View();
    for (int y = 0; y < whole.height; ++y) sink.PutRow(y, whole.Row(y));
    return Outcome::Success();
}

std::string LibraryMessage(const char* message) {
    std::string text = message != nullptr ? message : "";
    while (!text.empty() && (text.back() == '.' || text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    // Testing the second letter too keeps "IHDR" as it is; the casts matter because a negative
    // char is undefined for these functions.
    if (text.size() >= 2 && std::isupper(static_cast<unsigned char>(text[0])) &&
        std::islower(static_cast<unsigned char>(text[1]))) {
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    }
    return text;
}

std::span<const DecoderEntry> RegisteredDecoders() {
    // Static, because the returned span points into it.
    static const DecoderEntry kDecoders[] = {
        {"JPEG", MakeJpegDecoder}, {"PNG", MakePngDecoder},     {"WebP", MakeWebpDecoder},
        {"GIF", MakeGifDecoder},   {"Targa", MakeTargaDecoder}, {"TIFF", MakeTiffDecoder},
    };
    return kDecoders;
}

}  // namespace glyphcast
