#pragma once

// The window's commands that the dispatch of the event loop calls. Each reads the settings
// it needs from the controls at the moment it needs them.

#include <cstdint>
#include <string>

namespace glyphcast {

// Shows the open requester; on a pick sets SourcePath, retitles the window, refreshes the
// preview and the output size, reports the load and enables the Save items. A cancelled
// requester changes nothing: the earlier picture stays the source. A picked file that cannot be
// read or decoded is refused with a message box and a status line, and the earlier picture
// stays the source.
void LoadImageCommand();

// How RefreshPreview treats the picture: show the file as stored, or turn the previewed
// picture a quarter turn.
enum class PreviewMode : int32_t { kFreshLoad = 1, kAntiClockwise = 2, kClockwise = 3 };

// Redraws PreviewCanvas from SourcePath in the given mode and hands it to PreviewView. A
// fresh load shows the file upright; a turn adds a quarter turn to QuarterTurns and draws the
// file turned by all of them, made from the file each time, so four turns give back the
// first preview exactly.
void RefreshPreview(PreviewMode mode);

// Recomputes OutputSizeLabel for the file at path; q is the size percentage minus one.
void RefreshOutputSize(const std::string& path, int32_t q);

// Creates PreviewCanvas (image slot 0) blank with its frame; called once at start-up,
// before PreviewView is created.
void DrawBlankCanvas();

// The Convert command, one per output format, writing to the fixed names.
void ConvertToText();
void ConvertToHtml();
void ConvertToImage();

// The Save items: ask for a name and format, then convert into it.
void SaveAsciiAsText();
void SaveAsciiAsHtml();
void SaveAsciiAsImage();

}  // namespace glyphcast
