#pragma once

// Platform services of the desktop program: message box, file requesters, opening a file
// with the desktop's default application and the screen's resolution. Each of the
// interactive ones can be replaced in tests by a hook, so tests never open a dialog or a
// viewer.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace glyphcast {

// A modal message box over the main window with one OK button and no icon.
void MessageBox(const std::string& title, const std::string& text);
// A modal question over the main window with Yes and No buttons (No the default); true for
// Yes.
bool AskQuestion(const std::string& title, const std::string& text);

// What a file requester returns: the full path, empty after cancel or close; and the
// zero-based index of the pattern in use when OK was pressed, -1 after cancel.
struct RequesterResult {
    std::string path;
    int32_t pattern = -1;
};

// Patterns are given as "Description|*.a;*.b|Description|*.c|..." and preselected is the
// zero-based index of the pattern shown first (out of range shows the first). "*.*" matches
// every file, with or without a dot, and wildcards ignore case. The requesters are modal,
// add no extension and ask nothing before replacing a file (unless SaveRequester is given
// extensions), need the chosen folder to exist, leave the working directory unchanged and
// return no path longer than 259 characters (a longer choice comes back as a cancel).
//
// OpenRequester's initial path is split at its last "/" (or "\"): the part before is the
// folder it opens in, the part after the initial file name.
RequesterResult OpenRequester(const std::string& title, const std::string& initial_path,
                              const std::string& patterns, int32_t preselected);
// SaveRequester opens where the platform chooses with default_name in the name field. When
// extensions are given, one per pattern (empty: none), the pattern in use adds its extension
// to a name typed without one, and the requester asks, with the platform dialog's own
// question, before it returns a name that exists already; a "no" goes back to the requester.
RequesterResult SaveRequester(const std::string& title, const std::string& default_name,
                              const std::string& patterns, int32_t preselected,
                              const std::vector<std::string>& extensions = {});

// Hands the file to the desktop's default application for its type and returns at once.
void OpenWithDefaultApp(const std::string& path);

// Vertical dots per inch of the screen the main window is on (96 when unknown).
int32_t ScreenDpiY();
// Device pixels per pixel of the screen the main window is on (1 when unknown).
double DevicePixelRatio();
// Tests: a ratio to answer instead of the screen's; 0 restores the screen's.
void SetDevicePixelRatioForTesting(double ratio);

// Test hooks. An empty function restores the real service.
struct RequesterCall {
    bool save = false;  // false: open requester
    std::string title;
    std::string initial_path;  // initial path (open) or default name (save)
    std::string patterns;
    int32_t preselected = 0;
};
void SetMessageBoxHook(std::function<void(const std::string& title, const std::string& text)> hook);
void SetRequesterHook(std::function<RequesterResult(const RequesterCall& call)> hook);
void SetOpenWithDefaultAppHook(std::function<void(const std::string& path)> hook);
void SetQuestionHook(std::function<bool(const std::string& title, const std::string& text)> hook);

}  // namespace glyphcast
