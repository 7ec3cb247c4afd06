// The main window and its controls over Qt Widgets, and the control model that the rest of the
// program uses to read and change them.

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QUrl>
#include <QValidator>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "desktop/controls.h"
#include "desktop/events.h"
#include "desktop/qt_access.h"
#include "desktop/window.h"
#include "image/raster.h"

namespace glyphcast {
namespace {

QString ToQt(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
std::string FromQt(const QString& text) {
    return text.toUtf8().toStdString();
}

void RaiseControl(ControlId id) {
    RaiseNotification({EventKind::kControlEvent, static_cast<int32_t>(id)});
}

// What a control reports of the user's doing: clicks, focus changes, a list opening or
// closing. A disabled control takes no user input, so it raises none of these; the focus
// leaving a control or its list closing because the program disabled it is not the user's
// doing either, and raising it would run that control's handler after the rule that disabled
// it (a mode event re-enabling the fixed character after the Text format disabled it).
// A text the program sets raises through RaiseControl, whatever the field's state.
void RaiseFromUser(const QWidget* widget, ControlId id) {
    if (widget->isEnabled()) RaiseControl(id);
}

void QueueOpenPicture(const QString& path) {
    QueueEvent({EventKind::kOpenPicture, 0, FromQt(path)});
}

// The first local file among the URLs of a drop or the clipboard, or the empty text.
QString LocalFileOf(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls()) return {};
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) return url.toLocalFile();
    }
    return {};
}

// A file name given as text: an absolute path or a file: URL on the first line.
QString FileNamedByText(const QMimeData* data) {
    if (data == nullptr || !data->hasText()) return {};
    const QString line = data->text().section(QLatin1Char('\n'), 0, 0).trimmed();
    const QUrl url(line);
    const QString path = url.isLocalFile() ? url.toLocalFile() : line;
    return QFileInfo(path).isAbsolute() && QFileInfo(path).isFile() ? path : QString();
}

// A picture on the clipboard is written to a PNG file of this run's own temporary folder, so
// that it is loaded, measured and converted from a file like every other picture.
QString SavePastedPicture(const QImage& image) {
    static QTemporaryDir folder;
    static int count = 0;
    if (!folder.isValid() || image.isNull()) return {};
    const QString path = folder.filePath(QStringLiteral("pasted-%1.png").arg(++count));
    return image.save(path, "PNG") ? path : QString();
}

// Whether the clipboard holds something the window opens: a copied file, a file name as
// text, or a picture.
bool ClipboardOffersPicture() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data == nullptr) return false;
    return !LocalFileOf(data).isEmpty() || !FileNamedByText(data).isEmpty() || data->hasImage();
}

// Ctrl+V: a copied file, a file name as text, or a picture.
void PasteIntoWindow() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    QString path = LocalFileOf(data);
    if (path.isEmpty()) path = FileNamedByText(data);
    if (path.isEmpty() && data != nullptr && data->hasImage()) {
        path = SavePastedPicture(qvariant_cast<QImage>(data->imageData()));
    }
    if (path.isEmpty()) {
        StatusText(" The clipboard holds neither a picture nor the name of a file.");
        return;
    }
    QueueOpenPicture(path);
}

// The window turns the user's close request into an event of the program's loop instead of
// closing, records its move, size and activation notices in the event queue, and queues a
// file dropped on it to be opened.
class MainWindow : public QMainWindow {
  public:
    MainWindow() { setAcceptDrops(true); }

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override {
        if (!LocalFileOf(event->mimeData()).isEmpty()) event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* event) override {
        if (!LocalFileOf(event->mimeData()).isEmpty()) event->acceptProposedAction();
    }
    void dropEvent(QDropEvent* event) override {
        const QString path = LocalFileOf(event->mimeData());
        if (path.isEmpty()) return;
        event->acceptProposedAction();
        QueueOpenPicture(path);
    }

    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        QueueEvent({EventKind::kCloseEvent, 0});
    }

    bool event(QEvent* event) override {
        switch (event->type()) {
            case QEvent::Move:
                Notice(WindowNotice::kMoved);
                break;
            case QEvent::Resize:
                Notice(WindowNotice::kResized);
                break;
            case QEvent::WindowActivate:
                Notice(WindowNotice::kActivated);
                break;
            case QEvent::WindowDeactivate:
                Notice(WindowNotice::kDeactivated);
                break;
            case QEvent::WindowStateChange:
                if (isMinimized()) Notice(WindowNotice::kMinimized);
                break;
            default:
                break;
        }
        return QMainWindow::event(event);
    }

  private:
    static void Notice(WindowNotice notice) {
        QueueEvent({EventKind::kWindowNotice, static_cast<int32_t>(notice)});
    }
};

// An image view: shows a picture unscaled at its top-left corner and reports clicks,
// double clicks, right clicks and the start of a drag.
class ImageView : public QLabel {
  public:
    ImageView(ControlId id, QWidget* parent) : QLabel(parent), id_(id) {
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // A click gives it the focus (so Ctrl+V then opens what the clipboard holds); Tab
        // still passes it by.
        setFocusPolicy(Qt::ClickFocus);
    }

  protected:
    void mousePressEvent(QMouseEvent* event) override {
        RaiseFromUser(this, id_);
        QLabel::mousePressEvent(event);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        RaiseFromUser(this, id_);
        QLabel::mouseDoubleClickEvent(event);
    }

  private:
    ControlId id_;
};

// A push button that Enter and Return press as well as Space, wherever it is.
class PushButton : public QPushButton {
  public:
    PushButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
        setAutoDefault(false);
    }

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            event->accept();
            click();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

// A non-editable drop-down list that also reports gaining and losing the focus and the
// opening and closing of its list.
class DropDownList : public QComboBox {
  public:
    DropDownList(ControlId id, QWidget* parent) : QComboBox(parent), id_(id) { setEditable(false); }

    void showPopup() override {
        RaiseFromUser(this, id_);
        QComboBox::showPopup();
    }
    // Qt closes the list itself when the box is disabled; that close is not reported.
    void hidePopup() override {
        QComboBox::hidePopup();
        RaiseFromUser(this, id_);
    }

  protected:
    void focusInEvent(QFocusEvent* event) override {
        QComboBox::focusInEvent(event);
        RaiseFromUser(this, id_);
    }
    // Disabling a box that has the focus moves the focus on; that loss is not reported.
    void focusOutEvent(QFocusEvent* event) override {
        QComboBox::focusOutEvent(event);
        RaiseFromUser(this, id_);
    }

  private:
    ControlId id_;
};

// The digits-only rule for every change the user makes to a field: typing, pasting, dropping,
// undoing. A change may not bring in a character other than a digit. A text the program set
// is never refused, and the user may still delete from it: the field tells the validator each
// text it holds (QLineEdit asks to validate the new text only, after changing it).
class DigitsOnlyValidator final : public QValidator {
  public:
    explicit DigitsOnlyValidator(QObject* parent) : QValidator(parent) {}
    void SetHeld(const QString& text) { held_non_digits_ = NonDigits(text); }
    State validate(QString& input, int& /*pos*/) const override {
        const qsizetype others = NonDigits(input);
        if (others == 0) return Acceptable;
        return others <= held_non_digits_ ? Intermediate : Invalid;
    }

  private:
    static qsizetype NonDigits(const QString& text) {
        return std::count_if(text.begin(), text.end(),
                             [](QChar c) { return c < QLatin1Char('0') || c > QLatin1Char('9'); });
    }
    qsizetype held_non_digits_ = 0;
};

// A single-line text field. Its character limit and digits-only rule bind what the user
// types but never cut or refuse a text the program sets, so the limit is kept as
// max(limit, current length) rather than as a plain maximum length (which would truncate).
class TextField : public QLineEdit {
  public:
    TextField(ControlId id, QWidget* parent) : QLineEdit(parent), id_(id) {
        // A file dropped on a field opens it, like one dropped anywhere else on the window.
        setAcceptDrops(false);
        connect(this, &QLineEdit::textChanged, this, [this] {
            if (digits_ != nullptr) digits_->SetHeld(text());
            FitLengthBound();
            RaiseControl(id_);
        });
    }

    void SetLimit(int32_t limit) {
        limit_ = limit;
        FitLengthBound();
    }
    void SetDigitsOnly() {
        digits_only_ = true;
        digits_ = new DigitsOnlyValidator(this);
        digits_->SetHeld(text());
        setValidator(digits_);
    }

    void SetProgramText(const QString& text) {
        // Widen the bound first, or QLineEdit would cut the text to the user's limit.
        setMaxLength(std::max(BoundFor(text.size()), 1));
        if (digits_ != nullptr) digits_->SetHeld(text);
        if (text == this->text()) {
            // QLineEdit raises nothing for an unchanged text, but the program setting a
            // field's text always counts as a change.
            RaiseControl(id_);
            return;
        }
        setText(text);
    }

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Ctrl+V opens a picture or a file the clipboard holds, as anywhere in the window;
        // only plain text without a path is pasted into the field.
        if (event->matches(QKeySequence::Paste) && ClipboardOffersPicture()) {
            event->accept();
            PasteIntoWindow();
            return;
        }
        const QString typed = event->text();
        const bool command =
            (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0;
        if (!command && !typed.isEmpty() && typed.at(0).isPrint()) {
            if (digits_only_ && !std::all_of(typed.begin(), typed.end(), [](QChar c) {
                    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
                })) {
                event->accept();
                return;
            }
            const qsizetype after = text().size() - selectedText().size() + typed.size();
            if (limit_ > 0 && after > std::max<qsizetype>(limit_, text().size())) {
                // The field refuses the character and says so, as typing beyond the limit
                // is one of its notifications.
                event->accept();
                RaiseFromUser(this, id_);
                return;
            }
        }
        QLineEdit::keyPressEvent(event);
    }
    void focusInEvent(QFocusEvent* event) override {
        QLineEdit::focusInEvent(event);
        RaiseFromUser(this, id_);
    }
    void focusOutEvent(QFocusEvent* event) override {
        QLineEdit::focusOutEvent(event);
        RaiseFromUser(this, id_);
    }

  private:
    int BoundFor(qsizetype length) const {
        if (limit_ <= 0) return 32767;  // QLineEdit's own default: no limit of ours
        return static_cast<int>(std::max<qsizetype>(limit_, length));
    }
    void FitLengthBound() { setMaxLength(BoundFor(text().size())); }

    ControlId id_;
    int32_t limit_ = 0;
    bool digits_only_ = false;
    DigitsOnlyValidator* digits_ = nullptr;  // owned by the field, set with digits_only_
};

struct ControlRecord {
    ControlKind kind = ControlKind::kLabel;
    QPointer<QWidget> widget;
    Colour text_colour = kNoTextColour;
    int32_t position = 0;  // progress bar position as last set, kept inside the range
};

struct MenuItemRecord {
    QPointer<QAction> action;
    bool checked = false;
};

struct DesktopState {
    // Deleted only by StopDesktop: a QApplication must not outlive main(), and tests, which
    // keep theirs to the end, leave it to the operating system.
    QApplication* application = nullptr;
    QPointer<MainWindow> window;
    QPointer<QWidget> client;
    QPointer<QMenu> last_menu;
    QPointer<QLabel> status_field;
    QPointer<QMenu> recent_menu;
    std::map<int32_t, ControlRecord> controls;
    std::map<int32_t, MenuItemRecord> items;
};

DesktopState& State() {
    static DesktopState state;
    return state;
}

ControlRecord* FindControl(ControlId id) {
    auto& controls = State().controls;
    auto it = controls.find(static_cast<int32_t>(id));
    if (it == controls.end() || it->second.widget.isNull()) return nullptr;
    return &it->second;
}

MenuItemRecord* FindItem(MenuItemId id) {
    auto& items = State().items;
    auto it = items.find(static_cast<int32_t>(id));
    if (it == items.end() || it->second.action.isNull()) return nullptr;
    return &it->second;
}

template <typename Widget>
Widget* ControlAs(ControlId id) {
    ControlRecord* record = FindControl(id);
    return record ? qobject_cast<Widget*>(record->widget.data()) : nullptr;
}

// Text fields carry no Q_OBJECT of their own, so they are found through their kind.
TextField* FieldOf(ControlId id) {
    ControlRecord* record = FindControl(id);
    if (!record || record->kind != ControlKind::kTextField) return nullptr;
    return static_cast<TextField*>(record->widget.data());
}

// The smallest pixel size a text may be shrunk to before it counts as not fitting.
constexpr int kSmallestTextPixels = 8;

// A face whose letters are narrower than the window's, for texts too long for their control.
QFont NarrowFace(QFont font) {
    font.setFamilies({QStringLiteral("Liberation Sans Narrow"),
                      QStringLiteral("DejaVu Sans Condensed"), font.family()});
    return font;
}

// The width the control's style leaves for its text, and the width its text takes (the widest
// item, for a list); the other kinds have room to spare for their short texts.
struct TextRoom {
    int available = 0;
    int needed = 0;
};

TextRoom RoomFor(QWidget* widget) {
    const QFontMetrics metrics = widget->fontMetrics();
    TextRoom room;
    if (auto* box = qobject_cast<QCheckBox*>(widget)) {
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        room.available =
            box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box).width();
        room.needed = metrics.horizontalAdvance(box->text());
    } else if (auto* list = qobject_cast<QComboBox*>(widget)) {
        QStyleOptionComboBox option;
        option.initFrom(list);
        room.available =
            list->style()
                ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, list)
                .width();
        for (int i = 0; i < list->count(); ++i) {
            room.needed = std::max(room.needed, metrics.horizontalAdvance(list->itemText(i)));
        }
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        room.available = label->contentsRect().width();
        room.needed = metrics.horizontalAdvance(label->text());
    }
    return room;
}

bool TextFits(QWidget* widget) {
    const TextRoom room = RoomFor(widget);
    return room.needed <= room.available;
}

// Keeps a control's text whole in the fixed size the window gives it: the window's font when
// the text fits, otherwise the same size in a narrower face, then each smaller size in the
// window's face and the narrow one, down to kSmallestTextPixels. Position and size stay.
void FitText(QWidget* widget) {
    widget->setFont(QFont());  // back to the window's font, which the control inherits
    if (TextFits(widget)) return;
    const QFont base = widget->font();
    const int start = base.pixelSize() > 0 ? base.pixelSize() : widget->fontInfo().pixelSize();
    for (int pixels = start; pixels >= kSmallestTextPixels; --pixels) {
        QFont same = base;
        same.setPixelSize(pixels);
        for (const QFont& font : {same, NarrowFace(same)}) {
            if (pixels == start && font == base) continue;
            widget->setFont(font);
            if (TextFits(widget)) return;
        }
    }
}

QWidget* MakeWidget(ControlId id, ControlKind kind, const QString& text, QWidget* parent) {
    switch (kind) {
        case ControlKind::kImageView:
            return new ImageView(id, parent);
        case ControlKind::kPushButton: {
            auto* button = new PushButton(text, parent);
            QObject::connect(button, &QPushButton::clicked, button,
                             [button, id] { RaiseFromUser(button, id); });
            return button;
        }
        case ControlKind::kFrame:
            return new QGroupBox(text, parent);
        case ControlKind::kLabel:
        case ControlKind::kRightAlignedLabel: {
            auto* label = new QLabel(text, parent);
            label->setTextFormat(Qt::PlainText);
            label->setAlignment(
                (kind == ControlKind::kRightAlignedLabel ? Qt::AlignRight : Qt::AlignLeft) |
                Qt::AlignVCenter);
            return label;
        }
        case ControlKind::kDropDownList: {
            auto* list = new DropDownList(id, parent);
            QObject::connect(list, &QComboBox::currentIndexChanged, list,
                             [list, id] { RaiseFromUser(list, id); });
            return list;
        }
        case ControlKind::kTextField: {
            auto* field = new TextField(id, parent);
            // A field created with a text has not changed yet, so this raises nothing.
            const QSignalBlocker blocker(field);
            field->setText(text);
            return field;
        }
        case ControlKind::kCheckBox: {
            auto* box = new QCheckBox(text, parent);
            // A tighter gap between the box and its text keeps the longer texts whole in
            // their fixed widths.
            box->setStyleSheet(QStringLiteral("QCheckBox { spacing: 3px; }"));
            QObject::connect(box, &QCheckBox::clicked, box, [box, id] { RaiseFromUser(box, id); });
            return box;
        }
        case ControlKind::kProgressBar: {
            auto* bar = new QProgressBar(parent);
            bar->setTextVisible(false);
            bar->setRange(0, 0);
            bar->reset();
            return bar;
        }
    }
    return nullptr;
}

}  // namespace

// ---- Qt access -----------------------------------------------------------------------------

QMainWindow* MainWindowWidget() {
    return State().window.data();
}

QWidget* ControlWidget(ControlId id) {
    ControlRecord* record = FindControl(id);
    return record ? record->widget.data() : nullptr;
}

ControlKind ControlKindOf(ControlId id) {
    ControlRecord* record = FindControl(id);
    return record ? record->kind : ControlKind::kLabel;
}

QAction* MenuItemAction(MenuItemId id) {
    MenuItemRecord* record = FindItem(id);
    return record ? record->action.data() : nullptr;
}

QWidget* StatusField() {
    return State().status_field.data();
}

// ---- Building the window -------------------------------------------------------------------

bool StartDesktop(int& argc, char** argv) {
    DesktopState& state = State();
    if (state.application || QApplication::instance()) return true;
    // Qt ends the process when it cannot reach a display, so look before starting it.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const bool needs_display = platform == nullptr || *platform == '\0' ||
                               std::string(platform).starts_with("xcb") ||
                               std::string(platform).starts_with("wayland");
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (needs_display && (display == nullptr || *display == '\0') &&
        (wayland == nullptr || *wayland == '\0')) {
        return false;
    }
    state.application = new QApplication(argc, argv);
    return true;
}

void StopDesktop() {
    DesktopState& state = State();
    CloseMainWindow();
    delete state.application;
    state.application = nullptr;
}

// Room the desktop's title bar takes above a window, and the height of the menu and status
// bars together, as the fixed layout assumes them; the smallest height the window takes.
constexpr int kTitleBarRoom = 40;
constexpr int kMenuAndStatusBars = 44;
constexpr int kSmallestHeight = 200;

void OpenMainWindow(const std::string& title, int client_width, int client_height) {
    CloseMainWindow();
    DesktopState& state = State();
    auto* window = new MainWindow();
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint);
    window->setWindowTitle(ToQt(title));
    window->setFixedSize(client_width, client_height);
    auto* client = new QWidget(window);
    // A screen too small for the fixed layout (a laptop at twice the scale has 640 x 400
    // logical pixels) gets the window as large as the screen allows, with the controls in a
    // scrolling area; everywhere else the layout is exactly the fixed one.
    QScreen* primary = QGuiApplication::primaryScreen();
    const QRect room = primary != nullptr ? primary->availableGeometry() : QRect();
    const bool too_small = primary != nullptr && (client_width > room.width() ||
                                                  client_height + kTitleBarRoom > room.height());
    // The controls' sizes were laid out for a small dialog font of about 11 pixels; the
    // desktop's usual 10-point font would cut most labels. A sans face with narrow metrics
    // (Liberation Sans, installed with the program's fonts) fits nearly every text; the few
    // longer ones are fitted control by control (FitText).
    QFont font = client->font();
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), font.family()});
    font.setPixelSize(11);
    client->setFont(font);
    if (too_small) {
        // The controls keep the area below the menu bar and above the status bar they have
        // in the fixed layout.
        client->setFixedSize(client_width, client_height - kMenuAndStatusBars);
        auto* scroller = new QScrollArea(window);
        scroller->setFrameShape(QFrame::NoFrame);
        scroller->setWidget(client);
        window->setCentralWidget(scroller);
        // Wide enough for the controls and the vertical scroll bar, where the screen allows.
        const int bar = scroller->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        window->setFixedSize(std::min(client_width + bar, room.width()),
                             std::max(kSmallestHeight, room.height() - kTitleBarRoom));
    } else {
        window->setCentralWidget(client);
    }
    // The client area itself holds the focus at first, so that no control has it until the
    // user moves it there (Qt would otherwise hand it to the first control on activation).
    client->setFocus(Qt::OtherFocusReason);
    // Ctrl+V anywhere but in a text field, which pastes into itself.
    auto* paste = new QShortcut(QKeySequence::Paste, window);
    QObject::connect(paste, &QShortcut::activated, window, [] { PasteIntoWindow(); });
    // Escape asks a running conversion to stop; with none running the loop ignores it.
    auto* cancel = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    QObject::connect(cancel, &QShortcut::activated, window, [] {
        QueueEvent({EventKind::kCancelRun, 0});
    });
    state.window = window;
    state.client = client;

    // Centre the outer frame, limited to the screen's size, in integer division.
    window->show();
    if (QScreen* screen = window->screen()) {
        const QRect area = screen->geometry();
        const QSize frame = window->frameGeometry().size();
        const int outer_width = std::min(frame.width(), area.width());
        const int outer_height = std::min(frame.height(), area.height());
        window->move(area.x() + (area.width() - outer_width) / 2,
                     area.y() + (area.height() - outer_height) / 2);
    }
}

void CloseMainWindow() {
    DesktopState& state = State();
    delete state.window.data();
    state.window = nullptr;
    state.client = nullptr;
    state.last_menu = nullptr;
    state.status_field = nullptr;
    state.recent_menu = nullptr;
    state.controls.clear();
    state.items.clear();
}

void AddMenu(const std::string& title) {
    DesktopState& state = State();
    if (!state.window) return;
    state.last_menu = state.window->menuBar()->addMenu(ToQt(title));
}

void AddMenuItem(MenuItemId id, const std::string& text) {
    DesktopState& state = State();
    if (!state.last_menu) return;
    QAction* action = state.last_menu->addAction(ToQt(text));
    action->setCheckable(false);
    state.items[static_cast<int32_t>(id)] = MenuItemRecord{action, false};
    QObject::connect(action, &QAction::triggered, action, [id, action] {
        // Only the program sets check marks; undo the toggle Qt makes on a checkable item.
        if (MenuItemRecord* record = FindItem(id)) {
            const QSignalBlocker blocker(action);
            action->setChecked(record->checked);
        }
        RaiseNotification({EventKind::kMenuEvent, static_cast<int32_t>(id)});
    });
}

void AddRecentPicturesMenu(const std::string& title) {
    DesktopState& state = State();
    if (!state.last_menu) return;
    QMenu* menu = state.last_menu->addMenu(ToQt(title));
    menu->setEnabled(false);
    // A file removed since the list was made is not offered.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] {
        for (QAction* action : menu->actions()) {
            action->setVisible(QFileInfo(action->data().toString()).isFile());
        }
    });
    state.recent_menu = menu;
}

void SetRecentPictures(const std::vector<std::string>& paths) {
    QMenu* menu = State().recent_menu.data();
    if (menu == nullptr) return;
    menu->clear();
    int number = 0;
    for (const std::string& path : paths) {
        const QString file = ToQt(path);
        QAction* action = menu->addAction(
            QStringLiteral("&%1  %2").arg(++number).arg(QFileInfo(file).fileName()));
        action->setData(file);
        action->setToolTip(file);
        action->setStatusTip(file);
        QObject::connect(action, &QAction::triggered, action,
                         [action] { QueueOpenPicture(action->data().toString()); });
    }
    menu->setToolTipsVisible(true);
    menu->setEnabled(!paths.empty());
}

void SetMenuItemShortcut(MenuItemId id, const std::string& keys) {
    if (MenuItemRecord* record = FindItem(id)) {
        record->action->setShortcut(QKeySequence(ToQt(keys), QKeySequence::PortableText));
    }
}

void SetAccessibleTexts(ControlId id, const std::string& name, const std::string& description) {
    QWidget* widget = ControlWidget(id);
    if (widget == nullptr) return;
    widget->setAccessibleName(ToQt(name));
    widget->setAccessibleDescription(ToQt(description));
}

void AddMenuSeparator() {
    DesktopState& state = State();
    if (state.last_menu) state.last_menu->addSeparator();
}

void CreateStatusBar(int field_right_edge, const std::string& text) {
    DesktopState& state = State();
    if (!state.window) return;
    auto* bar = new QStatusBar(state.window);
    bar->setSizeGripEnabled(false);
    auto* field = new QLabel(ToQt(text), bar);
    field->setTextFormat(Qt::PlainText);
    field->setMinimumWidth(std::max(0, field_right_edge - 8));
    bar->addWidget(field, 1);
    state.window->setStatusBar(bar);
    state.status_field = field;
}

void CreateControl(ControlId id, ControlKind kind, int x, int y, int width, int height,
                   const std::string& text) {
    DesktopState& state = State();
    if (!state.client) return;
    QWidget* widget = MakeWidget(id, kind, ToQt(text), state.client);
    if (kind == ControlKind::kDropDownList) {
        // The height given is that of the opened list; the closed box keeps its own height.
        auto* list = static_cast<QComboBox*>(widget);
        const int row = std::max(1, list->fontMetrics().height() + 4);
        list->setMaxVisibleItems(std::max(1, (height - 2) / row));
        widget->setGeometry(x, y, width, widget->sizeHint().height());
    } else {
        widget->setGeometry(x, y, width, height);
    }
    if (!text.empty() && kind != ControlKind::kTextField) FitText(widget);
    widget->show();
    ControlRecord record;
    record.kind = kind;
    record.widget = widget;
    state.controls[static_cast<int32_t>(id)] = record;
}

void AddListItem(ControlId id, const std::string& item) {
    if (auto* list = ControlAs<QComboBox>(id)) {
        const QSignalBlocker blocker(list);
        list->addItem(ToQt(item));
        // Appending never selects: a list shows no selection until the program sets one.
        if (list->count() == 1) list->setCurrentIndex(-1);
        FitText(list);
    }
}

void SetCharacterLimit(ControlId id, int32_t limit) {
    if (TextField* field = FieldOf(id)) field->SetLimit(limit);
}

void SetDigitsOnly(ControlId id) {
    if (TextField* field = FieldOf(id)) field->SetDigitsOnly();
}

void SetTooltip(ControlId id, const std::string& tip) {
    if (QWidget* widget = ControlWidget(id)) widget->setToolTip(ToQt(tip));
}

void SetProgressRange(ControlId id, int32_t minimum, int32_t maximum) {
    ControlRecord* record = FindControl(id);
    auto* bar = ControlAs<QProgressBar>(id);
    if (!record || !bar) return;
    bar->setRange(minimum, maximum);
    bar->reset();  // shown empty until a position is set
    record->position = 0;
}

// ---- The control model ---------------------------------------------------------------------

std::string ReadText(ControlId id) {
    ControlRecord* record = FindControl(id);
    if (!record) return {};
    QWidget* widget = record->widget.data();
    switch (record->kind) {
        case ControlKind::kTextField:
            return FromQt(static_cast<QLineEdit*>(widget)->text());
        case ControlKind::kLabel:
        case ControlKind::kRightAlignedLabel:
        case ControlKind::kImageView:
            return FromQt(static_cast<QLabel*>(widget)->text());
        case ControlKind::kPushButton:
        case ControlKind::kCheckBox:
            return FromQt(static_cast<QAbstractButton*>(widget)->text());
        case ControlKind::kFrame:
            return FromQt(static_cast<QGroupBox*>(widget)->title());
        case ControlKind::kDropDownList:
            return FromQt(static_cast<QComboBox*>(widget)->currentText());
        case ControlKind::kProgressBar:
            return {};
    }
    return {};
}

void SetText(ControlId id, const std::string& text) {
    ControlRecord* record = FindControl(id);
    if (!record) return;
    QWidget* widget = record->widget.data();
    switch (record->kind) {
        case ControlKind::kTextField:
            static_cast<TextField*>(widget)->SetProgramText(ToQt(text));
            return;
        case ControlKind::kLabel:
        case ControlKind::kRightAlignedLabel:
            static_cast<QLabel*>(widget)->setText(ToQt(text));
            FitText(widget);
            return;
        case ControlKind::kPushButton:
        case ControlKind::kCheckBox:
            static_cast<QAbstractButton*>(widget)->setText(ToQt(text));
            FitText(widget);
            return;
        case ControlKind::kFrame:
            static_cast<QGroupBox*>(widget)->setTitle(ToQt(text));
            return;
        case ControlKind::kImageView:
        case ControlKind::kDropDownList:
        case ControlKind::kProgressBar:
            return;
    }
}

int32_t ReadState(ControlId id) {
    ControlRecord* record = FindControl(id);
    if (!record) return 0;
    switch (record->kind) {
        case ControlKind::kDropDownList:
            return static_cast<QComboBox*>(record->widget.data())->currentIndex();
        case ControlKind::kCheckBox:
            return static_cast<QCheckBox*>(record->widget.data())->isChecked() ? 1 : 0;
        case ControlKind::kProgressBar:
            return record->position;
        default:
            return 0;
    }
}

void SetState(ControlId id, int32_t state) {
    ControlRecord* record = FindControl(id);
    if (!record) return;
    QWidget* widget = record->widget.data();
    const QSignalBlocker blocker(widget);
    switch (record->kind) {
        case ControlKind::kDropDownList: {
            auto* list = static_cast<QComboBox*>(widget);
            list->setCurrentIndex(state >= 0 && state < list->count() ? state : -1);
            return;
        }
        case ControlKind::kCheckBox:
            static_cast<QCheckBox*>(widget)->setChecked(state != 0);
            return;
        case ControlKind::kProgressBar: {
            // Like a segmented progress bar, the position is kept inside the range; at the
            // minimum the bar shows empty.
            auto* bar = static_cast<QProgressBar*>(widget);
            record->position =
                std::clamp(state, bar->minimum(), std::max(bar->minimum(), bar->maximum()));
            bar->setValue(record->position);
            return;
        }
        default:
            return;
    }
}

void SetProgressMaximum(ControlId id, int32_t maximum) {
    ControlRecord* record = FindControl(id);
    auto* bar = ControlAs<QProgressBar>(id);
    if (!record || !bar) return;
    const int32_t minimum = bar->minimum();
    bar->setRange(minimum, maximum);
    record->position = std::clamp(record->position, minimum, std::max(minimum, maximum));
}

int32_t ReadProgressMinimum(ControlId id) {
    auto* bar = ControlAs<QProgressBar>(id);
    return bar ? bar->minimum() : 0;
}

int32_t ReadProgressMaximum(ControlId id) {
    auto* bar = ControlAs<QProgressBar>(id);
    return bar ? bar->maximum() : 0;
}

void EnableControl(ControlId id) {
    if (QWidget* widget = ControlWidget(id)) widget->setEnabled(true);
}

void DisableControl(ControlId id) {
    if (QWidget* widget = ControlWidget(id)) widget->setEnabled(false);
}

bool ControlEnabled(ControlId id) {
    QWidget* widget = ControlWidget(id);
    return widget && widget->isEnabled();
}

void SetTextColour(ControlId id, Colour colour) {
    ControlRecord* record = FindControl(id);
    if (!record) return;
    if (record->kind != ControlKind::kLabel && record->kind != ControlKind::kRightAlignedLabel) {
        return;
    }
    QWidget* widget = record->widget.data();
    QPalette palette = widget->palette();
    const QColor text(static_cast<int>(RedOf(colour)), static_cast<int>(GreenOf(colour)),
                      static_cast<int>(BlueOf(colour)));
    // Black is the text colour of a label on the light desktop the layout was drawn for; it
    // is painted in the theme's own text colour, so it stays readable on a dark theme. Every
    // other colour (the size label's red) is painted as it is.
    const QPalette theme = QApplication::palette(widget);
    palette.setColor(QPalette::Active, QPalette::WindowText,
                     colour == 0 ? theme.color(QPalette::Active, QPalette::WindowText) : text);
    palette.setColor(QPalette::Inactive, QPalette::WindowText,
                     colour == 0 ? theme.color(QPalette::Inactive, QPalette::WindowText) : text);
    widget->setPalette(palette);
    record->text_colour = colour & 0x00FFFFFFu;
    widget->update();
}

Colour ReadTextColour(ControlId id) {
    ControlRecord* record = FindControl(id);
    return record ? record->text_colour : kNoTextColour;
}

void ShowPictureInView(ControlId view, const Raster& picture) {
    ShowPictureInView(view, picture, 1.0);
}

void ShowPictureInView(ControlId view, const Raster& picture, double device_pixel_ratio) {
    ControlRecord* record = FindControl(view);
    if (!record || record->kind != ControlKind::kImageView) return;
    auto* label = static_cast<QLabel*>(record->widget.data());
    const Raster& raster = picture;
    if (raster.pixels == nullptr || raster.width < 1 || raster.height < 1) {
        label->clear();
        return;
    }
    // Colour is 0x00BBGGRR, which in memory is R, G, B, 0: RGBX with the filler set opaque.
    QImage image(raster.width, raster.height, QImage::Format_RGBX8888);
    for (int y = 0; y < raster.height; ++y) {
        const Colour* source = raster.Row(y);
        auto* target = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = 0; x < raster.width; ++x) target[x] = source[x] | 0xFF000000u;
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(device_pixel_ratio);
    label->setPixmap(pixmap);
    label->resize(pixmap.deviceIndependentSize().toSize());
    label->repaint();
}

void SetCheckMark(MenuItemId id) {
    MenuItemRecord* record = FindItem(id);
    if (!record) return;
    record->checked = true;
    const QSignalBlocker blocker(record->action.data());
    record->action->setCheckable(true);
    record->action->setChecked(true);
}

void ClearCheckMark(MenuItemId id) {
    MenuItemRecord* record = FindItem(id);
    if (!record) return;
    record->checked = false;
    const QSignalBlocker blocker(record->action.data());
    record->action->setChecked(false);
}

int32_t ReadCheckMark(MenuItemId id) {
    MenuItemRecord* record = FindItem(id);
    return record && record->checked ? 1 : 0;
}

void EnableMenuItem(MenuItemId id) {
    if (MenuItemRecord* record = FindItem(id)) record->action->setEnabled(true);
}

void DisableMenuItem(MenuItemId id) {
    if (MenuItemRecord* record = FindItem(id)) record->action->setEnabled(false);
}

bool MenuItemEnabled(MenuItemId id) {
    MenuItemRecord* record = FindItem(id);
    return record && record->action->isEnabled();
}

void SetWindowTitle(const std::string& title) {
    if (QMainWindow* window = MainWindowWidget()) window->setWindowTitle(ToQt(title));
}

std::string ReadWindowTitle() {
    QMainWindow* window = MainWindowWidget();
    return window ? FromQt(window->windowTitle()) : std::string();
}

void StatusText(const std::string& text) {
    if (QLabel* field = State().status_field.data()) field->setText(ToQt(text));
}

std::string ReadStatusText() {
    QLabel* field = State().status_field.data();
    return field ? FromQt(field->text()) : std::string();
}

}  // namespace glyphcast
