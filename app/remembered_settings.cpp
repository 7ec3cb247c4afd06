/*
 * Saves the window's options and puts them back, and keeps the list of recent pictures. One table
 * pairs each settings key with a control and the kind of value it holds; saving walks it to read
 * the controls, restoring walks it to check each stored text before setting the control. The load
 * folder travels with the options through InitialLoadDir, while the recent pictures are a separate
 * list that is filtered on every read and rewritten on every addition.
 */
#include "app/remembered_settings.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "app/dispatch.h"
#include "app/load_image.h"
#include "desktop/controls.h"
#include "desktop/settings.h"

namespace glyphcast {
namespace {

// How a remembered option is kept: the selection of a list (up to a largest index), the tick
// of a box, or the text of a field (digits up to a length, or any one character).
enum class Kept { kSelection, kTick, kDigits, kOneCharacter };

struct RememberedOption {
    const char* key;
    ControlId control;
    Kept kept;
    int32_t bound;  // largest index of a list, most digits of a field
};

// SaveOptions and RestoreOptions both walk this table. After a key is renamed, the value stored
// under the old name is no longer read and the control keeps its own.
constexpr std::array<RememberedOption, 10> kOptions = {{
    {"format", ControlId::kOutputFormatBox, Kept::kSelection, 4},
    {"jpeg_quality", ControlId::kJpegQualityBox, Kept::kSelection, 10},
    {"size_percent", ControlId::kSizePercentField, Kept::kDigits, 3},
    {"mode", ControlId::kModeBox, Kept::kSelection, 2},
    {"font_size", ControlId::kFontSizeField, Kept::kDigits, 2},
    {"fixed_character", ControlId::kFixedCharField, Kept::kOneCharacter, 1},
    {"pitch_x", ControlId::kSpacingXField, Kept::kDigits, 2},
    {"pitch_y", ControlId::kSpacingYField, Kept::kDigits, 2},
    {"open_converted", ControlId::kOpenConvertedCheck, Kept::kTick, 1},
    {"delete_on_exit", ControlId::kDeleteOnExitCheck, Kept::kTick, 1},
}};

constexpr char kLoadFolderKey[] = "load_folder";
constexpr char kRecentKey[] = "recent_pictures";

// The number a stored index or tick stands for, when it is one within 0 to bound.
std::optional<int32_t> SmallNumber(const std::string& text, int32_t bound) {
    // At most two characters, all digits by the next test, so std::stoi can neither throw nor
    // overflow. With bound 10, "10" gives 10, while "11" and "100" give nothing.
    if (text.empty() || text.size() > 2) return std::nullopt;
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    const int32_t value = std::stoi(text);
    if (value > bound) return std::nullopt;
    return value;
}

// Code points in UTF-8 text: every byte that does not continue a sequence starts one.
size_t CodePoints(const std::string& text) {
    // The two top bits of a continuation byte are 10. The two bytes C3 A9 count as one: C3 masks
    // to C0, A9 to 80.
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// Decides whether a stored text may go into the option's control; RestoreOptions skips the option
// when it may not.
bool Acceptable(const RememberedOption& option, const std::string& text) {
    switch (option.kept) {
        case Kept::kSelection:
        case Kept::kTick:
            return SmallNumber(text, option.bound).has_value();
        case Kept::kDigits:
            // An empty text passes, so a field saved empty comes back empty.
            return text.size() <= static_cast<size_t>(option.bound) &&
                   std::all_of(text.begin(), text.end(),
                               [](char c) { return c >= '0' && c <= '9'; });
        case Kept::kOneCharacter:
            // A UTF-8 code point takes at most four bytes; the size test also bounds a text made
            // of continuation bytes, which count as none.
            return CodePoints(text) <= 1 && text.size() <= 4;
    }
    return false;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FolderExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

void SaveOptions() {
    std::vector<std::pair<std::string, std::string>> values;
    for (const RememberedOption& option : kOptions) {
        const bool state = option.kept == Kept::kSelection || option.kept == Kept::kTick;
        // Lists and boxes are stored as decimal numbers, fields as their text.
        values.emplace_back(option.key, state ? std::to_string(ReadState(option.control))
                                              : ReadText(option.control));
    }
    if (!InitialLoadDir.empty()) values.emplace_back(kLoadFolderKey, InitialLoadDir);
    WriteSettings(values);
}

void RestoreOptions() {
    for (const RememberedOption& option : kOptions) {
        const std::optional<std::string> stored = ReadSetting(option.key);
        // A rejected value skips this option alone; the others are still restored.
        if (!stored || !Acceptable(option, *stored)) continue;
        switch (option.kept) {
            case Kept::kSelection:
            case Kept::kTick:
                // Acceptable has already parsed this text with the same bound, so the optional
                // holds a value.
                SetState(option.control, *SmallNumber(*stored, option.bound));
                break;
            case Kept::kDigits:
            case Kept::kOneCharacter:
                SetText(option.control, *stored);
                break;
        }
    }
    // The marks follow the boxes, and the enabled states follow the format and mode.
    for (const auto& [item, box] :
         {std::pair{MenuItemId::kOpenConvertedItem, ControlId::kOpenConvertedCheck},
          std::pair{MenuItemId::kDeleteOnExitItem, ControlId::kDeleteOnExitCheck}}) {
        if (ReadState(box) != 0) {
            SetCheckMark(item);
        } else {
            ClearCheckMark(item);
        }
    }
    // Runs after the loop so that the rules see the restored format and mode.
    ApplyFormatRules();
    // The folder must be an absolute path and still exist; otherwise InitialLoadDir stays as it
    // was.
    if (const std::optional<std::string> folder = ReadSetting(kLoadFolderKey);
        folder && !folder->empty() && folder->front() == '/' && FolderExists(*folder)) {
        InitialLoadDir = *folder;
    }
}

std::vector<std::string> RecentPictures() {
    std::vector<std::string> recent;
    for (const std::string& path : ReadSettingList(kRecentKey)) {
        // Counts the entries kept, not those read, so missing files and duplicates take no place
        // in the list.
        if (recent.size() == kMostRecentPictures) break;
        if (!FileExists(path)) continue;
        if (std::find(recent.begin(), recent.end(), path) != recent.end()) continue;
        recent.push_back(path);
    }
    return recent;
}

void RememberRecentPicture(const std::string& path) {
    std::vector<std::string> recent = RecentPictures();
    // Removing the path first moves a known picture to the front instead of listing it twice.
    recent.erase(std::remove(recent.begin(), recent.end(), path), recent.end());
    recent.insert(recent.begin(), path);
    // Eight other pictures plus the new one make nine, and the oldest drops off the end.
    if (recent.size() > kMostRecentPictures) recent.resize(kMostRecentPictures);
    WriteSettingList(kRecentKey, recent);
}

}  // namespace glyphcast
