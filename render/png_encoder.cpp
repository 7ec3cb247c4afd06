// The PNG writer on libpng. libpng reports errors through a callback that must not return,
// so it leaves by longjmp; the functions it can jump across hold only trivially destructible
// locals, and everything with a destructor lives in PngEncoder, outside the jump.
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "base/atomic_file.h"
#include "render/encoders.h"

namespace glyphcast {
namespace {

struct PngJob {
    std::jmp_buf jump;
    png_structp png;
    png_infop info;
    std::FILE* file;
    const RowBuffer* rows;
    uint8_t* scratch;
    int32_t width;
    int32_t height;
    int writeErrno;  // errno seen when a write failed, else 0
    char message[256];
};

void PngError(png_structp png, png_const_charp text) {
    PngJob* job = static_cast<PngJob*>(png_get_error_ptr(png));
    // libpng's own writer reports a failed fwrite only as "Write Error"; the stream's error
    // flag and errno say what really went wrong (a full disk, most often).
    if (std::ferror(job->file)) job->writeErrno = errno != 0 ? errno : EIO;
    std::snprintf(job->message, sizeof job->message, "%s", text);
    std::longjmp(job->jump, 1);
}

void PngWarning(png_structp /*png*/, png_const_charp /*text*/) {}

void CompressRows(PngJob* job) {
    png_structp png = job->png;
    png_init_io(png, job->file);
    // Filter type 0 on every row and zlib at its best compression; the pixels arrive as
    // blue, green, red.
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, job->info, static_cast<png_uint_32>(job->width),
                 static_cast<png_uint_32>(job->height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_set_bgr(png);
    png_write_info(png, job->info);
    // Buffer row height - 1 - r is picture row r counted from the top.
    for (int32_t r = 0; r < job->height; ++r) {
        job->rows->CopyRow(job->height - 1 - r, job->scratch);
        png_write_row(png, job->scratch);
    }
    png_write_end(png, nullptr);
}

bool RunPng(PngJob* job) {
    // The library version is the one compiled against: libpng refuses to work for a caller
    // that names an older major version.
    job->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, job, &PngError, &PngWarning);
    if (job->png == nullptr) {
        std::snprintf(job->message, sizeof job->message, "the PNG encoder could not start");
        return false;
    }
    if (setjmp(job->jump) != 0) {
        png_destroy_write_struct(&job->png, &job->info);
        return false;
    }
    job->info = png_create_info_struct(job->png);
    if (job->info == nullptr) png_error(job->png, "out of memory");
    CompressRows(job);
    png_destroy_write_struct(&job->png, &job->info);
    return true;
}

}  // namespace

Outcome PngEncoder(const std::string& path, const RowBuffer& rows, int32_t width, int32_t height,
                   int32_t stride, int32_t /*quality*/) {
    std::vector<uint8_t> scratch;
    try {
        scratch.resize(static_cast<size_t>(stride));
    } catch (const std::bad_alloc&) {
        return Outcome::Failure("out of memory");
    }
    AtomicFile file;
    Outcome opened = file.Open(path);
    if (!opened) return opened;
    std::FILE* stream = file.Stream();
    if (stream == nullptr) return Outcome::Failure(ReasonForErrno(errno));

    PngJob* job = new (std::nothrow) PngJob;
    if (job == nullptr) return Outcome::Failure("out of memory");
    std::memset(static_cast<void*>(job), 0, sizeof(PngJob));
    job->file = stream;
    job->rows = &rows;
    job->scratch = scratch.data();
    job->width = width;
    job->height = height;
    bool written = RunPng(job);
    int writeErrno = job->writeErrno;
    std::string message = job->message;
    delete job;
    if (!written) {
        if (writeErrno != 0) return Outcome::Failure(ReasonForErrno(writeErrno));
        return Outcome::Failure(message.empty() ? "the PNG encoder failed" : message);
    }
    return file.Commit();
}

}  // namespace glyphcast
