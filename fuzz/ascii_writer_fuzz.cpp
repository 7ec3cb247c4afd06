// Fuzzes the text and HTML writer with arbitrary pictures, percentages and fixed characters.
//
// The input is read as: width, height and percentage bytes, the fixed character (a length
// byte and up to seven arbitrary bytes, malformed UTF-8 included), the font size text (a
// length byte and up to three digits), then the pixels, three bytes each, repeated to fill
// the picture. The picture goes into memory as a 24-bit bitmap and through the writer's real
// path: loaded, rescaled, sampled and written, once as text and once as HTML in every mode.
//
// Besides the sanitizers, the documents are checked against each other and against their
// formats, so a wrong byte is found as well as a crash: every row has the same number of
// cells and ends with CR LF; the HTML page starts with its header and ends with the closing
// tag; modes 1 and 2 carry the same characters as the text; modes 2 and 3 carry the same
// colours; and every mode 3 cell holds the same well-formed text.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_target.h"

#include "base/output_file.h"
#include "convert/ascii_document.h"
#include "convert/run_host.h"
#include "convert/sample_grid.h"

namespace glyphcast {
namespace {

// Sides of 100 pixels and more take the percentage (division first), smaller ones keep their
// size, so both rules are reached while every grid stays small enough for many runs a second.
constexpr uint32_t kMaxGridSide = 140;
constexpr uint32_t kMaxPercentage = 160;

[[noreturn]] void Fault(const char* what) {
    std::fprintf(stderr, "ascii writer fuzzer: %s\n", what);
    std::abort();
}

void Expect(bool condition, const char* what) {
    if (!condition) Fault(what);
}

// Takes bytes from the front of the fuzz input; past the end it gives zeros.
class InputReader {
  public:
    InputReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::string Bytes(size_t count) {
        std::string out;
        for (size_t i = 0; i < count; ++i) out += static_cast<char>(Byte());
        return out;
    }
    const uint8_t* rest() const { return data_ + pos_; }
    size_t restSize() const { return pos_ < size_ ? size_ - pos_ : 0; }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

class FixedHost final : public RunHost {
  public:
    std::string fontSizeText;
    std::string fixedChar;

    int32_t FontSize() override { return 9; }
    std::string FontSizeText() override { return fontSizeText; }
    int32_t PitchX() override { return 9; }
    int32_t PitchY() override { return 9; }
    std::string FixedChar() override { return fixedChar; }
    int32_t ScreenDpi() override { return 96; }
    void Status(const std::string&) override {}
    void ProgressRange(int32_t) override {}
    void Progress(int32_t) override {}
    void Poll() override {}
};

void PutLittleEndian(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// An uncompressed 24-bit bitmap, bottom-up, rows padded to four bytes.
std::string MakeBitmap(uint32_t width, uint32_t height, const uint8_t* pixels, size_t count) {
    const uint32_t stride = (width * 3 + 3) & ~3u;
    std::string out = "BM";
    PutLittleEndian(out, 54 + stride * height, 4);
    PutLittleEndian(out, 0, 4);
    PutLittleEndian(out, 54, 4);
    PutLittleEndian(out, 40, 4);
    PutLittleEndian(out, width, 4);
    PutLittleEndian(out, height, 4);
    PutLittleEndian(out, 1, 2);
    PutLittleEndian(out, 24, 2);
    PutLittleEndian(out, 0, 4);
    PutLittleEndian(out, stride * height, 4);
    for (int i = 0; i < 4; ++i) PutLittleEndian(out, 0, 4);  // resolution and palette counts
    size_t next = 0;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width * 3; ++x) {
            out += static_cast<char>(count == 0 ? 0 : pixels[next++ % count]);
        }
        for (uint32_t pad = width * 3; pad < stride; ++pad) out += '\0';
    }
    return out;
}

// An anonymous in-memory file, closed when it goes out of scope.
class MemoryFile {
  public:
    MemoryFile() : fd_(::memfd_create("glyphcast-fuzz", MFD_CLOEXEC)) {
        Expect(fd_ >= 0, "no in-memory file");
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    ~MemoryFile() { ::close(fd_); }

    int fd() const { return fd_; }
    std::string Path() const { return "/proc/self/fd/" + std::to_string(fd_); }

    void Write(const std::string& bytes) {
        Expect(::ftruncate(fd_, 0) == 0 && ::lseek(fd_, 0, SEEK_SET) == 0, "cannot rewind");
        Expect(::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()),
               "short write to memory");
    }

    std::string ReadAll() const {
        std::string out;
        char buffer[65536];
        ssize_t got = 0;
        off_t offset = 0;
        while ((got = ::pread(fd_, buffer, sizeof buffer, offset)) > 0) {
            out.append(buffer, static_cast<size_t>(got));
            offset += got;
        }
        return out;
    }

  private:
    int fd_;
};

// Writes the rows the way a whole run does: header (HTML), rows, closing tag (HTML).
std::string Document(const std::string& source, int32_t percentage, int mode, AsciiTarget target,
                     FixedHost& host) {
    MemoryFile sink;
    OutputFile output;
    Expect(output.CreateOnDescriptor(sink.fd()).ok(), "cannot open the output");
    if (target == AsciiTarget::kHtml) {
        output.WriteLine(std::string(kHtmlHeaderStart) + host.fontSizeText + kHtmlHeaderEnd);
    }
    Expect(
        WriteAsciiRows(output, source, percentage, static_cast<ConversionMode>(mode), target, host)
            .ok(),
        "a valid bitmap was refused");
    if (target == AsciiTarget::kHtml) output.WriteText(kHtmlClosing);
    Expect(output.Close().ok(), "the output could not be closed");
    return sink.ReadAll();
}

// The rows of a document body: every one must end with CR LF, and no CR or LF stands alone.
std::vector<std::string_view> Rows(std::string_view body) {
    std::vector<std::string_view> rows;
    while (!body.empty()) {
        const size_t end = body.find("\r\n");
        Expect(end != std::string_view::npos, "a row does not end with CR LF");
        const std::string_view row = body.substr(0, end);
        Expect(row.find_first_of("\r\n") == std::string_view::npos, "a stray CR or LF");
        rows.push_back(row);
        body.remove_prefix(end + 2);
    }
    return rows;
}

bool IsRampChar(char c) {
    return std::string_view(kBrightnessRamp).find(c) != std::string_view::npos;
}

// HTML text with no markup in it: every "&" opens one of the references the writer makes.
bool IsWellFormedText(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '<' || c == '>' || c >= 0x80) return false;
        if (c != '&') continue;
        const size_t end = text.find(';', i);
        if (end == std::string_view::npos) return false;
        const std::string_view name = text.substr(i + 1, end - i - 1);
        if (name != "amp" && name != "lt" && name != "gt") {
            if (name.size() < 2 || name[0] != '#') return false;
            for (size_t k = 1; k < name.size(); ++k) {
                if (name[k] < '0' || name[k] > '9') return false;
            }
        }
        i = end;
    }
    return true;
}

// One HTML cell: its six colour digits (empty in mode 1) and its text.
struct Cell {
    std::string_view colour;
    std::string_view text;
};

std::vector<Cell> HtmlCells(std::string_view row, bool spans) {
    std::vector<Cell> cells;
    while (!row.empty()) {
        if (!spans) {
            const size_t length = row.substr(0, 5) == "&amp;" ? 5 : 1;
            Expect(length == 5 || IsRampChar(row[0]), "a mode 1 cell is not a ramp character");
            cells.push_back({{}, row.substr(0, length)});
            row.remove_prefix(length);
            continue;
        }
        constexpr std::string_view kOpen = "<font color='#";
        constexpr std::string_view kClose = "</font>";
        Expect(row.substr(0, kOpen.size()) == kOpen, "a cell does not open its span");
        row.remove_prefix(kOpen.size());
        Expect(row.size() >= 8 && row.substr(6, 2) == "'>", "a colour code is cut short");
        const std::string_view colour = row.substr(0, 6);
        for (char c : colour) {
            Expect((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'), "a colour digit is wrong");
        }
        row.remove_prefix(8);
        const size_t end = row.find(kClose);
        Expect(end != std::string_view::npos, "a span is not closed");
        cells.push_back({colour, row.substr(0, end)});
        row.remove_prefix(end + kClose.size());
    }
    return cells;
}

// The character a ramp cell shows, with the page's one entity undone.
char ShownChar(std::string_view text) {
    if (text == "&amp;") return '&';
    Expect(text.size() == 1 && IsRampChar(text[0]), "a cell holds no ramp character");
    return text[0];
}

// Splits a page into header, rows of cells and closing tag, checking each part.
std::vector<std::vector<Cell>> HtmlRows(const std::string& page, const std::string& fontSizeText,
                                        bool spans) {
    const std::string header =
        std::string(kHtmlHeaderStart) + fontSizeText + kHtmlHeaderEnd + "\r\n";
    const std::string_view closing = kHtmlClosing;
    Expect(page.size() >= header.size() + closing.size(), "the page is too short");
    Expect(page.compare(0, header.size(), header) == 0, "the header line is wrong");
    Expect(page.compare(page.size() - closing.size(), closing.size(), closing) == 0,
           "the page does not end with the closing tag");
    std::string_view body(page);
    body = body.substr(header.size(), body.size() - header.size() - closing.size());
    std::vector<std::vector<Cell>> rows;
    for (std::string_view row : Rows(body)) rows.push_back(HtmlCells(row, spans));
    return rows;
}

void CheckDocuments(const std::string& source, int32_t percentage, FixedHost& host) {
    const std::string text = Document(source, percentage, 1, AsciiTarget::kText, host);
    const std::vector<std::string_view> textRows = Rows(text);
    for (std::string_view row : textRows) {
        Expect(row.size() == textRows[0].size(), "text rows differ in length");
        for (char c : row) Expect(IsRampChar(c), "text holds a character off the ramp");
    }

    std::vector<std::vector<std::vector<Cell>>> pages;
    std::vector<std::string> keep;  // the cells point into these pages
    keep.reserve(3);
    for (int mode = 1; mode <= 3; ++mode) {
        keep.push_back(Document(source, percentage, mode, AsciiTarget::kHtml, host));
        pages.push_back(HtmlRows(keep.back(), host.fontSizeText, mode != 1));
        Expect(pages.back().size() == textRows.size(), "HTML and text differ in rows");
    }

    const std::string fixedText = EscapeHtmlText(host.fixedChar);
    Expect(IsWellFormedText(fixedText), "the fixed character is not well-formed HTML");
    for (size_t y = 0; y < textRows.size(); ++y) {
        for (const auto& page : pages) {
            Expect(page[y].size() == textRows[y].size(), "HTML and text differ in columns");
        }
        for (size_t x = 0; x < textRows[y].size(); ++x) {
            const char shown = textRows[y][x];
            Expect(ShownChar(pages[0][y][x].text) == shown, "mode 1 differs from the text");
            Expect(ShownChar(pages[1][y][x].text) == shown, "mode 2 differs from the text");
            Expect(pages[2][y][x].text == fixedText, "a mode 3 cell lost the fixed character");
            Expect(pages[1][y][x].colour == pages[2][y][x].colour,
                   "modes 2 and 3 differ in a colour");
        }
    }

    // A mode without cell text still ends every row, and nothing else is written.
    const std::string other = Document(source, percentage, 4, AsciiTarget::kHtml, host);
    const std::vector<std::vector<Cell>> empty = HtmlRows(other, host.fontSizeText, true);
    Expect(empty.size() == textRows.size(), "an unknown mode changed the row count");
    for (const auto& row : empty) Expect(row.empty(), "an unknown mode wrote a cell");
}

}  // namespace
}  // namespace glyphcast

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace glyphcast;
    InputReader in(data, size);
    const uint32_t width = 1 + in.Byte() % kMaxGridSide;
    const uint32_t height = 1 + in.Byte() % kMaxGridSide;
    const auto percentage = static_cast<int32_t>(in.Byte() % (kMaxPercentage + 1));
    FixedHost host;
    host.fixedChar = in.Bytes(in.Byte() % 8);
    // A line break chosen as the fixed character breaks the page's rows by the user's own
    // choice; every other byte must leave the row structure intact.
    for (char& c : host.fixedChar) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    std::string digits = in.Bytes(in.Byte() % 4);
    for (char& c : digits) c = static_cast<char>('0' + static_cast<unsigned char>(c) % 10);
    host.fontSizeText = digits;

    MemoryFile picture;
    picture.Write(MakeBitmap(width, height, in.rest(), in.restSize()));
    CheckDocuments(picture.Path(), percentage, host);
    return 0;
}
