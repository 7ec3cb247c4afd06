// The JPEG writer on libjpeg. libjpeg reports errors through a callback that must not return,
// so it leaves by longjmp; the functions it can jump across hold only trivially destructible
// locals, and everything with a destructor lives in JpegEncoder, outside the jump.
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
// After jpeglib.h: the message codes, for telling a failed write from other errors.
#include <jerror.h>

#include "base/atomic_file.h"
#include "render/encode_progress.h"
#include "render/encoders.h"

namespace glyphcast {
namespace {

struct JpegJob {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    std::jmp_buf jump;
    std::FILE* file;
    const RowBuffer* rows;
    EncodeProgress* progress;
    uint8_t* scratch;
    int32_t width;
    int32_t height;
    int quality;
    int writeErrno;  // errno seen when libjpeg reported a failed write, else 0
    char message[JMSG_LENGTH_MAX];
};

void JpegErrorExit(j_common_ptr cinfo) {
    JpegJob* job = static_cast<JpegJob*>(cinfo->client_data);
    job->writeErrno = (cinfo->err->msg_code == JERR_FILE_WRITE) ? errno : 0;
    (*cinfo->err->format_message)(cinfo, job->message);
    std::longjmp(job->jump, 1);
}

// Warnings would otherwise go to standard error; the encoder has no one to tell them to.
void JpegSilentMessage(j_common_ptr /*cinfo*/) {}

void CompressRows(JpegJob* job) {
    jpeg_compress_struct* cinfo = &job->cinfo;
    cinfo->image_width = static_cast<JDIMENSION>(job->width);
    cinfo->image_height = static_cast<JDIMENSION>(job->height);
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, job->quality, FALSE);
    jpeg_start_compress(cinfo, TRUE);
    JSAMPROW row[1] = {job->scratch};
    while (cinfo->next_scanline < cinfo->image_height) {
        job->rows->CopyRowRgbTopDown(static_cast<int32_t>(cinfo->next_scanline), job->scratch);
        jpeg_write_scanlines(cinfo, row, 1);
        job->progress->Rows(static_cast<int32_t>(cinfo->next_scanline));
    }
    jpeg_finish_compress(cinfo);
}

// True when the whole stream was handed to the file; on false, job->message says why.
bool RunJpeg(JpegJob* job) {
    job->cinfo.err = jpeg_std_error(&job->errors);
    job->errors.error_exit = &JpegErrorExit;
    job->errors.output_message = &JpegSilentMessage;
    // jpeg_create_compress clears the struct but keeps client_data, so the error callback
    // finds the job even when creation itself fails.
    job->cinfo.client_data = job;
    if (setjmp(job->jump) != 0) {
        jpeg_destroy_compress(&job->cinfo);
        return false;
    }
    jpeg_create_compress(&job->cinfo);
    jpeg_stdio_dest(&job->cinfo, job->file);
    CompressRows(job);
    jpeg_destroy_compress(&job->cinfo);
    return true;
}

}  // namespace

Outcome JpegEncoder(const std::string& path, const RowBuffer& rows, int32_t width, int32_t height,
                    int32_t /*stride*/, int32_t quality, RunHost* host) {
    EncodeProgress progress(host, height);
    std::vector<uint8_t> scratch;
    try {
        scratch.resize(static_cast<size_t>(width) * 3);
    } catch (const std::bad_alloc&) {
        return Outcome::Failure("out of memory");
    }
    AtomicFile file;
    Outcome opened = file.Open(path);
    if (!opened) return opened;
    std::FILE* stream = file.Stream();
    if (stream == nullptr) return ErrnoFailure(errno);

    JpegJob* job = new (std::nothrow) JpegJob;
    if (job == nullptr) return Outcome::Failure("out of memory");
    std::memset(static_cast<void*>(job), 0, sizeof(JpegJob));
    job->file = stream;
    job->rows = &rows;
    job->progress = &progress;
    job->scratch = scratch.data();
    job->width = width;
    job->height = height;
    job->quality = JpegLibraryQuality(quality);
    bool written = RunJpeg(job);
    int writeErrno = job->writeErrno;
    std::string message = job->message;
    delete job;
    if (!written) {
        if (writeErrno != 0) return ErrnoFailure(writeErrno);
        return Outcome::Failure(message.empty() ? "the JPEG encoder failed" : message);
    }
    // A run stopped while its picture was encoded keeps the file it would have replaced.
    if (progress.Stopped()) return Outcome::Failure(kRunStopped);
    return file.Commit();
}

}  // namespace glyphcast
