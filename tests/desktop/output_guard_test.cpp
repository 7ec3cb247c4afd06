// The window never writes over the picture it converts: Convert! into a fixed name that is
// the loaded picture, and every Save item onto it (by its own name, a hard link or a symbolic
// link), are refused in the converter's words, and the picture keeps its bytes.

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/dispatch.h"
#include "app/shared_values.h"
#include "command_fixture.h"

namespace glyphcast {
namespace {

using testing::CommandTest;
using C = ControlId;
using M = MenuItemId;

// Integer division makes blocks 7 wide and 5 high that alternate like a chequerboard: (0, 0) gives
// 0 and is blue, (7, 0) gives 1 and is yellow, (7, 5) gives 2 and is blue again.
Colour Stripes(int x, int y) {
    return (x / 7 + y / 5) % 2 == 0 ? MakeColour(20, 40, 200) : MakeColour(250, 230, 10);
}

// Sorted because directory_iterator promises no order, so callers can compare the result with a
// fixed list. Subfolders are not entered, and a link appears under its own name.
std::vector<std::string> FilesIn(const std::filesystem::path& folder) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        files.push_back(entry.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST_F(CommandTest, ConvertRefusesAFixedNameThatIsTheLoadedPicture) {
    const struct {
        const char* name;
        int32_t format;
        const char* title;
    } cases[] = {
        {"output.txt", 0, "Glyphcast v1.07  |  Convert to an Ascii!"},
        {"output.html", 1, "Glyphcast v1.07  |  Convert to an Ascii!"},
        {"output.bmp", 2, "Glyphcast v1.07  |  Convert to an Ascii!"},
        {"output.jpg", 3, "Glyphcast v1.07  |  Convert to an Ascii!"},
        {"output.png", 4, "Glyphcast v1.07  |  Convert to an Ascii!"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Empties the folder of the previous case's picture; the check for exactly one file below
        // depends on it. FilesIn returns a finished list, so removing files does not disturb a
        // running iteration.
        for (const std::string& name : FilesIn(work_)) std::filesystem::remove(Path(name));
        const std::string picture = MakePicture(test.name, 240, 150, Stripes);
        const std::string before = ReadFile(picture);
        LoadThroughMenu(picture);
        // Without this, a failed load would leave the earlier SourcePath in place and Convert
        // would be tested against the wrong picture.
        ASSERT_EQ(SourcePath, picture);
        SetState(C::kOutputFormatBox, test.format);
        messages_.clear();

        HandleEvent({EventKind::kControlEvent, static_cast<int32_t>(C::kConvertButton)});

        // Stops the whole test, remaining cases included, before messages_[0] could be read from
        // an empty list.
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(messages_[0].title, test.title);
        EXPECT_EQ(messages_[0].text, "'" + std::string(test.name) +
                                         "' would replace the picture being converted; choose "
                                         "another output.");
        EXPECT_EQ(ReadStatusText(), " " + messages_[0].text);
        EXPECT_EQ(ReadFile(picture), before);
        EXPECT_EQ(FilesIn(work_), std::vector<std::string>{test.name});
        EXPECT_TRUE(opened_.empty());
        // Nothing was written, so the exit step has nothing of this run's to delete.
        ExitSequence();
        EXPECT_TRUE(std::filesystem::exists(picture));
    }
}

TEST_F(CommandTest, SaveItemsRefuseThePictureByAnyOfItsNames) {
    const std::string picture = MakePicture("holiday.png", 240, 150, Stripes);
    const std::string before = ReadFile(picture);
    // Neither link can be recognised by comparing path strings: the hard link is a second name for
    // the same file, and the symbolic link has to be followed to reach it.
    std::filesystem::create_hard_link(picture, Path("hard.png"));
    std::filesystem::create_symlink(picture, Path("soft.png"));
    LoadThroughMenu(picture);
    ASSERT_EQ(SourcePath, picture);
    // No file is called plain "holiday", so that row is refused only if pattern 2 completes the
    // name to holiday.png. The text and HTML rows need the link's name kept as typed, since
    // soft.png with a further ending would be a different file.
    const struct {
        MenuItemId item;
        const char* chosen;
        int32_t pattern;
        const char* title;
    } cases[] = {
        {M::kSaveImageItem, "holiday.png", 2, "Glyphcast v1.07  |  Save Ascii as an Image"},
        {M::kSaveImageItem, "holiday", 2, "Glyphcast v1.07  |  Save Ascii as an Image"},
        {M::kSaveImageItem, "hard.png", 0, "Glyphcast v1.07  |  Save Ascii as an Image"},
        {M::kSaveTextItem, "soft.png", 1, "Glyphcast v1.07  |  Save Ascii as a Text"},
        {M::kSaveHtmlItem, "hard.png", 1, "Glyphcast v1.07  |  Save Ascii as a HTML"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.chosen);
        messages_.clear();
        opened_.clear();
        // Must come before the menu event: with no answer queued the requester counts as
        // cancelled, and no refusal would appear.
        Answer(Path(test.chosen), test.pattern);

        HandleEvent({EventKind::kMenuEvent, static_cast<int32_t>(test.item)});

        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(messages_[0].title, test.title);
        // Taken from SavePath after the command, because the refusal quotes the completed name,
        // which for "holiday" differs from the one chosen.
        const std::string named = std::filesystem::path(SavePath).filename().string();
        EXPECT_EQ(messages_[0].text,
                  "'" + named +
                      "' would replace the picture being converted; choose another "
                      "output.");
        // Reading through the original name also reveals a write made through either link.
        EXPECT_EQ(ReadFile(picture), before);
        EXPECT_TRUE(opened_.empty());
    }
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(FilesIn(work_), (std::vector<std::string>{"hard.png", "holiday.png", "soft.png"}));
    // Replacing the link with a regular file would leave the picture's bytes and the list of names
    // unchanged, so the link itself is checked.
    EXPECT_TRUE(std::filesystem::is_symlink(Path("soft.png")));

    // Another existing file is no picture of this run: it is written as the user chose.
    MakePicture("other.png", 10, 10, Stripes);
    messages_.clear();
    Answer(Path("other.png"), 2);
    HandleEvent({EventKind::kMenuEvent, static_cast<int32_t>(M::kSaveImageItem)});
    EXPECT_TRUE(messages_.empty());
    // The hex escape ends at P, which is no hex digit, so the literal is the four bytes that open
    // a PNG file.
    EXPECT_EQ(ReadFile(Path("other.png")).substr(0, 4), "\x89PNG");
    EXPECT_EQ(ReadFile(picture), before);
}

}  // namespace
}  // namespace glyphcast
