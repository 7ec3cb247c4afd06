// The Load Image command: pick a picture, make it the source and bring the window up to date.

#include "app/load_image.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "app/commands.h"
#include "app/preview_canvas.h"
#include "app/remembered_settings.h"
#include "app/shared_values.h"
#include "app/slots.h"
#include "app/window_run_host.h"
#include "base/text_rules.h"
#include "desktop/controls.h"
#include "desktop/services.h"
#include "desktop/window.h"

namespace glyphcast {

std::string InitialLoadDir;

namespace {

bool IsFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder.push_back('/');
    return folder;
}

// The value of XDG_PICTURES_DIR in user-dirs.dirs: a quoted path in which "$HOME" may start
// the text. Empty when the file or the line is missing.
std::string XdgPicturesDir(const std::string& home) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string config_dir =
        config != nullptr && *config == '/' ? std::string(config) : home + "/.config";
    std::ifstream dirs(config_dir + "/user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_PICTURES_DIR=";
    while (std::getline(dirs, line)) {
        if (line.compare(0, key.size(), key) != 0) continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        const std::string home_var = "$HOME";
        if (value.compare(0, home_var.size(), home_var) == 0) {
            value = home + value.substr(home_var.size());
        }
        // Only absolute paths are meaningful there; anything else is ignored.
        return !value.empty() && value.front() == '/' ? value : std::string();
    }
    return {};
}

// What a picked file shows everywhere once it is loaded. Runs only for a file that decoded,
// so the title, the preview, the size label and the Save items never announce a picture the
// window cannot show.
void AdoptPickedPicture(const std::string& path, FittedSize fitted, const LoadDamage& damage) {
    SourcePath = path;
    // The next requester opens where this picture came from.
    const size_t cut = path.find_last_of('/');
    if (cut != std::string::npos) InitialLoadDir = path.substr(0, cut + 1);
    RememberRecentPicture(path);
    SetRecentPictures(RecentPictures());
    SetWindowTitle("Glyphcast " + VersionText + " - " + FilePart(path) + CreditSuffix);
    // The fresh load: whatever WorkImage held goes, the picked picture is fitted and drawn
    // upright.
    FreeSlot(kWorkImage);
    QuarterTurns = 0;
    DrawFittedOnCanvas(kPickedImage, fitted);
    FreeSlot(kPickedImage);
    RefreshOutputSize(path, NumericValue(ReadText(ControlId::kSizePercentField)) - 1);
    std::string status = " Loaded '" + FilePart(path) + "'. Ready.";
    // A damaged picture still loads; the user learns where its data stopped being whole.
    if (damage.found) status += " " + FilePart(path) + ": " + DamageText(damage) + ".";
    StatusText(status);
    EnableMenuItem(MenuItemId::kSaveTextItem);
    EnableMenuItem(MenuItemId::kSaveHtmlItem);
    EnableMenuItem(MenuItemId::kSaveImageItem);
}

}  // namespace

std::string DefaultLoadDir() {
    const char* home_env = std::getenv("HOME");
    const std::string home = home_env != nullptr ? home_env : "";
    if (!home.empty()) {
        const std::string xdg = XdgPicturesDir(home);
        if (IsFolder(xdg)) return WithSlash(xdg);
        if (IsFolder(home + "/Pictures")) return home + "/Pictures/";
        if (IsFolder(home)) return WithSlash(home);
    }
    return "/";
}

void LoadImageCommand() {
    if (InitialLoadDir.empty()) InitialLoadDir = DefaultLoadDir();
    const RequesterResult picked = OpenRequester(CommandTitle(kLoadImageTitle), InitialLoadDir,
                                                 kLoadPatterns, kLoadPatternAllFiles);
    // A cancel keeps the earlier picture: the source and what the window shows agree.
    if (picked.path.empty()) return;
    OpenPictureCommand(picked.path);
}

void OpenPictureCommand(const std::string& path) {
    // Decoded straight to the size the preview shows, on a helper thread: the window keeps
    // answering, and a large picture is never held whole.
    FittedSize fitted;
    if (!LoadFittedPreview(kPickedImage, path, false, fitted)) {
        // The earlier picture stays the source; the user learns why this one was refused.
        const std::string message = "Could not load '" + FilePart(path) + "': " +
                                    WindowReason(LastLoadError(), "choose a smaller picture") + ".";
        StatusText(" " + message);
        MessageBox(CommandTitle(kLoadImageTitle), message);
        return;
    }
    // Copied: adopting the picture loads other pictures.
    const LoadDamage damage = LastLoadDamage();
    AdoptPickedPicture(path, fitted, damage);
}

}  // namespace glyphcast
