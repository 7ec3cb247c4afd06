#include "cli/conversion.h"

#include <unistd.h>

#include <optional>
#include <string>

#include "base/text_rules.h"
#include "cli/cli_messages.h"
#include "cli/picture_output.h"
#include "cli/process_signals.h"
#include "cli/run_settings.h"
#include "cli/size_check.h"
#include "convert/ascii_document.h"
#include "image/slots.h"
#include "render/glyph_renderer.h"
#include "render/image_writers.h"

namespace glyphcast {
namespace {

std::string PictureName(const CliSettings& settings) {
    return settings.pictureName.empty() ? settings.picture : settings.pictureName;
}

// Reports a failed output, except that a reader who closed the pipe early ends the run
// quietly, as it ends any filter.
int FailOutput(const std::string& output, const Outcome& outcome) {
    if (IsBrokenPipe(outcome)) EndByBrokenPipe();
    return Fail(ShownName(output), outcome.reason());
}

int ConvertToText(const CliSettings& settings, Format format, CliHost& host) {
    std::string failedPath;
    Outcome written =
        WriteAsciiDocument(settings.output, settings.picture, DocumentFor(settings, format),
                           settings.mode, TargetFor(settings, format), host, &failedPath);
    host.ClearProgress();
    if (!written && failedPath == settings.picture) {
        return Fail(PictureName(settings), written.reason());
    }
    if (!written) return FailOutput(failedPath, written);
    return kExitOk;
}

int ConvertToPicture(const CliSettings& settings, Format format, CliHost& host) {
    // A picture's bytes would garble the terminal; checked before any work is done.
    if (settings.output == "-" && ::isatty(STDOUT_FILENO)) {
        return Fail(ShownName(settings.output), kNoTerminal);
    }
    const SampleSettings sampling = SamplingFor(settings, format);
    const std::string oversize = OversizeReason(settings, sampling);
    if (!oversize.empty()) return Fail(ShownName(settings.output), oversize);

    RegisterEncoders();
    Outcome rendered =
        RenderGlyphImage(settings.picture, sampling, settings.fontPattern, settings.mode, host);
    if (!rendered) {
        host.ClearProgress();
        return Fail(PictureName(settings), rendered.reason());
    }

    EncoderId encoder = kBmpWriter;
    int32_t quality = 7;  // the BMP and PNG writers ignore it
    if (format == Format::kJpeg) {
        encoder = kJpegEncoder;
        quality = settings.quality;
    } else if (format == Format::kPng) {
        encoder = kPngEncoder;
    }

    const Outcome saved = SavePicture(settings.output, encoder, quality, host);
    // The bar covered the glyph pass and then the encode; it goes before any message.
    host.ClearProgress();
    FreeSlot(kRenderImage);
    if (!saved) return FailOutput(settings.output, saved);
    return kExitOk;
}

}  // namespace

int RunConversion(const CliSettings& settings, Format format, CliHost& host) {
    if (IsPictureFormat(format)) return ConvertToPicture(settings, format, host);
    return ConvertToText(settings, format, host);
}

}  // namespace glyphcast
