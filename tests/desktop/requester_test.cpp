#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "desktop/requester_patterns.h"
#include "shell_fixture.h"
#include "temporary_folder.h"

namespace glyphcast {
namespace {

TEST(RequesterPatternsTest, PairsBecomeDialogFilters) {
    const struct {
        std::string patterns;
        std::vector<std::string> filters;
    } cases[] = {
        {"BMP (*.BMP)|*.bmp|JPEG (*.JPG;*.JPEG)|*.jpg;*.jpeg|Alle Dateien (*.*)|*.*",
         {"BMP (*.BMP) (*.bmp)", "JPEG (*.JPG;*.JPEG) (*.jpg *.jpeg)", "Alle Dateien (*.*) (*)"}},
        {"Text (*.TXT)|*.txt|Alle Dateien (*.*)|*.*",
         {"Text (*.TXT) (*.txt)", "Alle Dateien (*.*) (*)"}},
        {"Odd|*.a;;*.b|Dangling", {"Odd (*.a *.b)"}},
        {"Empty list|", {"Empty list (*)"}},
        {"", {}},
    };
    for (const auto& test : cases) {
        std::vector<std::string> filters;
        for (const RequesterPattern& pattern : ParseRequesterPatterns(test.patterns)) {
            filters.push_back(DialogNameFilter(pattern));
        }
        EXPECT_EQ(filters, test.filters) << test.patterns;
    }
}

TEST(RequesterPatternsTest, WildcardsIgnoreCaseAndStarDotStarTakesEveryName) {
    const struct {
        const char* wildcard;
        const char* name;
        bool matches;
    } cases[] = {
        {"*.bmp", "photo.bmp", true},  {"*.bmp", "PHOTO.BMP", true},
        {"*.jpeg", "a.JpEg", true},    {"*.bmp", "photo.bmp.txt", false},
        {"*.bmp", "bmp", false},       {"*.*", "README", true},
        {"*.*", "a.b", true},          {"?.png", "x.png", true},
        {"?.png", "xy.png", false},    {"*", "anything", true},
        {"*.tif", "scan.tiff", false}, {"*.tiff", "scan.TIFF", true},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(WildcardMatches(test.wildcard, test.name), test.matches)
            << test.wildcard << " vs " << test.name;
    }
}

// The real dialog, driven from inside its own modal loop.
class RequesterDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::EnsureDesktop();
        SetRequesterHook({});
        folder_ = temporary_.path();
        for (const char* name : {"A.BMP", "b.bmp", "c.png", "README", "d.Jpeg"}) {
            std::ofstream(folder_ / name) << "x";
        }
    }

    // Runs `drive` on the dialog once it is open (the timer checks until it is).
    static void WhenOpen(std::function<void(QFileDialog*)> drive) {
        auto* timer = new QTimer();
        auto started = std::make_shared<QElapsedTimer>();
        started->start();
        QObject::connect(timer, &QTimer::timeout, [timer, started, drive] {
            QFileDialog* dialog = nullptr;
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* candidate = qobject_cast<QFileDialog*>(widget);
                    candidate && candidate->isVisible()) {
                    dialog = candidate;
                }
            }
            if (dialog == nullptr || !dialog->isVisible()) {
                if (started->elapsed() > 5000) {
                    ADD_FAILURE() << "the requester did not open";
                    timer->deleteLater();
                    timer->stop();
                }
                return;
            }
            timer->stop();
            timer->deleteLater();
            drive(dialog);
            if (dialog->isVisible()) dialog->reject();  // never leave the test waiting
        });
        timer->start(10);
    }

    // Runs `answer` on the question box once it is open; records its title and text.
    static void WhenAsked(std::function<void(QMessageBox*)> answer) {
        auto* timer = new QTimer();
        auto started = std::make_shared<QElapsedTimer>();
        started->start();
        QObject::connect(timer, &QTimer::timeout, [timer, started, answer] {
            QMessageBox* box = nullptr;
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* candidate = qobject_cast<QMessageBox*>(widget);
                    candidate && candidate->isVisible()) {
                    box = candidate;
                }
            }
            if (box == nullptr) {
                if (started->elapsed() > 5000) {
                    ADD_FAILURE() << "no question was asked";
                    timer->stop();
                    timer->deleteLater();
                }
                return;
            }
            timer->stop();
            timer->deleteLater();
            answer(box);
        });
        timer->start(10);
    }

    // Types a name into the dialog's file name field, as a user would.
    static void TypeFileName(QFileDialog* dialog, const char* name) {
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        edit->clear();
        QTest::keyClicks(edit, QString::fromUtf8(name));
    }

    // The names the dialog lists in the folder under its current filter.
    std::set<std::string> Listed(QFileDialog* dialog, size_t expected_count) const {
        auto* model = dialog->findChild<QFileSystemModel*>();
        EXPECT_NE(model, nullptr);
        std::set<std::string> names;
        if (model == nullptr) return names;
        const QModelIndex root = model->index(QString::fromStdString(folder_.string()));
        QElapsedTimer clock;
        clock.start();
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            names.clear();
            for (int row = 0; row < model->rowCount(root); ++row) {
                names.insert(model->index(row, 0, root).data().toString().toStdString());
            }
        } while (names.size() != expected_count && clock.elapsed() < 3000);
        return names;
    }

    // The folder each case lists, its own: cases run side by side must not share one.
    testing::TemporaryFolder temporary_{"glyphcast-requester"};
    std::filesystem::path folder_;
};

const char kLoadPatterns[] =
    "BMP (*.BMP)|*.bmp|JPEG (*.JPG;*.JPEG)|*.jpg;*.jpeg|Alle Dateien (*.*)|*.*";

TEST_F(RequesterDialogTest, OpenRequesterFiltersWithoutCaseAndReportsThePatternChosen) {
    std::vector<std::set<std::string>> listings;
    std::string title;
    std::string selected_filter;
    WhenOpen([&](QFileDialog* dialog) {
        title = dialog->windowTitle().toStdString();
        selected_filter = dialog->selectedNameFilter().toStdString();
        listings.push_back(Listed(dialog, 5));
        dialog->selectNameFilter(dialog->nameFilters().at(0));
        listings.push_back(Listed(dialog, 2));
        dialog->selectNameFilter(dialog->nameFilters().at(1));
        listings.push_back(Listed(dialog, 1));
        TypeFileName(dialog, "d.Jpeg");
        static_cast<QDialog*>(dialog)->accept();  // public in QDialog, runs the dialog's own
    });
    const RequesterResult result =
        OpenRequester("Glyphcast v1.07  |  Load Image", folder_.string() + "/", kLoadPatterns, 2);

    EXPECT_EQ(title, "Glyphcast v1.07  |  Load Image");
    EXPECT_NE(selected_filter.find("Alle Dateien (*.*)"), std::string::npos);
    ASSERT_EQ(listings.size(), 3u);
    EXPECT_EQ(listings[0], (std::set<std::string>{"A.BMP", "README", "b.bmp", "c.png", "d.Jpeg"}));
    EXPECT_EQ(listings[1], (std::set<std::string>{"A.BMP", "b.bmp"}));
    EXPECT_EQ(listings[2], (std::set<std::string>{"d.Jpeg"}));
    EXPECT_EQ(result.path, (folder_ / "d.Jpeg").string());
    EXPECT_EQ(result.pattern, 1);
}

TEST_F(RequesterDialogTest, DetailColumnsAreWideEnoughForWhatTheyHold) {
    bool checked = false;
    WhenOpen([&](QFileDialog* dialog) {
        Listed(dialog, 5);
        for (QTreeView* view : dialog->findChildren<QTreeView*>()) {
            QHeaderView* header = view->header();
            for (int column = 1; column < header->count(); ++column) {
                if (header->isSectionHidden(column)) continue;
                // The widest text the column shows, such as "PNG Image".
                int widest = 0;
                const QModelIndex root = view->rootIndex();
                for (int row = 0; row < view->model()->rowCount(root); ++row) {
                    const QString text = view->model()->index(row, column, root).data().toString();
                    widest = std::max(widest, view->fontMetrics().horizontalAdvance(text));
                }
                EXPECT_GT(header->sectionSize(column), widest) << column;
                checked = true;
            }
        }
        dialog->reject();
    });
    OpenRequester("Glyphcast v1.07  |  Load Image", folder_.string() + "/", kLoadPatterns, 2);
    EXPECT_TRUE(checked) << "the dialog has a detail list";
}

TEST_F(RequesterDialogTest, CancelGivesNoPathAndPatternMinusOne) {
    WhenOpen([](QFileDialog* dialog) { dialog->reject(); });
    const RequesterResult result =
        OpenRequester("Glyphcast v1.07  |  Load Image", folder_.string() + "/", kLoadPatterns, 0);
    EXPECT_EQ(result.path, "");
    EXPECT_EQ(result.pattern, -1);
}

TEST_F(RequesterDialogTest, SaveRequesterAddsNoExtensionAndKeepsTheWorkingDirectory) {
    const std::filesystem::path before = std::filesystem::current_path();
    WhenOpen([&](QFileDialog* dialog) {
        EXPECT_EQ(dialog->selectedNameFilter().toStdString().substr(0, 12), "Text (*.TXT)");
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
        dialog->setDirectory(QString::fromStdString(folder_.string()));
        // Let the dialog finish reading the folder, which resets what is selected.
        QTest::qWait(300);
        TypeFileName(dialog, "picture");
        static_cast<QDialog*>(dialog)->accept();  // public in QDialog, runs the dialog's own
    });
    const RequesterResult result =
        SaveRequester("Glyphcast v1.07  |  Save Ascii as a Text", "output.txt",
                      "Text (*.TXT)|*.txt|Alle Dateien (*.*)|*.*", 0);
    EXPECT_EQ(result.path, (folder_ / "picture").string());
    EXPECT_EQ(result.pattern, 0);
    EXPECT_EQ(std::filesystem::current_path(), before);
}

// A save told its extensions asks before it returns a name that exists, about the name with
// the chosen pattern's extension added: "no" goes back to the requester, "yes" takes the name.
TEST_F(RequesterDialogTest, SaveRequesterAsksBeforeReplacingTheNameItWillReturn) {
    std::ofstream(folder_ / "notes.txt") << "mine";
    const std::string title = "Glyphcast v1.07  |  Save Ascii as a Text";
    const std::string patterns = "Text (*.TXT)|*.txt|Alle Dateien (*.*)|*.*";
    const std::vector<std::string> extensions = {".txt", ""};
    const auto type_and_accept = [this](const char* name) {
        return [this, name](QFileDialog* dialog) {
            dialog->setDirectory(QString::fromStdString(folder_.string()));
            QTest::qWait(300);
            TypeFileName(dialog, name);
            static_cast<QDialog*>(dialog)->accept();
        };
    };
    std::vector<std::string> asked;
    const auto answer = [&asked](QMessageBox::StandardButton button) {
        return [&asked, button](QMessageBox* box) {
            asked.push_back(box->windowTitle().toStdString() + ": " + box->text().toStdString());
            box->button(button)->click();
        };
    };

    // "No": the requester comes back; a new name that does not exist is not asked about.
    WhenOpen(type_and_accept("notes"));
    WhenAsked([&](QMessageBox* box) {
        answer(QMessageBox::No)(box);
        WhenOpen(type_and_accept("fresh"));
    });
    RequesterResult result = SaveRequester(title, "output.txt", patterns, 0, extensions);
    EXPECT_EQ(result.path, (folder_ / "fresh.txt").string());
    EXPECT_EQ(result.pattern, 0);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], title + ": notes.txt already exists.\nDo you want to replace it?");

    // "Yes": the existing name is returned, with its extension.
    asked.clear();
    WhenOpen(type_and_accept("notes"));
    WhenAsked(answer(QMessageBox::Yes));
    result = SaveRequester(title, "output.txt", patterns, 0, extensions);
    EXPECT_EQ(result.path, (folder_ / "notes.txt").string());
    EXPECT_EQ(asked.size(), 1u);

    // Without extensions, as the open requester, nothing is asked.
    asked.clear();
    WhenOpen(type_and_accept("notes.txt"));
    result = SaveRequester(title, "output.txt", patterns, 0);
    EXPECT_EQ(result.path, (folder_ / "notes.txt").string());
    EXPECT_TRUE(asked.empty());
}

}  // namespace
}  // namespace glyphcast
