#pragma once

#include <cstdint>
#include <string>

#include "base/outcome.h"
#include "base/output_file.h"
#include "convert/run_host.h"
#include "convert/sample_grid.h"

namespace glyphcast {

enum class AsciiTarget { kText, kHtml };

// The HTML page's first line, around the font size text exactly as the user typed it.
inline constexpr char kHtmlHeaderStart[] =
    "<pre style='color:#000000; background-color:transparent; font-size:";
inline constexpr char kHtmlHeaderEnd[] = "px; line-height:60%; letter-spacing:0;'>";
inline constexpr char kHtmlClosing[] = "</pre>";

// The fixed character made safe for an HTML page: '&', '<' and '>' become entities and
// anything beyond ASCII a numeric character reference; a malformed UTF-8 sequence becomes
// the reference of the replacement character.
std::string EscapeHtmlText(const std::string& utf8);

// True for an existing target that is neither a regular file nor a folder: a terminal,
// /dev/null, a named pipe. Such a target is written in place; replacing it by renaming a
// temporary file over it would destroy the device or pipe.
bool IsDeviceOrPipe(const std::string& path);

// A device or pipe opened for writing in place, closed when it goes out of scope.
class DeviceOutput {
  public:
    DeviceOutput() = default;
    DeviceOutput(const DeviceOutput&) = delete;
    DeviceOutput& operator=(const DeviceOutput&) = delete;
    ~DeviceOutput() { Close(); }

    Outcome Open(const std::string& path);
    int fd() const { return fd_; }
    void Close();

  private:
    int fd_ = -1;
};

// Writes the character rows of sourcePath into an open output: one character (text) or one
// cell (HTML) per grid cell, CR LF after every row; no header, no closing tag. Fails only when
// the source cannot be sampled; write errors are kept by the output and reported by Close().
Outcome WriteAsciiRows(OutputFile& output, const std::string& sourcePath, int32_t percentage,
                       int mode, AsciiTarget target, RunHost& host);

// One whole text or HTML run: samples sourcePath at the percentage, writes the header line
// (HTML), one line per grid row and the closing tag (HTML), and replaces outputPath only
// when everything was written. An outputPath of "-" writes to standard output; a device or
// pipe is written in place. The text
// target always uses mode 1. On failure, failedPathOut (when given) receives the path the
// reason is about: the output or the source.
Outcome WriteAsciiDocument(const std::string& outputPath, const std::string& sourcePath,
                           int32_t percentage, int mode, AsciiTarget target, RunHost& host,
                           std::string* failedPathOut = nullptr);

}  // namespace glyphcast
