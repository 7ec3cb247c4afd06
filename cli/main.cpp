// glyphcast-cli: converts one picture to text, an HTML page or a picture of glyphs, with the
// same core and therefore the same bytes as the window.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "base/text_rules.h"
#include "cli/cli_host.h"
#include "convert/ascii_document.h"
#include "convert/output_size.h"
#include "image/decoder.h"
#include "image/slots.h"
#include "render/glyph_renderer.h"
#include "render/image_writers.h"

namespace glyphcast {
namespace {

constexpr char kProgramName[] = "glyphcast-cli";
constexpr char kUsageLine[] = "Usage: glyphcast-cli [OPTIONS] PICTURE";

constexpr char kNoTerminal[] = "will not write a picture to a terminal (give a file with -o)";

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

enum class Format { kText, kHtml, kBmp, kJpeg, kPng };

struct FormatName {
    const char* name;
    Format format;
};
constexpr FormatName kFormatNames[] = {
    {"text", Format::kText}, {"html", Format::kHtml}, {"bmp", Format::kBmp},
    {"jpg", Format::kJpeg},  {"png", Format::kPng},
};

// The format an output name implies when none is given; any other extension means text.
constexpr FormatName kFormatByExtension[] = {
    {"txt", Format::kText}, {"html", Format::kHtml}, {"htm", Format::kHtml}, {"bmp", Format::kBmp},
    {"jpg", Format::kJpeg}, {"jpeg", Format::kJpeg}, {"png", Format::kPng},
};

std::string Lowered(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

Format ResolveFormat(const CliSettings& settings) {
    if (!settings.format.empty()) {
        for (const FormatName& entry : kFormatNames) {
            if (settings.format == entry.name) return entry.format;
        }
    }
    if (settings.output != "-") {
        const std::string extension = Lowered(ExtensionPart(settings.output));
        for (const FormatName& entry : kFormatByExtension) {
            if (extension == entry.name) return entry.format;
        }
    }
    return Format::kText;
}

bool IsPictureFormat(Format format) {
    return format == Format::kBmp || format == Format::kJpeg || format == Format::kPng;
}

// Characters, not bytes: a UTF-8 continuation byte does not start a new one.
size_t CharacterCount(const std::string& utf8) {
    size_t count = 0;
    for (char c : utf8) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

std::string ShownName(const std::string& path) {
    return path == "-" ? "standard output" : path;
}

int Fail(const std::string& file, const std::string& reason) {
    std::cerr << kProgramName << ": " << file << ": " << reason << '\n';
    return kExitFailure;
}

// Copies a finished file into an open descriptor (standard output, a device or a pipe); used
// for pictures, which the writers can only put into named files.
Outcome CopyFileTo(const std::string& path, int out) {
    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return Outcome::Failure(ReasonForErrno(errno));
    std::vector<char> buffer(1 << 16);
    Outcome result = Outcome::Success();
    while (result) {
        ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            result = Outcome::Failure(ReasonForErrno(errno));
            break;
        }
        if (got == 0) break;
        const char* data = buffer.data();
        auto left = static_cast<size_t>(got);
        while (left > 0) {
            ssize_t put = ::write(out, data, left);
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) {
                result = Outcome::Failure(ReasonForErrno(errno));
                break;
            }
            data += put;
            left -= static_cast<size_t>(put);
        }
    }
    ::close(in);
    return result;
}

// Saves RenderImage through a temporary file and copies it into the descriptor.
Outcome SaveThroughTemporary(EncoderId encoder, int32_t quality, int out) {
    const char* tmpdir = std::getenv("TMPDIR");
    std::string pattern = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/glyphcast-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return Outcome::Failure("no temporary file: " + ReasonForErrno(errno));
    ::close(fd);
    const std::string temporary = name.data();
    Outcome saved = SaveImageFile(kRenderImage, temporary, encoder, quality);
    if (saved) saved = CopyFileTo(temporary, out);
    ::unlink(temporary.c_str());
    return saved;
}

struct PictureSize {
    int64_t width = 0;
    int64_t height = 0;
};

// Reads a whole regular file; false for anything else, which the run itself reports.
bool ReadRegularFile(const std::string& path, std::vector<uint8_t>& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (ok) {
        bytes.resize(static_cast<size_t>(info.st_size));
        size_t filled = 0;
        while (filled < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            filled += static_cast<size_t>(got);
        }
        bytes.resize(filled);
    }
    ::close(fd);
    return ok;
}

// The size the loader gives the picture, for a regular file (a pipe can be read only once,
// and the run needs it). Formats with a decoder are asked through its probe, which reads the
// header without decoding, so that the size check does not decode a large photo twice; a
// bitmap (a plain copy to load) and anything the probes refuse are loaded.
std::optional<PictureSize> LoadedSize(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!ReadRegularFile(path, bytes)) return std::nullopt;
    const bool bitmap = bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
    if (!bitmap) {
        for (const DecoderEntry& entry : RegisteredDecoders()) {
            std::unique_ptr<ImageDecoder> decoder = entry.make();
            if (decoder->Probe(Bytes(bytes.data(), bytes.size())) != ProbeResult::kNotThisFormat) {
                return PictureSize{decoder->Width(), decoder->Height()};
            }
        }
    }
    if (!LoadSlot(kWorkImage, path)) return std::nullopt;  // the run itself reports why
    PictureSize size{SlotWidth(kWorkImage), SlotHeight(kWorkImage)};
    FreeSlot(kWorkImage);
    return size;
}

// The window's size rule for pictures of glyphs, applied to the file as loaded: a prediction
// over the limit would turn its label red and block the conversion.
std::optional<PredictedSize> OversizePrediction(const CliSettings& settings) {
    // With a percentage of 1 or less, or both pitches 0, every predicted side is 0.
    if (settings.sizePercent <= 1 || (settings.pitchX == 0 && settings.pitchY == 0)) {
        return std::nullopt;
    }
    const std::optional<PictureSize> size = LoadedSize(settings.picture);
    // A picture beyond the slot limit is refused by the loader, with its own reason.
    if (!size || size->width > kMaxSide || size->height > kMaxSide) return std::nullopt;
    const PredictedSize predicted =
        PredictOutputSize(static_cast<int32_t>(size->width), static_cast<int32_t>(size->height),
                          settings.sizePercent - 1, settings.pitchX, settings.pitchY);
    if (!predicted.overLimit) return std::nullopt;
    return predicted;
}

int ConvertToText(const CliSettings& settings, Format format, CliHost& host) {
    const AsciiTarget target = format == Format::kHtml ? AsciiTarget::kHtml : AsciiTarget::kText;
    std::string failedPath;
    Outcome written = WriteAsciiDocument(settings.output, settings.picture, settings.sizePercent,
                                         settings.mode, target, host, &failedPath);
    host.ClearProgress();
    if (!written) return Fail(ShownName(failedPath), written.reason());
    return kExitOk;
}

int ConvertToPicture(const CliSettings& settings, Format format, CliHost& host) {
    const bool toStandardOutput = settings.output == "-";
    // A picture's bytes would garble the terminal; checked before any work is done.
    if (toStandardOutput && ::isatty(STDOUT_FILENO)) {
        return Fail(ShownName(settings.output), kNoTerminal);
    }
    if (auto over = OversizePrediction(settings)) {
        return Fail(ShownName(settings.output),
                    "the picture of glyphs would be " + DecimalText(over->width) + "px * " +
                        DecimalText(over->height) + "px, more than " +
                        DecimalText(kOutputSizeLimit) +
                        " pixels a side (lower the size or the pitches)");
    }

    RegisterEncoders();
    Outcome rendered =
        RenderGlyphImage(settings.picture, settings.sizePercent, settings.mode, host);
    host.ClearProgress();
    if (!rendered) return Fail(settings.picture, rendered.reason());

    EncoderId encoder = kBmpWriter;
    int32_t quality = 7;  // the BMP and PNG writers ignore it
    if (format == Format::kJpeg) {
        encoder = kJpegEncoder;
        quality = settings.quality;
    } else if (format == Format::kPng) {
        encoder = kPngEncoder;
    }

    Outcome saved = Outcome::Success();
    if (toStandardOutput) {
        saved = SaveThroughTemporary(encoder, quality, STDOUT_FILENO);
    } else if (IsDeviceOrPipe(settings.output)) {
        // Renaming a finished file over a device or pipe would replace it; write into it.
        DeviceOutput device;
        saved = device.Open(settings.output);
        if (saved && ::isatty(device.fd())) saved = Outcome::Failure(kNoTerminal);
        if (saved) saved = SaveThroughTemporary(encoder, quality, device.fd());
    } else {
        saved = SaveImageFile(kRenderImage, settings.output, encoder, quality);
    }
    FreeSlot(kRenderImage);
    if (!saved) return Fail(ShownName(settings.output), saved.reason());
    return kExitOk;
}

int Main(int argc, char** argv) {
    CliSettings settings;
    CLI::App app{
        "Turns a picture into ASCII art: plain text, an HTML page of coloured "
        "characters, or a BMP, JPEG or PNG picture of glyphs.",
        kProgramName};
    app.set_version_flag("--version", std::string("glyphcast ") + GLYPHCAST_VERSION_TEXT,
                         "Print the version and exit");

    std::vector<std::string> formatChoices;
    for (const FormatName& entry : kFormatNames) formatChoices.emplace_back(entry.name);

    app.add_option("PICTURE", settings.picture,
                   "The picture to convert (BMP, JPEG, PNG, Targa, TIFF)")
        ->required();
    app.add_option("-o,--output", settings.output,
                   "Output file; - is standard output (pictures refuse a terminal)")
        ->capture_default_str();
    app.add_option("-f,--format", settings.format,
                   "Output format; by default from the output's extension (.txt, .html/.htm, "
                   ".bmp, .jpg/.jpeg, .png), otherwise text")
        ->check(CLI::IsMember(formatChoices));
    app.add_option("-s,--size", settings.sizePercent, "Size in percent of the picture")
        ->check(CLI::Range(0, 999))
        ->capture_default_str();
    app.add_option("-m,--mode", settings.mode,
                   "1 monochrome, 2 coloured characters, 3 one fixed character in colour "
                   "(text output is always 1)")
        ->check(CLI::Range(1, 3))
        ->capture_default_str();
    app.add_option("-q,--quality", settings.quality, "JPEG quality, 10 x this in libjpeg terms")
        ->check(CLI::Range(0, 10))
        ->capture_default_str();
    app.add_option("--font-size", settings.fontSize, "Font size of the glyphs and the HTML page")
        ->check(CLI::Range(0, 99))
        ->capture_default_str();
    app.add_option("--pitch-x", settings.pitchX, "Horizontal glyph pitch in pixels")
        ->check(CLI::Range(0, 99))
        ->capture_default_str();
    app.add_option("--pitch-y", settings.pitchY, "Vertical glyph pitch in pixels")
        ->check(CLI::Range(0, 99))
        ->capture_default_str();
    app.add_option("-c,--char", settings.fixedChar,
                   "The character of mode 3 (one character, may be empty)")
        ->check(CLI::Validator(
            [](std::string& value) -> std::string {
                return CharacterCount(value) <= 1 ? std::string() : "must be one character";
            },
            "CHAR"))
        ->capture_default_str();
    app.add_option("--dpi", settings.dpi, "Dots per inch the font size is taken at")
        ->check(CLI::Range(1, 2400))
        ->capture_default_str();

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& request) {  // --help or --version
        return app.exit(request);
    } catch (const CLI::ParseError& error) {
        std::cerr << kProgramName << ": " << error.what() << '\n'
                  << kUsageLine << '\n'
                  << "Run '" << kProgramName << " --help' for the options.\n";
        return kExitUsage;
    }

    // A reader that goes away (for example `| head`) is reported as a write error instead of
    // ending the process silently.
    std::signal(SIGPIPE, SIG_IGN);

    const Format format = ResolveFormat(settings);
    CliHost host(settings, ::isatty(STDERR_FILENO) == 1 ? STDERR_FILENO : -1);
    if (IsPictureFormat(format)) return ConvertToPicture(settings, format, host);
    return ConvertToText(settings, format, host);
}

}  // namespace
}  // namespace glyphcast

int main(int argc, char** argv) {
    return glyphcast::Main(argc, argv);
}
