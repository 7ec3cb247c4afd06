// The converter end to end: the built glyphcast-cli run as a separate process on small
// bitmaps written by the tests, its output compared with what the shared core writes for the
// same settings.

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/slot_runs.h"
#include "app/slots.h"
#include "convert/ascii_document.h"
#include "convert/convert_test_support.h"
#include "image/codec_fixtures.h"
#include "render/glyph_renderer.h"
#include "render/image_writers.h"

// Launches the converter binary with chosen arguments and judges it by its exit status, its two
// output streams and the files it leaves behind. The fixture's Run does the launching: it builds
// arguments and environment, redirects the three standard streams, waits for the child and reads
// back what was captured. Some tables hold exact messages or file signatures; others get their
// expected bytes in this process from CoreDocument or CorePicture, which hand the settings over
// through a RecordingHost. CellColours turns a coloured page back into a grid, so that cases on
// orientation, transparency and scaling can look at single cells. Some cases list what their
// temporary folder holds, so Run deletes its capture files before it returns.
extern char** environ;

namespace glyphcast {
namespace {

using convert_testing::PatternPixel;
using convert_testing::ReadAll;
using convert_testing::RecordingHost;
using convert_testing::TempFolderTest;

// GLYPHCAST_BINARY_DIR has to be a string literal supplied by the build. The result is a full path
// because posix_spawn, unlike posix_spawnp, does not search PATH.
const std::string kCli = std::string(GLYPHCAST_BINARY_DIR) + "/cli/glyphcast-cli";
// Both the help text and the usage errors are searched for this exact line, so a change of wording
// in the converter has to be made here too.
const std::string kUsageLine = "Usage: glyphcast-cli [OPTIONS] PICTURE...";

struct CliResult {
    // Stays -1 when the child could not be started. An exit status lies between 0 and 255, so -1
    // fails each comparison with an expected status.
    int status = -1;
    std::string out;
    std::string err;
};

// kTerminal gives the child a pseudo-terminal as standard output, so that its own terminal check
// succeeds. What it prints there is not collected, and CliResult::out stays empty.
enum class Stdout { kFile, kTerminal };

class CliTest : public TempFolderTest {
  protected:
    // Some cases write fixtures with the core's encoders; each case runs in its own process.
    void SetUp() override {
        TempFolderTest::SetUp();
        // The expected files are encoded in this process, which needs the encoders registered just
        // as the converter does. CorePicture registers them again in the same process, so repeated
        // registration has to stay harmless.
        RegisterEncoders();
    }

    // Runs the converter with stdin from /dev/null, stdout to a file (or a terminal) and
    // stderr to a file, and returns its exit status and both outputs.
    CliResult Run(const std::vector<std::string>& args, Stdout where = Stdout::kFile) {
        // The capture files lie in the test's own folder under the names "stdout" and "stderr". A
        // case must not use these names for its own files, since Run truncates them and then
        // deletes them.
        const std::string outPath = Path("stdout").string();
        const std::string errPath = Path("stderr").string();
        // The first element becomes argv[0] of the child; the caller's arguments follow unchanged.
        // No shell is involved, so spaces, control bytes and invalid UTF-8 reach the converter
        // exactly as written.
        std::vector<std::string> all = {kCli};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // The pointers lead into the strings of all, so that vector must not grow or be destroyed
        // until posix_spawn has returned. The loop takes the strings by reference because pointers
        // into copies would dangle.
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // With the null device as standard input, a converter that reads it meets the end of input
        // at once instead of waiting for whoever runs the tests.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        int master = -1;
        int slave = -1;
        // The parent opens the pair and the child gets the slave side as descriptor 1. Both ends
        // stay open here until the child has ended, so it does not see a hangup while writing.
        if (where == Stdout::kTerminal) {
            if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
                ADD_FAILURE() << "no pseudo-terminal available";
                return {};
            }
            posix_spawn_file_actions_adddup2(&actions, slave, 1);
        } else {
            posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        // Under the leak checker a child would list the suppressions it used on standard
        // error, which is part of what these tests compare.
        std::vector<std::string> environment;
        std::string leakOptions = "LSAN_OPTIONS=print_suppressions=0";
        // Copies the parent's environment except for LSAN_OPTIONS, which is held back and added
        // once after the loop. Existing options are kept: "LSAN_OPTIONS=suppressions=x" becomes
        // "LSAN_OPTIONS=suppressions=x:print_suppressions=0", with the setting these tests need at
        // the end. Two entries of the same name would leave it open which one the child obeys.
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (entry.rfind("LSAN_OPTIONS=", 0) == 0) {
                leakOptions = entry + ":print_suppressions=0";
            } else {
                environment.push_back(entry);
            }
        }
        environment.push_back(leakOptions);
        std::vector<char*> envp;
        // As with argv, the pointers lead into environment, which must stay unchanged until the
        // spawn. The null pointer after them marks the end of the list.
        for (std::string& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);

        pid_t pid = -1;
        // posix_spawn returns the error number itself and does not set errno, so zero is the only
        // success. The file actions are needed only for this call and can be destroyed directly
        // after it.
        const int spawned =
            ::posix_spawn(&pid, kCli.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        CliResult result;
        if (spawned != 0) {
            ADD_FAILURE() << "cannot start " << kCli;
        } else {
            // Waiting comes before the capture files are read, because only then is the output
            // complete. Nothing reads the master side meanwhile, so a terminal case must print
            // little enough to fit the terminal's buffer; otherwise the child would block and this
            // wait would not end.
            int status = 0;
            ::waitpid(pid, &status, 0);
            // A death by signal is mapped as shells do it: an abort, signal 6, gives 134. A crash
            // therefore cannot be mistaken for the statuses 0, 1 and 2 that the cases expect.
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (slave >= 0) ::close(slave);
        if (master >= 0) ::close(master);
        if (where == Stdout::kFile) result.out = ReadAll(outPath);
        result.err = ReadAll(errPath);
        // Clears the captures so that the folder holds only what the case and the converter made.
        // In a terminal run there is no "stdout" file, and removing a missing file is not an
        // error.
        std::filesystem::remove(outPath);
        std::filesystem::remove(errPath);
        return result;
    }

    // The default 250 x 180 does not divide evenly by 100, which shows the order of the
    // arithmetic: at 30 % the width gives 250 / 100 = 2, times 30 = 60 columns, not 75. Each call
    // rewrites the same picture.bmp, so a case cannot hold two sizes at once this way. Inside the
    // fixture this name also hides the type glyphcast::Picture.
    std::string Picture(int width = 250, int height = 180) {
        return WriteBmp("picture.bmp", width, height, PatternPixel).string();
    }
};

TEST_F(CliTest, VersionAndHelpExitWithZero) {
    for (const char* flag : {"--version", "-V"}) {
        CliResult version = Run({flag});
        EXPECT_EQ(version.status, 0) << flag;
        // The comparison covers the whole output, so a new version number has to be entered here
        // as well.
        EXPECT_EQ(version.out, "glyphcast v1.07\n") << flag;
        EXPECT_EQ(version.err, "") << flag;
    }

    for (const char* flag : {"--help", "-h"}) {
        CliResult help = Run({flag});
        EXPECT_EQ(help.status, 0) << flag;
        EXPECT_EQ(help.err, "") << flag;
        for (const char* name : {kUsageLine.c_str(), "PICTURE", "-o,--output", "-f,--format",
                                 "-s,--size", "-m,--mode", "-q,--quality", "--font-size",
                                 "--pitch-x", "--pitch-y", "-c,--char", "--dpi", "--version"}) {
            // Searches for each name separately, so the wording and layout of the help may change
            // as long as the options stay listed under these spellings.
            EXPECT_NE(help.out.find(name), std::string::npos) << flag << " lacks " << name;
        }
    }
}

TEST_F(CliTest, UsageErrorsExitWithTwoAndTheUsageLine) {
    const std::string picture = Picture();
    // Many of the numbers lie one step outside the range: 1000 for a size where 999 is accepted
    // elsewhere in these tests, mode 4 after 3, quality 11 after 10, pitch 100 after 99. The byte
    // strings for -c cover a byte that UTF-8 does not use, continuation bytes without a start, a
    // three-byte character cut after two bytes, and two whole characters. The last rows give
    // several inputs, which clash with a single output file.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {picture, "--frobnicate"},
        {picture, "-s", "1000"},
        {picture, "-s", "-1"},
        {picture, "-s", "abc"},
        {picture, "-m", "0"},
        {picture, "-m", "4"},
        {picture, "-q", "11"},
        {picture, "-q", "-1"},
        {picture, "--font-size", "100"},
        {picture, "--pitch-x", "100"},
        {picture, "--pitch-y", "-1"},
        {picture, "--dpi", "0"},
        {picture, "-c", "WW"},
        {picture, "-c", "\xFF"},
        {picture, "-c", std::string(1000, '\x80')},
        {picture, "-c", "\xE2\x82"},
        {picture, "-c", "\xC3\xA9\xC3\xA9"},
        {picture, "-f", "gif"},
        {picture, "-f", "TEXT"},
        {picture, "-o"},
        {picture, "-o", Path("art.gif").string()},
        {picture, "-o", Path("art.TIFF").string()},
        {picture, "-o", Path("art.webp").string()},
        {picture, "-j", "0"},
        {picture, "-j", "x"},
        {"-", "-", "-o", Path("folder/").string()},
        {picture, picture, "-o", Path("art.txt").string()},
        {picture, picture, "-o", Path("art.png").string()},
    };
    for (const auto& args : cases) {
        std::string shown;
        // Joins the arguments for the failure message, since the rows of the table have no names
        // of their own.
        for (const auto& a : args) shown += a + " ";
        CliResult r = Run(args);
        EXPECT_EQ(r.status, 2) << shown;
        EXPECT_EQ(r.out, "") << shown;
        // rfind with position 0 can match only at the very start, so this tests for a prefix
        // without searching the rest of the text.
        EXPECT_EQ(r.err.rfind("glyphcast-cli: ", 0), 0u) << shown << "\n" << r.err;
        // The line breaks on both sides require the usage line to stand alone, after at least one
        // line that gives the reason.
        EXPECT_NE(r.err.find("\n" + kUsageLine + "\n"), std::string::npos) << shown << "\n"
                                                                           << r.err;
    }
    // The messages say what was wrong.
    const struct {
        std::vector<std::string> args;
        // Only the beginning of the error output is compared, because the usage line follows it.
        // The entry for several pictures ends without a line break, so its message may continue.
        std::string start;
    } messages[] = {
        {{picture, "-s", "abc"}, "glyphcast-cli: --size: a whole number is needed, not 'abc'\n"},
        {{picture, "--pitch-x", "9px"},
         "glyphcast-cli: --pitch-x: a whole number is needed, not '9px'\n"},
        {{picture, "-o", "art.gif"},
         "glyphcast-cli: art.gif: cannot write .gif pictures; the formats written are text "
         "(.txt), HTML (.html), and pictures as BMP (.bmp), JPEG (.jpg) or PNG (.png)\n"},
        {{picture, picture, "-o", "art.txt"},
         "glyphcast-cli: several pictures need an output folder"},
        {{picture, "-c", "\xFF"},
         "glyphcast-cli: --char: must be one whole character in UTF-8, which these bytes are "
         "not\n"},
        {{picture, "-c", "WW"}, "glyphcast-cli: --char: must be one character, not several\n"},
    };
    for (const auto& m : messages) {
        CliResult r = Run(m.args);
        EXPECT_EQ(r.err.substr(0, m.start.size()), m.start);
    }
    // One of the refused command lines named "folder/" as its output. Arguments have to be judged
    // before anything is created, so the folder must not exist now.
    EXPECT_FALSE(std::filesystem::exists(Path("folder")));
}

TEST_F(CliTest, UnreadablePicturesExitWithOneAndOneLine) {
    convert_testing::WriteText(Path("notes.txt"), "not a picture at all");
    convert_testing::WriteText(Path("empty.bmp"), "");
    std::filesystem::create_directory(Path("folder.bmp"));
    // The reasons differ although each input is equally unusable: a missing file, one with foreign
    // content, one without content, and a folder whose name looks like a picture's.
    const struct {
        std::string name;
        std::string reason;
    } cases[] = {
        {"missing.bmp", "file not found"},
        {"notes.txt", "not a picture in a supported format"},
        {"empty.bmp", "the file is empty"},
        {"folder.bmp", "it is a folder"},
    };
    for (const auto& c : cases) {
        for (const char* format : {"text", "html", "png"}) {
            const std::string path = Path(c.name).string();
            const std::string output = Path(std::string("out.") + format).string();
            // The format is given explicitly because the output names end in the format word, and
            // "out.text" does not have the usual text extension.
            CliResult r = Run({path, "-f", format, "-o", output});
            EXPECT_EQ(r.status, 1) << c.name << " " << format;
            // Comparing the whole error output proves that there is exactly one line and no usage
            // text, which is what separates this status 1 from the usage errors with status 2.
            EXPECT_EQ(r.err, "glyphcast-cli: " + path + ": " + c.reason + "\n") << format;
            // A failed conversion must not leave an empty or partial output file behind.
            EXPECT_FALSE(std::filesystem::exists(output)) << c.name << " " << format;
        }
    }
    // A name cannot take over the terminal that shows the message.
    CliResult r = Run({Path("gone\x1B[2J\n.bmp").string()});
    // The file name holds an escape byte and a line break. Both come back spelled out, as \x1B and
    // \n, so the message stays on one line and the terminal does not carry out the clear-screen
    // sequence.
    EXPECT_EQ(r.err,
              "glyphcast-cli: " + Path("gone").string() + "\\x1B[2J\\n.bmp: file not found\n");
}

TEST_F(CliTest, UnwritableOutputsExitWithOneNamingTheOutput) {
    const std::string picture = Picture();
    for (const char* name : {"missing/out.txt", "missing/out.html", "missing/out.bmp",
                             "missing/out.png", "missing/out.jpg"}) {
        // The folder "missing" is not created by the test. The picture is readable, so the message
        // has to name the output path and not the input, whichever format the extension selects.
        const std::string output = Path(name).string();
        CliResult r = Run({picture, "-o", output});
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.err, "glyphcast-cli: " + output + ": the folder does not exist\n");
    }
}

TEST_F(CliTest, FailedRunKeepsTheEarlierOutput) {
    const std::string output = Path("art.txt").string();
    convert_testing::WriteText(output, "earlier art");
    CliResult r = Run({Path("gone.bmp").string(), "-o", output});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ReadAll(output), "earlier art");
    // Beyond the unchanged content, the folder listing shows that the failed run left no temporary
    // file beside the output.
    EXPECT_EQ(Entries(), std::vector<std::string>{"art.txt"});
}

// Writes what the shared core writes for the settings, as the window would.
std::string CoreDocument(const std::string& picture, const std::string& output, int32_t percent,
                         int mode, AsciiTarget target, const std::string& fontSizeText,
                         const std::string& fixedChar) {
    // The host carries the settings that the window would supply. The font size is passed as text,
    // so its spelling matters for the bytes of an HTML page.
    RecordingHost host;
    host.fontSizeText = fontSizeText;
    host.fixedChar = fixedChar;
    // Writes in this process to the given path and reads the file back. A failure is recorded here
    // but does not stop the caller, which therefore checks for an empty result before comparing.
    Outcome written = WriteAsciiDocument(output, picture, percent,
                                         static_cast<ConversionMode>(mode), target, host);
    EXPECT_TRUE(written) << written.reason();
    return ReadAll(output);
}

TEST_F(CliTest, TextAndHtmlAreTheBytesTheCoreWrites) {
    const std::string picture = Picture();
    // Each row pairs command-line options with the core settings they must amount to. Text with -m
    // 3 expects the bytes of mode 1, so the mode makes no difference to text. A font size of "07"
    // expects "7", so the number is passed on in its plain form and not as typed.
    const struct {
        std::vector<std::string> args;
        int32_t percent;
        int mode;
        AsciiTarget target;
        std::string fontSizeText;
        std::string fixedChar;
    } cases[] = {
        // Defaults: text, 30 %, mode 1.
        {{}, 30, 1, AsciiTarget::kText, "9", "W"},
        {{"-s", "100"}, 100, 1, AsciiTarget::kText, "9", "W"},
        {{"--size", "0"}, 0, 1, AsciiTarget::kText, "9", "W"},
        {{"-m", "3"}, 30, 1, AsciiTarget::kText, "9", "W"},
        {{"-f", "html"}, 30, 1, AsciiTarget::kHtml, "9", "W"},
        {{"--format", "html", "--mode", "2", "-s", "45"}, 45, 2, AsciiTarget::kHtml, "9", "W"},
        {{"-f", "html", "-m", "3"}, 30, 3, AsciiTarget::kHtml, "9", "W"},
        {{"-f", "html", "-m", "3", "-c", "<"}, 30, 3, AsciiTarget::kHtml, "9", "<"},
        {{"-f", "html", "-m", "3", "--char", "\xE2\x96\x88"},
         30,
         3,
         AsciiTarget::kHtml,
         "9",
         "\xE2\x96\x88"},
        {{"-f", "html", "-m", "3", "-c", ""}, 30, 3, AsciiTarget::kHtml, "9", ""},
        {{"-f", "html", "--font-size", "7"}, 30, 1, AsciiTarget::kHtml, "7", "W"},
        {{"-f", "html", "--font-size", "07"}, 30, 1, AsciiTarget::kHtml, "7", "W"},
        {{"-f", "html", "--font-size", "0"}, 30, 1, AsciiTarget::kHtml, "0", "W"},
    };
    const std::string expectedPath = Path("expected").string();
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        const std::string expected = CoreDocument(picture, expectedPath, c.percent, c.mode,
                                                  c.target, c.fontSizeText, c.fixedChar);
        ASSERT_FALSE(expected.empty()) << shown;

        // To standard output (the default) and to a named file. Standard output without a
        // size has a width of its own; with the percentage it is the window's bytes.
        std::vector<std::string> args = {picture};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::vector<std::string> sized = args;
        // The rows with 30 % are the ones that pass no size themselves, so this adds the missing
        // option. A new row that spells out -s 30 would receive it twice.
        if (c.percent == 30) sized.insert(sized.end(), {"-s", "30"});
        CliResult toStdout = Run(sized);
        EXPECT_EQ(toStdout.status, 0) << shown << toStdout.err;
        EXPECT_EQ(toStdout.err, "") << shown;
        EXPECT_EQ(toStdout.out, expected) << shown;

        const std::string output = Path("named").string();
        args.push_back("-o");
        args.push_back(output);
        // This run leaves out the added size, so for the 30 % rows it checks the default itself.
        // The file "named" stays from row to row, so from the second row on the run also has to
        // replace an existing output completely.
        CliResult toFile = Run(args);
        EXPECT_EQ(toFile.status, 0) << shown << toFile.err;
        EXPECT_EQ(toFile.out, "") << shown;
        EXPECT_EQ(ReadAll(output), expected) << shown;
    }
}

TEST_F(CliTest, FormatFollowsTheOutputExtensionUnlessGiven) {
    // A light picture, so that its text begins with dots.
    const std::string picture = WriteBmp("light.bmp", 120, 100, [](int, int) {
                                    return MakeColour(250, 250, 250);
                                }).string();
    // Unknown or missing extensions fall back to text, and the case of the letters does not
    // matter. An explicit -f wins over the extension, even for "c.gif": that extension is refused
    // as an output on its own, but is only a name once the format is given.
    const struct {
        std::string name;
        std::vector<std::string> extra;
        std::string start;
    } cases[] = {
        {"a.txt", {}, "..."},
        {"a.dat", {}, "..."},
        {"noextension", {}, "..."},
        {"a.html", {}, "<pre style="},
        {"a.HTM", {}, "<pre style="},
        {"a.bmp", {}, "BM"},
        {"a.jpg", {}, "\xFF\xD8\xFF"},
        {"a.JPEG", {}, "\xFF\xD8\xFF"},
        {"a.png", {}, "\x89PNG"},
        {"b.txt", {"-f", "html"}, "<pre style="},
        {"b.html", {"-f", "png"}, "\x89PNG"},
        {"b.png", {"--format", "text"}, "..."},
        {"c.dat", {"-f", "jpeg"}, "\xFF\xD8\xFF"},
        {"c.png", {"-f", "txt"}, "..."},
        {"c.txt", {"-f", "htm"}, "<pre style="},
        {"c.gif", {"-f", "png"}, "\x89PNG"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {picture, "-o", Path(c.name).string()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        CliResult r = Run(args);
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        // A few leading bytes are enough to tell the formats apart: BM for BMP, FF D8 FF for JPEG,
        // 89 followed by PNG for PNG. The content itself is compared in other cases.
        EXPECT_EQ(ReadAll(Path(c.name)).substr(0, c.start.size()), c.start) << c.name;
        std::filesystem::remove(Path(c.name));
    }
}

// Renders and saves with the shared core, as the window would.
std::string CorePicture(const std::string& picture, const std::string& output, int32_t percent,
                        int mode, RecordingHost& host, EncoderId encoder, int32_t quality) {
    RegisterEncoders();
    // The renderer leaves its result in the slot kRenderImage and SaveImageFile takes it from
    // there, so the two calls must stay in this order. The slot is freed afterwards, before the
    // next row of the table renders into it.
    Outcome rendered = RenderGlyphImage(picture, percent, static_cast<ConversionMode>(mode), host);
    EXPECT_TRUE(rendered) << rendered.reason();
    Outcome saved = SaveImageFile(kRenderImage, output, encoder, quality);
    EXPECT_TRUE(saved) << saved.reason();
    FreeSlot(kRenderImage);
    return ReadAll(output);
}

// Reads four bytes with the lowest first, as BMP headers store numbers: 32 01 00 00 gives 0x132 =
// 306. The caller must make sure that offset + 4 does not exceed the length of the string.
uint32_t LittleEndian32(const std::string& bytes, size_t offset) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        // The cast to unsigned char is needed because plain char may be signed; a byte of 0xFF
        // would otherwise widen to 0xFFFFFFFF and spoil the higher bytes.
        value |= uint32_t{static_cast<unsigned char>(bytes[offset + i])} << (8 * i);
    }
    return value;
}

TEST_F(CliTest, PicturesAreTheBytesTheCoreWrites) {
    const std::string picture = Picture(250, 180);
    // Settings a row does not mention are listed with the converter's defaults: quality 7, font
    // size and pitches 9, 96 dpi, the character W. A changed default therefore shows up here. The
    // last row accepts pitches of 0, which put all cells on the same spot and shrink the picture
    // to 11 x 14 pixels.
    const struct {
        std::string name;
        std::vector<std::string> args;
        int32_t percent;
        int mode;
        EncoderId encoder;
        int32_t quality;
        int32_t fontSize, pitchX, pitchY, dpi;
        std::string fixedChar;
    } cases[] = {
        {"a.bmp", {}, 30, 1, kBmpWriter, 7, 9, 9, 9, 96, "W"},
        {"b.bmp",
         {"-m", "2", "--pitch-x", "5", "--pitch-y", "12"},
         30,
         2,
         kBmpWriter,
         7,
         9,
         5,
         12,
         96,
         "W"},
        {"c.bmp",
         {"-m", "3", "-c", "@", "--font-size", "14", "--dpi", "120", "-s", "20"},
         20,
         3,
         kBmpWriter,
         7,
         14,
         9,
         9,
         120,
         "@"},
        {"d.png", {"-m", "2", "-s", "10"}, 10, 2, kPngEncoder, 7, 9, 9, 9, 96, "W"},
        {"e.jpg", {"-m", "2", "-s", "10"}, 10, 2, kJpegEncoder, 7, 9, 9, 9, 96, "W"},
        {"f.jpg", {"-m", "2", "-s", "10", "-q", "2"}, 10, 2, kJpegEncoder, 2, 9, 9, 9, 96, "W"},
        {"g.jpg", {"-s", "10", "--quality", "10"}, 10, 1, kJpegEncoder, 10, 9, 9, 9, 96, "W"},
        {"h.bmp",
         {"--pitch-x", "0", "--pitch-y", "0", "-s", "10"},
         10,
         1,
         kBmpWriter,
         7,
         9,
         0,
         0,
         96,
         "W"},
    };
    for (const auto& c : cases) {
        RecordingHost host;
        host.fontSize = c.fontSize;
        host.pitchX = c.pitchX;
        host.pitchY = c.pitchY;
        host.dpi = c.dpi;
        host.fixedChar = c.fixedChar;
        const std::string expected = CorePicture(picture, Path("expected").string(), c.percent,
                                                 c.mode, host, c.encoder, c.quality);
        ASSERT_FALSE(expected.empty()) << c.name;

        std::vector<std::string> args = {picture, "-o", Path(c.name).string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CliResult r = Run(args);
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.name;
        // Compares inside EXPECT_TRUE and not with EXPECT_EQ, so a mismatch prints the file name
        // and not the bytes of two binary files.
        EXPECT_TRUE(ReadAll(Path(c.name)) == expected) << c.name << " differs from the core's";
    }

    // The pitches reach the picture: 250 x 180 at 30 % is a 60 x 30 grid (the division by 100
    // comes first), so the picture is 59 x pitchX + 11 by 29 x pitchY + 14 pixels.
    const std::string bmp = ReadAll(Path("b.bmp"));
    // A BMP file begins with 14 bytes of file header and 40 bytes of picture header; the reads at
    // offsets 18 and 22 need them to be present.
    ASSERT_GE(bmp.size(), 54u);
    // Width and height stand at offsets 18 and 22. Here they must be 59 x 5 + 11 = 306 and 29 x 12
    // + 14 = 362. The two pitches differ, so swapping them would be noticed.
    EXPECT_EQ(LittleEndian32(bmp, 18), 59u * 5 + 11);
    EXPECT_EQ(LittleEndian32(bmp, 22), 29u * 12 + 14);
    // And the quality reaches the encoder.
    EXPECT_NE(ReadAll(Path("e.jpg")), ReadAll(Path("f.jpg")));
}

TEST_F(CliTest, PictureToStandardOutputIsTheSameFile) {
    const std::string picture = Picture(250, 180);
    for (const char* format : {"bmp", "png", "jpg"}) {
        const std::string named = Path(std::string("named.") + format).string();
        // The run to a named file provides the reference for the piped one. Both pass the same
        // size and mode, so only the way the bytes leave the converter differs.
        ASSERT_EQ(Run({picture, "-s", "10", "-m", "2", "-o", named}).status, 0) << format;
        CliResult piped = Run({picture, "-s", "10", "-m", "2", "-f", format});
        EXPECT_EQ(piped.status, 0) << format << ": " << piped.err;
        EXPECT_EQ(piped.err, "") << format;
        EXPECT_TRUE(piped.out == ReadAll(named)) << format;
    }
    // The temporary copy does not stay behind in the test's folder or elsewhere visible here.
    EXPECT_EQ(Entries().size(), 4u);
}

TEST_F(CliTest, NamedPipesAreWrittenInPlace) {
    const std::string picture = WriteBmp("tiny.bmp", 3, 2, PatternPixel).string();
    // The text is 10 bytes long: two rows of three characters, each ended by a carriage return and
    // a line feed. In the BMP, 29 pixels of three bytes make 87, padded to 88 per line. A size of
    // 0 marks a length that is not checked, as for PNG, where it depends on the compression.
    const struct {
        const char* format;
        size_t size;
        std::string start;
    } cases[] = {
        {"text", 10, ""},
        // A 3 x 2 grid at pitches 9 is a 29 x 23 picture: 54 + 88 x 23 bytes as BMP.
        {"bmp", 2078, "BM"},
        {"png", 0, "\x89PNG"},
    };
    for (const auto& c : cases) {
        const auto pipe = Path(std::string("pipe-") + c.format);
        // Opening a named pipe for writing blocks until something reads it, so the catcher has to
        // exist before the converter starts.
        convert_testing::PipeCatcher catcher(pipe);
        ASSERT_TRUE(catcher.ok());
        CliResult r = Run({picture, "-f", c.format, "-o", pipe.string()});
        EXPECT_EQ(r.status, 0) << c.format << ": " << r.err;
        // Writing to a temporary file and renaming it over the target would put a regular file in
        // place of the pipe. That it is still a pipe shows that the converter wrote into it
        // directly.
        EXPECT_TRUE(std::filesystem::is_fifo(pipe)) << c.format;
        const std::string got = catcher.Drain();
        if (c.size != 0) {
            EXPECT_EQ(got.size(), c.size) << c.format;
        }
        EXPECT_FALSE(got.empty()) << c.format;
        EXPECT_EQ(got.substr(0, c.start.size()), c.start) << c.format;
    }
}

TEST_F(CliTest, PicturesRefuseATerminalButTextDoesNot) {
    const std::string picture = Picture(120, 100);
    for (const char* format : {"bmp", "jpg", "png"}) {
        CliResult r = Run({picture, "-f", format}, Stdout::kTerminal);
        EXPECT_EQ(r.status, 1) << format;
        EXPECT_EQ(r.err,
                  "glyphcast-cli: standard output: will not write a picture to a terminal (give "
                  "a file with -o)\n");
    }
    CliResult text = Run({picture}, Stdout::kTerminal);
    // Only the status and the error output can be judged here, since Run does not collect what
    // goes to a terminal.
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.err, "");
}

// The refusal judges the size the picture really gets, (columns - 1) x pitch + 11 by (rows - 1)
// x pitch + 14, and names the largest -s that fits.
TEST_F(CliTest, PicturesOverTheSizeLimitAreRefusedWithTheSizeTheyWouldHave) {
    const std::string square = WriteBmp("square.bmp", 100, 100, PatternPixel).string();
    const std::string flat = WriteBmp("flat.bmp", 100, 50, PatternPixel).string();
    // With -s 999 the square has 999 columns, and 998 x 99 + 11 = 98813. At 83 % the width is 82 x
    // 99 + 11 = 8129, which fits; at 84 % it is 8228, which does not. The flat picture keeps its
    // 100 columns whatever the percentage, because its height is only 50. Pitch 82 gives 99 x 82 +
    // 11 = 8129, so that row must succeed.
    const struct {
        std::string picture;
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {square,
         {"-s", "999", "--pitch-x", "99", "--pitch-y", "99"},
         1,
         "the picture of glyphs would be 98813 x 98816 pixels, more than 8192 pixels a side; "
         "-s 83 fits"},
        // A percentage of 0 keeps the picture's own 100 x 100 cells.
        {square,
         {"-s", "0", "--pitch-x", "99"},
         1,
         "the picture of glyphs would be 9812 x 905 pixels, more than 8192 pixels a side; "
         "-s 83 fits"},
        // A side under 100 pixels is never scaled: no percentage helps, only the pitches.
        {flat,
         {"-s", "30", "--pitch-x", "99"},
         1,
         "the picture of glyphs would be 9812 x 455 pixels, more than 8192 pixels a side; "
         "no -s fits with these pitches (lower --pitch-x or --pitch-y)"},
        {flat, {"-s", "30", "--pitch-x", "82"}, 0, ""},
        {square, {"-s", "10", "--pitch-x", "99"}, 0, ""},
    };
    for (const auto& c : cases) {
        const std::string output = Path("big.bmp").string();
        std::vector<std::string> args = {c.picture, "-o", output};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CliResult r = Run(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status == 0) {
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(std::filesystem::exists(output));
        } else {
            EXPECT_EQ(r.err, "glyphcast-cli: " + output + ": " + c.message + "\n");
            // The refusal has to come before the output is opened, so not even an empty file may
            // appear.
            EXPECT_FALSE(std::filesystem::exists(output));
        }
        std::filesystem::remove(output);
    }
    // The size of other formats comes from their headers; it must agree with the loader's.
    for (auto [name, encoder] :
         {std::pair{"square.jpg", kJpegEncoder}, {"square.png", kPngEncoder}}) {
        // The type needs its namespace here because the fixture's function Picture hides it.
        const Result<glyphcast::Picture> blank = CreatePicture(100, 100);
        ASSERT_TRUE(blank) << blank.reason();
        ASSERT_TRUE(SavePictureFile(blank->View(), Path(name).string(), encoder, 7));
        const std::string output = Path("big.bmp").string();
        // The same 100 x 100 size as the square BMP must be found in a JPEG and a PNG header. Only
        // the horizontal pitch is raised, so the height is 998 x 9 + 14 = 8996. That is over the
        // limit too, but 83 % still satisfies both sides.
        CliResult refused =
            Run({Path(name).string(), "-o", output, "-s", "999", "--pitch-x", "99"});
        EXPECT_EQ(refused.status, 1) << name;
        EXPECT_EQ(refused.err, "glyphcast-cli: " + output +
                                   ": the picture of glyphs would be 98813 x 8996 pixels, more "
                                   "than 8192 pixels a side; -s 83 fits\n")
            << name;
        CliResult allowed = Run({Path(name).string(), "-o", output, "-s", "10", "--pitch-x", "99"});
        EXPECT_EQ(allowed.status, 0) << name << ": " << allowed.err;
        std::filesystem::remove(output);
    }
    // Text ignores the picture size limit, as the window's text commands do.
    CliResult text = Run({square, "-s", "999", "--pitch-x", "99", "-o", Path("big.txt").string()});
    EXPECT_EQ(text.status, 0) << text.err;
}

// A 41-byte GIF declaring a 16384 x 16384 screen asks for 717 MB of coloured HTML at the
// default 30 %: without a size the default gives way to the largest percentage whose document
// stays within 200 MB, and says so; a size given is obeyed, as the window would.
TEST_F(CliTest, DefaultSizeOfTextAndHtmlStaysWithinTheDocumentLimit) {
    const std::string screen =
        std::string(GLYPHCAST_TEST_DATA_DIR) + "/bad/gif-16384-screen-one-pixel-frame.gif";
    // The flag says whether the converter must lower the percentage and announce it. The row with
    // -s 20 is over the limit as well but has to pass silently, because there the size was asked
    // for.
    const struct {
        std::vector<std::string> args;
        bool lowered;
    } cases[] = {
        {{"-f", "html", "-m", "2"}, true},
        {{"-f", "html", "-m", "3", "-c", "&"}, true},
        {{"-f", "html", "-m", "2", "-s", "20"}, false},  // 320 MB, asked for
        {{"-f", "html"}, false},                         // mode 1: at most 120 MB
        {{}, false},                                     // text: 24 MB
    };
    for (const auto& c : cases) {
        // The null device accepts the large documents without filling the disk. It has no
        // extension, so rows without -f are written as text.
        std::vector<std::string> args = {screen, "-o", "/dev/null"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        const CliResult r = Run(args);
        EXPECT_EQ(r.status, 0) << shown << r.err;
        if (!c.lowered) {
            EXPECT_EQ(r.err, "") << shown;
            continue;
        }
        const std::string note =
            "glyphcast-cli: " + screen + ": -s 30 could write more than 200 MB; using -s ";
        ASSERT_EQ(r.err.rfind(note, 0), 0u) << shown << r.err;
        // The number directly follows the fixed part of the message. atoi stops at the first
        // character that is not a digit and gives 0 if there is none, which the lower bound of 1
        // then catches.
        const int percentage = std::atoi(r.err.c_str() + note.size());
        EXPECT_GE(percentage, 1) << shown;
        EXPECT_LT(percentage, 30) << shown;
        // The percentage named is the largest whose document stays within the limit: the
        // next one up writes more than 200 MB of cells in this mode (34 or 36 bytes each).
        const int64_t nextSide = int64_t{163} * (percentage + 1);
        EXPECT_GT(nextSide * nextSide * 34, int64_t{200'000'000}) << shown;
    }
}

// The colours of an HTML page of mode 2, one list per row of the grid.
std::vector<std::vector<Colour>> CellColours(const std::string& html) {
    // Walks the page line by line and collects the six hex digits behind each colour attribute.
    // Lines without a colour, such as a closing tag, add no row, so indices into the result are
    // grid rows. The page must have a line break after its opening element, so callers check the
    // exit status first.
    std::vector<std::vector<Colour>> rows;
    const std::string key = "color='#";
    size_t line = html.find("\r\n") + 2;  // past the opening pre element
    for (size_t end; (end = html.find("\r\n", line)) != std::string::npos; line = end + 2) {
        std::vector<Colour> row;
        // The search is not confined to the line; it ends when a hit lies beyond the line's end.
        // npos is the largest size_t, so finding nothing more ends the loop in the same way.
        for (size_t at = html.find(key, line); at < end; at = html.find(key, at + 1)) {
            const uint32_t rgb = uint32_t(std::stoul(html.substr(at + key.size(), 6), nullptr, 16));
            row.push_back(MakeColour(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF));
        }
        if (!row.empty()) rows.push_back(row);
    }
    return rows;
}

std::string ColourText(Colour c) {
    char text[8];
    // Six digits and the terminating zero fit into the eight bytes. The packed value is printed as
    // it is, so the digit pairs follow the order of the channels within Colour.
    std::snprintf(text, sizeof text, "%06X", c);
    return text;
}

TEST_F(CliTest, OrientationTaggedJpegsConvertUprightForEveryValue) {
    // The stored picture has six cells of 16 x 16 pixels, and with -s 0 each pixel becomes one
    // character. A cell thus covers 16 rows and 16 columns of the page.
    constexpr int kSide = 16;  // whole colour blocks, so the centres keep their colour
    const std::vector<uint8_t> jpeg = testing::StoredCellsJpeg(kSide);
    for (const testing::SeenCells& seen : testing::kSeenCells) {
        SCOPED_TRACE("orientation " + std::to_string(seen.orientation));
        const std::string picture = Path("tagged.jpg").string();
        convert_testing::WriteBytes(
            picture, testing::WithExifSegment(jpeg, testing::OrientationExif(seen.orientation)));
        const CliResult r = Run({picture, "-f", "html", "-m", "2", "-s", "0"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::vector<Colour>> cells = CellColours(r.out);
        // Six cells in three columns give two rows; after a quarter turn, two columns give three
        // rows.
        const int rows = 6 / seen.columns;
        // These size checks stop the test before the lookups below could index past the grid.
        ASSERT_EQ(cells.size(), size_t(rows * kSide));
        for (int row = 0; row < rows; ++row) {
            ASSERT_EQ(cells[size_t(row * kSide)].size(), size_t(seen.columns * kSide));
            for (int column = 0; column < seen.columns; ++column) {
                // The expected layout is one string with a separator after each row, hence columns
                // + 1 characters per row. With "DA/EB/FC", row 1 and column 1 give index 1 x 3 + 1
                // = 4, which is B.
                const char cell = seen.rows[row * (seen.columns + 1) + column];
                const Colour got =
                    cells[size_t(row * kSide + kSide / 2)][size_t(column * kSide + kSide / 2)];
                const Colour want = testing::CellColour(cell);
                // Compares the three channels separately with a tolerance of 12, since JPEG does
                // not keep colours exactly. The sample comes from the middle of the cell, 8 pixels
                // in, away from the blurred borders.
                for (int shift : {0, 8, 16}) {
                    EXPECT_NEAR(int((got >> shift) & 0xFF), int((want >> shift) & 0xFF), 12)
                        << "cell " << column << "," << row << " should be " << cell << ", is "
                        << ColourText(got);
                }
            }
        }
    }
}

TEST_F(CliTest, GifAndWebpGiveTheirExactColoursInHtml) {
    const Colour red = MakeColour(255, 0, 0);
    const Colour odd = MakeColour(17, 130, 201);
    const Colour pale = MakeColour(240, 230, 140);
    const Colour dark = MakeColour(3, 2, 1);
    // Six pixels in two rows of three, the same picture the palette indices 0, 1, 2, 3, 2, 1
    // describe. The four files below can therefore share one expected grid.
    const std::vector<Colour> pixels = {red, odd, pale, dark, pale, odd};
    testing::GifSpec gif;
    gif.width = 3;
    gif.height = 2;
    gif.palette = {red, odd, pale, dark};
    testing::GifFrame frame;
    frame.width = 3;
    frame.height = 2;
    frame.indices = {0, 1, 2, 3, 2, 1};
    gif.frames = {frame};
    testing::GifSpec animated = gif;
    // The first frame was copied into the specification, so the variable can be reused. The second
    // frame is entirely dark; if the converter took it, or blended the two, the grid would differ.
    frame.indices = {3, 3, 3, 3, 3, 3};
    animated.frames.push_back(frame);
    testing::WebpSpec webp;
    webp.width = 3;
    webp.height = 2;
    webp.pixels = pixels;
    testing::WebpSpec translucent = webp;
    // Without a background option the stored colours must come through unchanged, even where alpha
    // is 0 or 40.
    translucent.alpha = {255, 0, 40, 255, 0, 200};
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"picture.gif", testing::EncodeGif(gif)},
        {"first-frame.gif", testing::EncodeGif(animated)},
        {"lossless.webp", testing::EncodeWebp(webp)},
        {"alpha.webp", testing::EncodeWebp(translucent)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string picture = Path(c.name).string();
        convert_testing::WriteBytes(picture, c.bytes);
        const CliResult r = Run({picture, "-f", "html", "-m", "2", "-s", "0"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(CellColours(r.out),
                  (std::vector<std::vector<Colour>>{{red, odd, pale}, {dark, pale, odd}}));
    }
}

TEST_F(CliTest, BackgroundLaysTransparentPicturesOnItsColour) {
    // Transparent pixels of a stored dark colour beside opaque ones.
    testing::PngSpec png;
    png.width = 3;
    png.colour_type = 6;
    // Colour type 6 stores red, green, blue and alpha for each pixel. The outer two have alpha 0
    // over the colour 10, 20, 30; the middle one is opaque.
    png.rows = {{10, 20, 30, 0, 200, 100, 50, 255, 10, 20, 30, 0}};
    const std::string picture = Path("transparent.png").string();
    convert_testing::WriteBytes(picture, testing::EncodePng(png));
    const Colour stored = MakeColour(10, 20, 30);
    const Colour opaque = MakeColour(200, 100, 50);
    // Without the option the stored colour of the transparent pixels shows; with it the background
    // replaces them, while the opaque pixel stays the same. Colour names and hex digits are
    // accepted in either case.
    const struct {
        std::vector<std::string> background;
        Colour shown;
    } cases[] = {
        {{}, stored},
        {{"--background", "white"}, MakeColour(255, 255, 255)},
        {{"--background", "BLACK"}, MakeColour(0, 0, 0)},
        {{"--background", "#336699"}, MakeColour(0x33, 0x66, 0x99)},
        {{"--background", "#aBcDeF"}, MakeColour(0xAB, 0xCD, 0xEF)},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {picture, "-f", "html", "-m", "2", "-s", "0"};
        args.insert(args.end(), c.background.begin(), c.background.end());
        SCOPED_TRACE(args.back());
        const CliResult r = Run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(CellColours(r.out),
                  (std::vector<std::vector<Colour>>{{c.shown, opaque, c.shown}}));
    }
    // A picture without transparency is the same with any background.
    const std::string bmp = Picture(40, 30);
    EXPECT_EQ(Run({bmp, "-f", "html", "-m", "2", "--background", "#FF00FF"}).out,
              Run({bmp, "-f", "html", "-m", "2"}).out);
    // Covers an unsupported name, one digit too few, one too many, a character that is not a hex
    // digit, an empty value and a missing number sign. The error has to name the option, so the
    // user can tell which argument was wrong.
    for (const char* bad : {"red", "#12345", "#1234567", "#12345G", "", "ffffff"}) {
        SCOPED_TRACE(bad);
        const CliResult r = Run({picture, "--background", bad});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("--background"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// At a percentage that rescales the picture, the turn and the background still come first:
// the grid is the upright picture's, and transparent parts average to the background.
TEST_F(CliTest, RescaledPicturesAreTurnedAndLaidOnTheBackgroundFirst) {
    constexpr int kSide = 100;  // stored 300 x 200, seen 200 x 300; at 50 % cells of 50
    const std::string turned = Path("turned.jpg").string();
    // Orientation 6 asks for a quarter turn clockwise, so stored rows ABC and DEF are seen as DA,
    // EB and FC.
    convert_testing::WriteBytes(turned, testing::WithExifSegment(testing::StoredCellsJpeg(kSide),
                                                                 testing::OrientationExif(6)));
    CliResult r = Run({turned, "-f", "html", "-m", "2", "-s", "50"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::vector<Colour>> cells = CellColours(r.out);
    // The upright 200 x 300 picture at 50 % gives 300 / 100 x 50 = 150 rows of 200 / 100 x 50 =
    // 100 columns.
    ASSERT_EQ(cells.size(), 150u);
    ASSERT_EQ(cells[0].size(), 100u);
    const char* seen = "DA/EB/FC";
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 2; ++column) {
            // Each of the six cells now covers 50 x 50 characters, and 25 further in is its
            // middle.
            const Colour got = cells[size_t(row * 50 + 25)][size_t(column * 50 + 25)];
            const Colour want = testing::CellColour(seen[row * 3 + column]);
            for (int shift : {0, 8, 16}) {
                EXPECT_NEAR(int((got >> shift) & 0xFF), int((want >> shift) & 0xFF), 12)
                    << "cell " << column << "," << row << " is " << ColourText(got);
            }
        }
    }

    // 200 x 100: the left half transparent over a dark stored colour, the right half red.
    testing::PngSpec png;
    png.width = 200;
    png.height = 100;
    png.colour_type = 6;
    std::vector<uint8_t> row;
    for (int x = 0; x < 200; ++x) {
        if (x < 100) {
            row.insert(row.end(), {10, 20, 30, 0});
        } else {
            row.insert(row.end(), {255, 0, 0, 255});
        }
    }
    // All 100 lines are the same, so each row of the page can be checked against the same three
    // colours.
    png.rows.assign(100, row);
    const std::string half = Path("half.png").string();
    convert_testing::WriteBytes(half, testing::EncodePng(png));
    for (const auto& [background, left] :
         {std::pair{"", MakeColour(10, 20, 30)}, {"white", MakeColour(255, 255, 255)}}) {
        SCOPED_TRACE(background);
        std::vector<std::string> args = {half, "-f", "html", "-m", "2", "-s", "50"};
        // The pair with an empty name is the run without the option, in which the stored dark
        // colour must survive the scaling.
        if (*background != '\0') args.insert(args.end(), {"--background", background});
        r = Run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        cells = CellColours(r.out);
        ASSERT_EQ(cells.size(), 50u);
        for (const std::vector<Colour>& cellRow : cells) {
            ASSERT_EQ(cellRow.size(), 100u);
            // At 50 % a character averages 2 x 2 pixels, and the border at pixel 100 falls exactly
            // between columns 49 and 50. Both neighbours of the border are therefore unmixed, and
            // the colours can be compared exactly. PNG is lossless, so no tolerance is needed.
            EXPECT_EQ(ColourText(cellRow[0]), ColourText(left));
            EXPECT_EQ(ColourText(cellRow[49]), ColourText(left));
            EXPECT_EQ(ColourText(cellRow[50]), ColourText(MakeColour(255, 0, 0)));
        }
    }
}

// The size check before a picture of glyphs reads the size from the header; a quarter turn
// must swap it as the loader does.
TEST_F(CliTest, SizeLimitSeesTheUprightPicture) {
    testing::JpegSpec spec;
    spec.width = 100;
    spec.height = 1000;
    // Three samples per pixel, all of the same grey; only the dimensions matter here.
    spec.samples.assign(size_t(100 * 1000 * 3), 128);
    const std::string picture = Path("turned.jpg").string();
    convert_testing::WriteBytes(
        picture, testing::WithExifSegment(testing::EncodeJpeg(spec), testing::OrientationExif(6)));
    const std::string output = Path("big.png").string();
    // Upright, the picture is 1000 x 100, so -s 100 asks for 999 x 9 + 11 = 9002 by 99 x 1 + 14 =
    // 113 pixels. Without the swap it would come to 902 x 1013 and be accepted.
    const CliResult r = Run({picture, "-o", output, "-s", "100", "--pitch-y", "1"});
    EXPECT_EQ(r.status, 1);
    // The suggested 91 % gives 910 columns and 909 x 9 + 11 = 8192 pixels, so a side of exactly
    // 8192 still counts as fitting.
    EXPECT_EQ(r.err, "glyphcast-cli: " + output +
                         ": the picture of glyphs would be 9002 x 113 pixels, more than 8192 "
                         "pixels a side; -s 91 fits\n");
    EXPECT_FALSE(std::filesystem::exists(output));
}

}  // namespace
}  // namespace glyphcast
