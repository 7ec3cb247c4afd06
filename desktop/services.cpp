// Message box, file requesters, opening files with their default application and the
// screen's resolution, each replaceable in tests.

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QScreen>
#include <QTreeView>
#include <QUrl>

#include <algorithm>
#include <cmath>

#include "base/text_rules.h"
#include "desktop/message_dialog.h"
#include "desktop/qt_access.h"
#include "desktop/requester_patterns.h"
#include "desktop/services.h"

namespace glyphcast {
namespace {

// Paths are handed back in a buffer of 260 bytes, terminator included, as the commands
// expect; a longer choice is treated like a cancel rather than cut to another name.
constexpr size_t kMaxPathBytes = 259;
// Wide enough for the name column beside the size, type and date columns.
constexpr int kRequesterWidth = 760;

struct Hooks {
    std::function<void(const std::string&, const std::string&)> message_box;
    std::function<RequesterResult(const RequesterCall&)> requester;
    std::function<void(const std::string&)> open_with_default_app;
    std::function<bool(const std::string&, const std::string&)> question;
};

Hooks& TheHooks() {
    static Hooks hooks;
    return hooks;
}

QString ToQt(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The dialog names the chosen filter by its full text, or, as its list shows them without
// the wildcards, by the description alone.
int32_t PatternIndex(const std::vector<RequesterPattern>& patterns, const QStringList& filters,
                     const QString& selected) {
    for (qsizetype i = 0; i < filters.size(); ++i) {
        if (filters.at(i) == selected) return static_cast<int32_t>(i);
    }
    for (size_t i = 0; i < patterns.size(); ++i) {
        if (ToQt(patterns[i].description) == selected) return static_cast<int32_t>(i);
    }
    return filters.isEmpty() ? -1 : 0;
}

// The name a save requester returns: the chosen pattern's extension added to a name typed
// without one.
QString WithPatternExtension(const QString& path, int32_t pattern,
                             const std::vector<std::string>& extensions) {
    if (pattern < 0 || static_cast<size_t>(pattern) >= extensions.size()) return path;
    if (!ExtensionPart(path.toUtf8().toStdString()).empty()) return path;
    return path + ToQt(extensions[static_cast<size_t>(pattern)]);
}

// The question the platform's file dialog asks before replacing a file, in its words.
bool ConfirmReplace(QWidget* parent, const QString& title, const QFileInfo& file) {
    const QString question =
        QFileDialog::tr("%1 already exists.\nDo you want to replace it?").arg(file.fileName());
    return QMessageBox::warning(parent, title, question, QMessageBox::Yes | QMessageBox::No,
                                QMessageBox::No) == QMessageBox::Yes;
}

RequesterResult RunRequester(const RequesterCall& call,
                             const std::vector<std::string>& extensions = {}) {
    if (TheHooks().requester) return TheHooks().requester(call);
    if (QApplication::instance() == nullptr) return {};

    const std::vector<RequesterPattern> patterns = ParseRequesterPatterns(call.patterns);
    QStringList filters;
    for (const RequesterPattern& pattern : patterns) filters << ToQt(DialogNameFilter(pattern));

    QFileDialog dialog(MainWindowWidget(), ToQt(call.title));
    // Qt's own dialog, so that the filters behave the same on every desktop: case-blind
    // wildcards, no suffix added, the working directory untouched. The overwrite question is
    // asked below, about the name with its extension.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    dialog.setAcceptMode(call.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setNameFilters(filters);
    if (!filters.isEmpty()) {
        const int32_t index =
            call.preselected >= 0 && call.preselected < filters.size() ? call.preselected : 0;
        dialog.selectNameFilter(filters.at(index));
    }

    if (call.save) {
        dialog.selectFile(ToQt(call.initial_path));
    } else {
        const std::string& path = call.initial_path;
        const size_t cut = path.find_last_of("/\\");
        const std::string folder =
            cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
        const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
        if (!folder.empty() && QDir(ToQt(folder)).exists()) dialog.setDirectory(ToQt(folder));
        if (!name.empty()) dialog.selectFile(ToQt(name));
    }

    // The detail list's columns take the width of what they hold ("PNG Image", dates), the
    // name column the rest; the dialog opens wide enough for all of them.
    for (QTreeView* view : dialog.findChildren<QTreeView*>()) {
        QHeaderView* header = view->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    dialog.resize(std::max(dialog.width(), kRequesterWidth), dialog.height());

    while (dialog.exec() == QDialog::Accepted) {
        const QStringList chosen = dialog.selectedFiles();
        if (chosen.isEmpty()) return {};
        const QFileInfo info(chosen.first());
        if (!info.absoluteDir().exists()) {
            QMessageBox::warning(
                &dialog, ToQt(call.title),
                QStringLiteral("The folder %1 does not exist.").arg(info.absolutePath()));
            continue;
        }
        RequesterResult result;
        result.pattern = PatternIndex(patterns, filters, dialog.selectedNameFilter());
        const QFileInfo named(
            WithPatternExtension(info.absoluteFilePath(), result.pattern, extensions));
        // Asked about the name the file is saved under, its extension added; only a save
        // told its extensions asks.
        if (call.save && !extensions.empty() && named.exists() &&
            !ConfirmReplace(&dialog, ToQt(call.title), named)) {
            continue;
        }
        result.path = named.absoluteFilePath().toUtf8().toStdString();
        if (result.path.size() > kMaxPathBytes) return {};
        return result;
    }
    return {};
}

}  // namespace

void MessageBox(const std::string& title, const std::string& text) {
    if (TheHooks().message_box) {
        TheHooks().message_box(title, text);
        return;
    }
    if (QApplication::instance() == nullptr) return;
    MakeMessageDialog(MainWindowWidget(), ToQt(title), ToQt(text))->exec();
}

bool AskQuestion(const std::string& title, const std::string& text) {
    if (TheHooks().question) return TheHooks().question(title, text);
    if (QApplication::instance() == nullptr) return false;
    return QMessageBox::question(MainWindowWidget(), ToQt(title), ToQt(text),
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

RequesterResult OpenRequester(const std::string& title, const std::string& initial_path,
                              const std::string& patterns, int32_t preselected) {
    return RunRequester({false, title, initial_path, patterns, preselected});
}

RequesterResult SaveRequester(const std::string& title, const std::string& default_name,
                              const std::string& patterns, int32_t preselected,
                              const std::vector<std::string>& extensions) {
    return RunRequester({true, title, default_name, patterns, preselected}, extensions);
}

void OpenWithDefaultApp(const std::string& path) {
    if (TheHooks().open_with_default_app) {
        TheHooks().open_with_default_app(path);
        return;
    }
    if (QApplication::instance() == nullptr) return;
    // The desktop's handler (xdg-open) is started detached, so this never waits for it.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(ToQt(path)).absoluteFilePath()));
}

int32_t ScreenDpiY() {
    QScreen* screen = nullptr;
    if (QMainWindow* window = MainWindowWidget()) screen = window->screen();
    if (screen == nullptr && QApplication::instance() != nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) return 96;
    const auto dpi = static_cast<int32_t>(std::lround(screen->logicalDotsPerInchY()));
    return dpi > 0 ? dpi : 96;
}

namespace {
double g_test_pixel_ratio = 0;
}  // namespace

double DevicePixelRatio() {
    if (g_test_pixel_ratio > 0) return g_test_pixel_ratio;
    QMainWindow* window = MainWindowWidget();
    const double ratio = window != nullptr ? window->devicePixelRatioF() : 1.0;
    return ratio > 1.0 ? ratio : 1.0;
}

void SetDevicePixelRatioForTesting(double ratio) {
    g_test_pixel_ratio = ratio;
}

void SetMessageBoxHook(std::function<void(const std::string&, const std::string&)> hook) {
    TheHooks().message_box = std::move(hook);
}

void SetRequesterHook(std::function<RequesterResult(const RequesterCall&)> hook) {
    TheHooks().requester = std::move(hook);
}

void SetQuestionHook(std::function<bool(const std::string&, const std::string&)> hook) {
    TheHooks().question = std::move(hook);
}

void SetOpenWithDefaultAppHook(std::function<void(const std::string&)> hook) {
    TheHooks().open_with_default_app = std::move(hook);
}

}  // namespace glyphcast
