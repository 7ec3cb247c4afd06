#include "cli/conversion.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "base/atomic_file.h"
#include "base/text_rules.h"
#include "cli/cli_messages.h"
#include "cli/picture_output.h"
#include "cli/process_signals.h"
#include "cli/run_settings.h"
#include "cli/size_check.h"
#include "convert/ascii_document.h"
#include "image/picture_load.h"
#include "render/font_configuration.h"
#include "render/glyph_picture_size.h"
#include "render/glyph_renderer.h"
#include "render/image_writers.h"
#include "render/shape_measure.h"

namespace glyphcast {
namespace {

std::string PictureName(const CliSettings& settings) {
    return settings.pictureName.empty() ? settings.picture : settings.pictureName;
}

// A file that cannot be created in a folder that exists (/proc, /sys) fails as if the folder
// were missing; the message says what is really the matter.
std::string OutputReason(const std::string& output, const Outcome& outcome) {
    if (output != "-" && outcome.code() == ErrorCode::kNotFound) {
        std::filesystem::path folder = std::filesystem::path(output).parent_path();
        if (folder.empty()) folder = ".";
        std::error_code error;
        if (std::filesystem::is_directory(folder, error)) {
            return "files cannot be created in its folder";
        }
    }
    return outcome.reason();
}

// Reports a failed output, except that a reader who closed the pipe early ends the run
// quietly, as it ends any filter.
int FailOutput(const std::string& output, const Outcome& outcome) {
    if (IsBrokenPipe(outcome)) EndByBrokenPipe();
    return Fail(ShownName(output), OutputReason(output, outcome));
}

// A damaged picture converts as far as its data goes; the user learns where it stopped
// being the file's. Called after a successful run.
void ReportDamage(const CliSettings& settings, const CliHost& host) {
    const LoadDamage& damage = host.Damage();
    if (damage.found) Note(PictureName(settings), DamageText(damage));
}

// Says once per process that the terminal face's built-in glyphs measured the characters,
// and why, when a run measured any.
void NoteTerminalFontStandIn(const CliSettings& settings, const DocumentSettings& document) {
    static std::once_flag noted;
    if (!document.colourCells && !document.sample.matcher && !document.sample.pendingMatcher) {
        return;
    }
    const std::string standIn = TerminalFontStandIn();
    if (standIn.empty()) return;
    std::call_once(noted, [&] {
        Note(PictureName(settings),
             standIn + "; the built-in shapes of its printable ASCII stand in");
    });
}

int ConvertToText(const CliSettings& settings, OutputFormat format, CliHost& host) {
    DocumentSettings document = DocumentFor(settings, format);
    // The shapes colour cells are fitted with, measured from the terminal's font once per
    // process and kept.
    GlyphShapes shapes;
    if (document.colourCells) {
        const std::vector<std::string> characters = CharactersOf(
            settings.cellCharacters.empty() ? PrintableAscii() : settings.cellCharacters);
        if (Outcome measured = MeasureCellShapes(characters, kCellSubColumns, kCellSubRows, shapes);
            !measured) {
            Note(PictureName(settings), measured.reason() + "; characters coloured instead");
        }
        if (shapes.Complete()) {
            document.cellShapes = &shapes;
        } else {
            document.colourCells = false;
        }
    }
    const AsciiTarget target = TargetFor(settings, format);
    // Without a size the default percentage gives way to the largest whose document cannot
    // pass the limit, so that a tiny file declaring a huge picture cannot fill the disk.
    const ConversionMode costMode =
        target == AsciiTarget::kText ? ConversionMode::kMonochrome : settings.mode;
    const DocumentCost cost =
        MostDocumentBytes(target, costMode, settings.fixedChar, document.newline);
    if (const int32_t fits = FittingDefaultDocumentPercentage(settings, document.sample, cost);
        fits > 0) {
        Note(PictureName(settings), "-s " + DecimalText(document.sample.percentage) +
                                        " could write more than " +
                                        DecimalText(kDefaultDocumentLimit / 1000 / 1000) +
                                        " MB; using -s " + DecimalText(fits));
        document.sample.percentage = fits;
    }
    std::string failedPath;
    Outcome written = WriteAsciiDocument(settings.output, settings.picture, document, settings.mode,
                                         target, host, &failedPath);
    host.ClearProgress();
    if (!written && failedPath == settings.picture) {
        return Fail(PictureName(settings), written.reason());
    }
    if (!written) return FailOutput(failedPath, written);
    NoteTerminalFontStandIn(settings, document);
    ReportDamage(settings, host);
    return kExitOk;
}

int ConvertToPicture(const CliSettings& settings, OutputFormat format, CliHost& host) {
    // A picture's bytes would garble the terminal; checked before any work is done.
    if (settings.output == "-" && ::isatty(STDOUT_FILENO)) {
        return Fail(ShownName(settings.output), kNoTerminal);
    }
    // Glyphs cannot be drawn without a face, and faces are found through fontconfig.
    if (const Outcome fonts = FontConfigurationUsable(); !fonts) {
        return Fail(PictureName(settings), fonts.reason() + "; no font can be looked up");
    }
    SampleSettings sampling = SamplingFor(settings, format);
    // Without a size the default percentage gives way to the largest that fits, so that a
    // folder of large photos converts as it is.
    if (const int32_t fits = FittingDefaultPercentage(settings, sampling); fits > 0) {
        Note(PictureName(settings), "-s " + DecimalText(sampling.percentage) + " would be over " +
                                        DecimalText(kOutputSizeLimit) +
                                        " pixels a side; using -s " + DecimalText(fits));
        sampling.percentage = fits;
    }
    const std::string oversize = OversizeReason(settings, sampling);
    if (!oversize.empty()) return Fail(ShownName(settings.output), oversize);

    RegisterEncoders();
    Result<Picture> rendered =
        RenderGlyphPicture(settings.picture, sampling, settings.fontPattern, settings.mode, host);
    if (!rendered) {
        host.ClearProgress();
        return Fail(PictureName(settings), rendered.reason());
    }

    EncoderId encoder = kBmpWriter;
    int32_t quality = 7;  // the BMP and PNG writers ignore it
    if (format == OutputFormat::kJpeg) {
        encoder = kJpegEncoder;
        quality = settings.quality;
    } else if (format == OutputFormat::kPng) {
        encoder = kPngEncoder;
    }

    const Outcome saved = SavePicture(rendered->View(), settings.output, encoder, quality, host);
    // The bar covered the glyph pass and then the encode; it goes before any message.
    host.ClearProgress();
    *rendered = Picture{};
    if (!saved) return FailOutput(settings.output, saved);
    ReportDamage(settings, host);
    return kExitOk;
}

}  // namespace

int RunConversion(const CliSettings& settings, OutputFormat format, CliHost& host) {
    if (IsPictureFormat(format)) return ConvertToPicture(settings, format, host);
    return ConvertToText(settings, format, host);
}

}  // namespace glyphcast
