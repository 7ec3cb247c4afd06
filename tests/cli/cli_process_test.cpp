// The converter as a process among others: pictures from standard input, several pictures
// in one run, signals and closed pipes. Each case runs the built glyphcast-cli.

#include <dirent.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_process.h"
#include "convert/convert_test_support.h"
#include "image/picture_load.h"
#include "render/image_writers.h"

namespace glyphcast {
namespace {

namespace fs = std::filesystem;
using cli_testing::CliProcess;
using cli_testing::CliResult;
using cli_testing::CliStreams;
using convert_testing::PatternPixel;
using convert_testing::ReadAll;

// Runs the converter as a real process and checks its exit status or signal, its standard error,
// the bytes it writes and the files it leaves behind. The first helpers build picture files byte
// by byte. The fixture writes them into a folder, starts the converter there with chosen streams
// and lists what remains. Tests that need a signal or a limit at a certain moment start the
// process, wait for a file or a child to show, act, and then collect the result. Others start and
// wait in one step, often comparing one run's output with that of a plainer run.
std::vector<uint8_t> Utf8Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// An uncompressed true-colour Targa, rows bottom-up: no signature, so it is the format
// left when no other recognises the bytes.
std::string MakeTarga(int width, int height) {
    // All 18 header bytes start as zero, so there is no identification text and no colour map, and
    // the last byte, the descriptor, says that the rows are stored from the bottom up. The loop
    // below has to run y downwards to agree with it.
    std::string out(18, '\0');
    out[2] = 2;  // uncompressed true colour
    // Sizes are two bytes each, low byte first. A width of 150 gives 0x96 and 0x00; a width of 300
    // would give 0x2C and 0x01.
    out[12] = static_cast<char>(width & 0xFF);
    out[13] = static_cast<char>(width >> 8);
    out[14] = static_cast<char>(height & 0xFF);
    out[15] = static_cast<char>(height >> 8);
    out[16] = 24;
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const Colour c = PatternPixel(x, y);
            // Targa stores a 24-bit pixel as blue, green, red, the reverse of the order MakeTiff
            // writes.
            out += static_cast<char>(BlueOf(c));
            out += static_cast<char>(GreenOf(c));
            out += static_cast<char>(RedOf(c));
        }
    }
    return out;
}

// A baseline TIFF: one strip of 8-bit RGB, no compression.
std::string MakeTiff(int width, int height) {
    std::string out = "II*";
    // The zero byte is added by itself because a string made from a literal stops at the first
    // zero. It completes the number 42, which follows the "II" mark for little-endian data.
    out += '\0';
    // Writes the low bytes of the value, lowest first, as the "II" header promises: put(8, 4)
    // gives 08 00 00 00.
    auto put = [&out](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    put(8, 4);  // the first directory follows the header
    // Must equal the number of entry() calls below, since the offsets are computed from it before
    // those entries are written. With 9 entries the directory ends at 8 + 2 + 108 + 4 = 122, where
    // the three bit depths go, and the pixels start 6 bytes later at 128.
    const uint32_t entries = 9;
    const uint32_t bitsOffset = 8 + 2 + entries * 12 + 4;
    const uint32_t dataOffset = bitsOffset + 6;
    const uint32_t dataSize = static_cast<uint32_t>(width * height * 3);
    put(entries, 2);
    // One directory entry of 12 bytes. The last field holds the value itself when it fits in four
    // bytes and otherwise its offset in the file. A short value written as four little-endian
    // bytes lands in the first two, where a reader looks for it. TIFF wants the entries in
    // ascending order of tag.
    auto entry = [&put](uint32_t tag, uint32_t type, uint32_t count, uint32_t value) {
        put(tag, 2);
        put(type, 2);
        put(count, 4);
        put(value, 4);
    };
    constexpr uint32_t kShort = 3;
    constexpr uint32_t kLong = 4;
    entry(256, kLong, 1, static_cast<uint32_t>(width));
    entry(257, kLong, 1, static_cast<uint32_t>(height));
    // Three shorts need six bytes, more than the value field holds, so this entry gives the offset
    // of the bit depths instead.
    entry(258, kShort, 3, bitsOffset);
    entry(259, kShort, 1, 1);  // no compression
    entry(262, kShort, 1, 2);  // RGB
    entry(273, kLong, 1, dataOffset);
    entry(277, kShort, 1, 3);
    // As many rows per strip as the picture is high, which makes the single offset and the single
    // byte count above and below cover all the pixels.
    entry(278, kLong, 1, static_cast<uint32_t>(height));
    entry(279, kLong, 1, dataSize);
    put(0, 4);  // no further directory
    // The three bit depths that entry 258 points to. Their six bytes fill the gap from bitsOffset
    // to dataOffset, so nothing may be written between the directory and this line.
    for (int i = 0; i < 3; ++i) put(8, 2);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Colour c = PatternPixel(x, y);
            out += static_cast<char>(RedOf(c));
            out += static_cast<char>(GreenOf(c));
            out += static_cast<char>(BlueOf(c));
        }
    }
    return out;
}

// Gives a test its folders and the means to run the converter in them. The captured streams have
// fixed names in dir_, so a process has to be waited for before the next one is started, or the
// two would write to the same files.
class CliProcessTest : public convert_testing::TempFolderTest {
  protected:
    // The base class goes first because both folders are created beneath its Path(), and
    // create_directory does not make missing parents.
    void SetUp() override {
        TempFolderTest::SetUp();
        RegisterEncoders();
        fs::create_directory(Path("work"));
        fs::create_directory(Path("tmp"));
    }

    // Pictures and outputs live in work/, the converter's temporary folder is tmp/, and the
    // captured streams stay outside both, so that listings show only what the run left.
    std::string Work(const std::string& name) const { return Path("work/" + name).string(); }
    // Names directly inside the folder, hidden files and subfolders included, so a forgotten
    // temporary file shows up. They are sorted because a directory is read in no particular order
    // and the tests compare with fixed lists.
    std::vector<std::string> Listing(const std::string& folder) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(Path(folder))) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // The starting point for a run's streams: callers change the copy they get. The TMPDIR entry
    // takes the place of one inherited from the test runner, so tmp/ can be checked for leftovers.
    CliStreams Streams() const {
        CliStreams streams;
        streams.environment.push_back("TMPDIR=" + Path("tmp").string());
        return streams;
    }
    // CliProcess can be neither copied nor moved. Returning it works because the object is built
    // directly in the caller's variable, so this must stay a plain return of a new object.
    CliProcess Start(const std::vector<std::string>& args, CliStreams streams) const {
        return CliProcess(args, dir_.string(), streams);
    }
    CliResult Run(const std::vector<std::string>& args) const {
        return Start(args, Streams()).Wait();
    }
    CliResult Run(const std::vector<std::string>& args, CliStreams streams) const {
        return Start(args, std::move(streams)).Wait();
    }

    // One small picture in each format the loader reads, written into work/.
    std::vector<std::string> PictureInEveryFormat() {
        const int w = 150;
        const int h = 110;
        std::vector<std::string> names;
        WriteBmp("work/bmp-picture.bmp", w, h, PatternPixel);
        names.push_back(Work("bmp-picture.bmp"));
        // The bitmap is read back to get a raster for the two encoders, so the JPEG and the PNG
        // come from the same pixels. A failure is only recorded, as a fatal assertion is not
        // possible in a function that returns a value.
        const Result<Picture> bmp = LoadPicture(names[0]);
        EXPECT_TRUE(bmp) << bmp.reason();
        for (auto [name, encoder] :
             {std::pair{"jpeg-picture.jpg", kJpegEncoder}, {"png-picture.png", kPngEncoder}}) {
            // If the bitmap could not be loaded, an empty raster is passed instead of reaching
            // into a failed result, and the test goes on to report its failures.
            EXPECT_TRUE(SavePictureFile(bmp ? bmp->View() : Raster{}, Work(name), encoder, 9));
            names.push_back(Work(name));
        }
        convert_testing::WriteBytes(Work("targa-picture.tga"), Utf8Bytes(MakeTarga(w, h)));
        names.push_back(Work("targa-picture.tga"));
        convert_testing::WriteBytes(Work("tiff-picture.tif"), Utf8Bytes(MakeTiff(w, h)));
        names.push_back(Work("tiff-picture.tif"));
        return names;
    }
};

// The run that names the file sets the expected bytes; the same options with "-" must then match
// it, whether standard input is a file that can be sought or a pipe that cannot.
TEST_F(CliProcessTest, StandardInputGivesTheBytesOfTheSameFile) {
    for (const std::string& picture : PictureInEveryFormat()) {
        for (const std::vector<std::string>& options : {std::vector<std::string>{"-s", "40"},
                                                        {"-s", "40", "-m", "2", "-f", "html"},
                                                        {"-s", "20", "-m", "2", "-f", "png"}}) {
            std::vector<std::string> byName = {picture};
            byName.insert(byName.end(), options.begin(), options.end());
            const CliResult expected = Run(byName);
            // Fatal, because a failed or empty reference run would make the comparisons below
            // meaningless.
            ASSERT_EQ(expected.code, 0) << picture << ": " << expected.err;
            ASSERT_FALSE(expected.out.empty()) << picture;

            std::vector<std::string> fromInput = {"-"};
            fromInput.insert(fromInput.end(), options.begin(), options.end());
            CliStreams redirected = Streams();  // a file: `glyphcast-cli - < picture`
            redirected.stdinFile = picture;
            CliStreams piped = Streams();  // a pipe: `cat picture | glyphcast-cli -`
            piped.stdinBytes = ReadAll(picture);
            for (const CliStreams& streams : {redirected, piped}) {
                const CliResult got = Run(fromInput, streams);
                EXPECT_EQ(got.code, 0) << picture << " " << options.back() << ": " << got.err;
                EXPECT_EQ(got.err, "") << picture;
                // Compared inside EXPECT_TRUE so that a mismatch does not print whole pictures as
                // text; the message names the picture and the last option instead.
                EXPECT_TRUE(got.out == expected.out) << picture << " " << options.back();
            }
        }
    }
    EXPECT_EQ(Listing("tmp"), std::vector<std::string>{});
}

TEST_F(CliProcessTest, EndlessStandardInputIsRefusedAtTheLimit) {
    CliStreams streams = Streams();
    // This device never reports an end, so the run can finish only if the converter itself stops
    // reading at its limit.
    streams.stdinFile = "/dev/zero";
    const CliResult r = Run({"-", "-o", Work("out.txt")}, streams);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err,
              "glyphcast-cli: standard input: more than 1040 MiB, more than any picture within "
              "the pixel budget needs (raise it with --max-pixels)\n");
    EXPECT_EQ(Listing("tmp"), std::vector<std::string>{});
    EXPECT_EQ(Listing("work"), std::vector<std::string>{});
}

TEST_F(CliProcessTest, StandardInputIsNamedAsSuchInMessages) {
    // The GIF has zeros where its width and height belong, hence 0 x 0. The WebP case sends just
    // 16 bytes, but its RIFF size field reads 0xFFFFFFFF, close to 4096 MiB and so above the limit
    // of 1040: the declared size is enough for the refusal.
    const struct {
        std::string bytes;
        std::string message;
    } cases[] = {
        {"", "glyphcast-cli: standard input: the file is empty\n"},
        {"not a picture at all, just some words",
         "glyphcast-cli: standard input: not a picture in a supported format\n"},
        // Refused from their headers before anything is copied.
        {std::string("GIF89a") + std::string(64, '\0'),
         "glyphcast-cli: standard input: picture has no pixels: 0 x 0\n"},
        {std::string("RIFF\xff\xff\xff\xffWEBPVP8L", 16),
         "glyphcast-cli: standard input: more than 1040 MiB, more than any picture within the "
         "pixel budget needs (raise it with --max-pixels)\n"},
    };
    for (const auto& c : cases) {
        for (const char* format : {"text", "png"}) {
            CliStreams streams = Streams();
            // Even an empty string counts as given here, so the first case gets a pipe that is
            // closed without a byte and not the default /dev/null.
            streams.stdinBytes = c.bytes;
            const CliResult r = Run({"-", "-f", format, "-o", Work("out")}, streams);
            EXPECT_EQ(r.code, 1) << format;
            EXPECT_EQ(r.err, c.message) << format;
        }
    }
    EXPECT_TRUE(Listing("work").empty());
}

// Runs all pictures into one folder, with one job and with three, and compares each file with what
// a run of that picture alone writes to standard output. The number of jobs must not change a
// byte.
TEST_F(CliProcessTest, SeveralPicturesAreTheBytesOfOneByOneRuns) {
    const std::vector<std::string> pictures = PictureInEveryFormat();
    for (const std::vector<std::string>& options : {std::vector<std::string>{"-s", "50"},
                                                    {"-s", "30", "-m", "2", "-f", "html"},
                                                    {"-s", "20", "-m", "3", "-f", "jpg"}}) {
        for (const char* jobs : {"1", "3"}) {
            const std::string folder = Work(std::string("out-") + jobs) + "/";
            std::vector<std::string> args = pictures;
            args.insert(args.end(), options.begin(), options.end());
            args.insert(args.end(), {"-j", jobs, "-o", folder});
            const CliResult all = Run(args);
            EXPECT_EQ(all.code, 0) << jobs << ": " << all.err;
            EXPECT_EQ(all.err, "");
            // Five pictures must leave exactly five entries. This relies on the pictures having
            // different stems, since the folder keeps only the stem and the new extension.
            EXPECT_EQ(Listing("work/out-" + std::string(jobs)).size(), pictures.size());

            for (const std::string& picture : pictures) {
                std::vector<std::string> one = {picture};
                one.insert(one.end(), options.begin(), options.end());
                const CliResult alone = Run(one);
                ASSERT_EQ(alone.code, 0) << picture << ": " << alone.err;
                const std::string stem = fs::path(picture).stem().string();
                // The last option doubles as the extension for html and jpg. The text run names no
                // format and ends in its size, "50", which therefore stands for txt; changing that
                // size means changing this line too.
                const std::string extension = options.back() == "50" ? "txt" : options.back();
                EXPECT_TRUE(ReadAll(folder + stem + "." + extension) == alone.out)
                    << picture << " with -j " << jobs << " " << options.back();
            }
            // The next set of options uses the same folder names. Without this, the five text
            // files would still be there beside five HTML files and the count above would find
            // ten.
            fs::remove_all(folder);
        }
    }
}

TEST_F(CliProcessTest, SeveralPicturesReportTheBadOnesByNameAndWriteTheRest) {
    const std::string good = WriteBmp("work/good.bmp", 60, 40, PatternPixel).string();
    const std::string other = WriteBmp("work/other.bmp", 50, 70, PatternPixel).string();
    convert_testing::WriteText(Work("words.png"), "not a picture");
    fs::create_directory(Work("sub"));
    const std::string twin = WriteBmp("work/sub/good.bmp", 30, 30, PatternPixel).string();
    const std::string missing = Work("missing.jpg");
    // An existing folder named without the slash counts as a folder too.
    fs::create_directory(Work("out"));

    // The twin in sub/ would also become good.txt. The picture named earlier on the command line
    // keeps that name and the later one is refused, so the order of these arguments matters to the
    // expected messages.
    const CliResult r =
        Run({good, Work("words.png"), missing, other, twin, "-j", "2", "-o", Work("out")});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(Listing("work/out"), (std::vector<std::string>{"good.txt", "other.txt"}));
    for (const std::string& line : {
             "glyphcast-cli: " + Work("words.png") + ": not a picture in a supported format\n",
             "glyphcast-cli: " + missing + ": file not found\n",
             "glyphcast-cli: " + twin + ": not converted: " + Work("out") +
                 "/good.txt is the output of " + good + " already\n",
         }) {
        // Each message is searched for by itself, which leaves their order open. The count of line
        // ends after the loop then rules out any fourth message.
        EXPECT_NE(r.err.find(line), std::string::npos) << line << "in\n" << r.err;
    }
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 3) << r.err;

    // With standard input among them, it is named "stdin" in the folder.
    CliStreams streams = Streams();
    streams.stdinFile = good;
    const CliResult withInput = Run({"-", other, "-o", Work("out2/")}, streams);
    EXPECT_EQ(withInput.code, 0) << withInput.err;
    EXPECT_EQ(Listing("work/out2"), (std::vector<std::string>{"other.txt", "stdin.txt"}));
    EXPECT_EQ(ReadAll(Work("out2/stdin.txt")), ReadAll(Work("out/good.txt")));
}

// Waits until a name containing `part` shows in the folder, or the process ends.
bool AppearsBeforeTheEnd(CliProcess& process, const fs::path& folder, const std::string& part) {
    // The limit keeps a converter that hangs from holding up the tests for good. The folder must
    // exist before the call, because listing a missing one throws.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        for (const auto& e : fs::directory_iterator(folder)) {
            if (e.path().filename().string().find(part) != std::string::npos) return true;
        }
        // Asked after the listing, so a name already in the folder counts even if the process has
        // just ended. Ended() keeps the exit status it collects, so Wait() still works afterwards.
        if (process.Ended()) return false;
        // Polled this often because a temporary file may exist for only a short time.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

// The lines a terminal shows after the text: a carriage return starts over at the left.
std::vector<std::string> ScreenLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    size_t column = 0;
    // Ends a screen line: trailing blanks cannot be seen and are cut, and a line with nothing left
    // is dropped. For a line of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, which
    // erases it all.
    auto finish = [&] {
        line.erase(line.find_last_not_of(' ') + 1);
        if (!line.empty()) lines.push_back(line);
        line.clear();
        column = 0;
    };
    for (char c : text) {
        if (c == '\n') {
            finish();
        } else if (c == '\r') {
            column = 0;
        } else {
            // After a carriage return new characters replace old ones and the rest stays, as on a
            // terminal: "abc", a return and "X" leave "Xbc". A progress line therefore disappears
            // only if it is overwritten with blanks.
            if (column < line.size()) {
                line[column] = c;
            } else {
                line += c;
            }
            ++column;
        }
    }
    finish();
    return lines;
}

TEST_F(CliProcessTest, SeveralPicturesShowOneProgressLineOnATerminal) {
    std::vector<std::string> args;
    for (int i = 0; i < 5; ++i) {
        args.push_back(
            WriteBmp("work/p" + std::to_string(i) + ".bmp", 300, 200, PatternPixel).string());
    }
    convert_testing::WriteText(Work("words.bmp"), "BM but no bitmap");
    // Third of the six, so that good pictures come both before and after the one that fails.
    args.insert(args.begin() + 2, Work("words.bmp"));
    args.insert(args.end(), {"-j", "2", "-o", Work("out/")});
    CliStreams streams = Streams();
    streams.stderrTerminal = true;
    const CliResult r = Run(args, streams);
    EXPECT_EQ(r.code, 1);
    // The line counted the pictures as they were done ...
    EXPECT_NE(r.err.find("\rglyphcast-cli: 0 of 6 pictures\r"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" of 6 pictures, 1 failed\r"), std::string::npos) << r.err;
    // ... and left nothing behind on the screen but the failure.
    const std::vector<std::string> screen = ScreenLines(r.err);
    // Fatal because the next line reads the first element.
    ASSERT_EQ(screen.size(), 1u) << r.err;
    EXPECT_EQ(screen[0].rfind("glyphcast-cli: " + Work("words.bmp") + ": ", 0), 0u) << screen[0];
}

TEST_F(CliProcessTest, SignalsRemoveTheTemporaryFileAndKeepTheEarlierOutput) {
    // Large enough that a signal can arrive while the temporary file exists.
    const std::string picture = WriteBmp("large.bmp", 3000, 2000, PatternPixel).string();
    const std::string output = Work("art.txt");
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        convert_testing::WriteText(output, "earlier art");
        // Started without waiting, since the signal has to be sent while the process runs.
        CliProcess run = Start({picture, "-s", "60", "-o", output}, Streams());
        ASSERT_TRUE(AppearsBeforeTheEnd(run, Path("work"), ".tmp-"))
            << "the run ended before its temporary file was seen";
        ::kill(run.pid(), sig);
        const CliResult r = run.Wait();
        // The process must die of the signal itself, not catch it and exit with a status, so that
        // whoever started it can tell it was interrupted.
        EXPECT_TRUE(r.signalled) << sig;
        EXPECT_EQ(r.code, sig);
        EXPECT_EQ(r.err, "") << sig;
        EXPECT_EQ(ReadAll(output), "earlier art") << sig;
        EXPECT_EQ(Listing("work"), (std::vector<std::string>{"art.txt"})) << sig;
    }

    // A picture to standard output goes through a temporary file in TMPDIR; a reader that
    // does not read holds the copy, so the signal comes while that file exists.
    CliStreams blocked = Streams();
    blocked.stdoutHeldPipe = true;
    CliProcess toPipe = Start({picture, "-s", "10", "-f", "bmp"}, blocked);
    ASSERT_TRUE(AppearsBeforeTheEnd(toPipe, Path("tmp"), "glyphcast-"));
    // The name can be seen as soon as the file is created; the pause gives the run time to get on
    // towards the copy.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::kill(toPipe.pid(), SIGTERM);
    // Wait() closes the held end only after the process has ended. The blocked write is thus not
    // broken by a vanished reader, and the end seen here is due to SIGTERM and not SIGPIPE.
    const CliResult piped = toPipe.Wait();
    EXPECT_TRUE(piped.signalled);
    EXPECT_EQ(piped.code, SIGTERM);
    EXPECT_EQ(Listing("tmp"), std::vector<std::string>{});

    // With several pictures, the signal reaches the child conversions too.
    fs::copy_file(picture, Work("large-too.bmp"));
    // Made beforehand because the wait below lists this folder at once, perhaps before the
    // converter would have created it.
    fs::create_directory(Work("many"));
    CliProcess batch = Start(
        {picture, Work("large-too.bmp"), "-s", "60", "-j", "2", "-o", Work("many")}, Streams());
    ASSERT_TRUE(AppearsBeforeTheEnd(batch, Path("work/many"), ".tmp-"));
    ::kill(batch.pid(), SIGTERM);
    const CliResult many = batch.Wait();
    EXPECT_TRUE(many.signalled);
    EXPECT_EQ(many.code, SIGTERM);
    EXPECT_EQ(Listing("work/many"), std::vector<std::string>{});
}

TEST_F(CliProcessTest, NoOutputReplacesAPictureOfTheRun) {
    // Each case runs in a folder of its own ("@" in its texts) holding the bitmaps a.jpg,
    // a.bmp, c.bmp and d.tga (the content, not the name, makes the format), a hard link
    // hard.txt and a symbolic link soft.txt to c.bmp.
    const std::string kOwn = ": would replace the picture being converted; choose another output\n";
    // With "-f bmp" into their own folder, a.bmp and c.bmp would be written over themselves and
    // are refused, while d.tga becomes d.bmp, a name not yet taken, and is still converted.
    const struct {
        const char* name;
        std::vector<std::string> args;
        bool stdinIsThePicture;            // `glyphcast-cli - < c.bmp`
        std::string err;                   // every line, in order
        std::vector<std::string> written;  // outputs the other pictures are converted into
    } cases[] = {
        {"EveryPictureIntoItsOwnFolder",
         {"@/a.bmp", "@/c.bmp", "@/d.tga", "-f", "bmp", "-o", "@/", "-j", "2"},
         false,
         "glyphcast-cli: @/a.bmp" + kOwn + "glyphcast-cli: @/c.bmp" + kOwn,
         {"d.bmp"}},
        {"OnePicturesOutputIsAnotherPicture",
         {"@/a.jpg", "@/a.bmp", "@/d.tga", "-f", "bmp", "-o", "@/"},
         false,
         "glyphcast-cli: @/a.jpg: its output @/a.bmp would replace @/a.bmp, a picture being "
         "converted; choose another output\nglyphcast-cli: @/a.bmp" +
             kOwn,
         {"d.bmp"}},
        {"OwnNameGiven", {"@/c.bmp", "-o", "@/c.bmp"}, false, "glyphcast-cli: @/c.bmp" + kOwn, {}},
        {"AnotherSpelling",
         {"@/c.bmp", "-o", "@/./sub/../c.bmp"},
         false,
         "glyphcast-cli: @/c.bmp" + kOwn,
         {}},
        {"HardLink", {"@/c.bmp", "-o", "@/hard.txt"}, false, "glyphcast-cli: @/c.bmp" + kOwn, {}},
        {"SymbolicLink",
         {"@/c.bmp", "-o", "@/soft.txt"},
         false,
         "glyphcast-cli: @/c.bmp" + kOwn,
         {}},
        {"StandardInputsFile",
         {"-", "-o", "@/c.bmp"},
         true,
         "glyphcast-cli: standard input" + kOwn,
         {}},
    };
    // Puts the case's folder in place of every "@". The search goes on behind the inserted text,
    // so an "@" in the folder's own path is not expanded again, which would never end.
    auto expand = [](std::string text, const std::string& folder) {
        for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
            text.replace(at, 1, folder);
            at += folder.size();
        }
        return text;
    };
    const char* const kPictures[] = {"a.jpg", "a.bmp", "c.bmp", "d.tga"};
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = "work/case" + std::to_string(number++);
        const std::string at = Path(folder).string();
        // The path "@/./sub/../c.bmp" can be resolved only if sub exists.
        fs::create_directories(at + "/sub");
        for (const char* name : kPictures) {
            WriteBmp(folder + "/" + name, 30, 20, PatternPixel);
        }
        // Both names are the same file, and nothing in the path hard.txt says so: a check that
        // compared only spellings would let this case through.
        fs::create_hard_link(at + "/c.bmp", at + "/hard.txt");
        // The relative target is looked up from the link's own folder, so it means this case's
        // c.bmp.
        fs::create_symlink("c.bmp", at + "/soft.txt");
        // One reading serves for all four pictures, because they were written from the same
        // pattern at the same size.
        const std::string picture = ReadAll(at + "/c.bmp");

        std::vector<std::string> args;
        for (const std::string& a : c.args) args.push_back(expand(a, at));
        CliStreams streams = Streams();
        if (c.stdinIsThePicture) streams.stdinFile = at + "/c.bmp";
        const CliResult r = Run(args, streams);

        EXPECT_EQ(r.code, 1) << r.err;
        // The whole of standard error must match, so the order of the lines is fixed even for the
        // case that runs two jobs.
        EXPECT_EQ(r.err, expand(c.err, at));
        for (const char* name : kPictures) {
            EXPECT_TRUE(ReadAll(at + "/" + name) == picture) << name << " was changed";
        }
        for (const std::string& name : c.written) {
            EXPECT_TRUE(fs::is_regular_file(at + "/" + name)) << name << " was not written";
        }
    }
}

// The processes whose parent is `parent`, read from /proc.
std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return children;
    while (const dirent* entry = ::readdir(proc)) {
        // Entries that are not processes, such as "meminfo", turn into 0 and are skipped.
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string line;
        // A process can end between the listing and this read; it is then simply left out.
        if (!std::getline(stat, line)) continue;
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        // Reading starts behind the last closing parenthesis: for "12 (a) b) S 7" that leaves " S
        // 7", so the state is S and the parent is 7.
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent) {
            children.push_back(pid);
        }
    }
    ::closedir(proc);
    return children;
}

TEST_F(CliProcessTest, ChildConversionsEndWithTheirKilledParent) {
    // Each output is a named pipe nobody reads, so every child waits in it until it ends.
    std::vector<std::string> args;
    fs::create_directory(Work("out"));
    for (int i = 0; i < 3; ++i) {
        const std::string name = "p" + std::to_string(i);
        args.push_back(WriteBmp("work/" + name + ".bmp", 40, 30, PatternPixel).string());
        ASSERT_EQ(::mkfifo(Work("out/" + name + ".txt").c_str(), 0600), 0);
    }
    args.insert(args.end(), {"-j", "2", "-o", Work("out/")});

    // Orphans come to this process instead of init, so that their end can be waited for.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    CliProcess batch = Start(args, Streams());
    std::vector<pid_t> children;
    const auto started = std::chrono::steady_clock::now();
    // Three pictures with two jobs give two conversions at a time, and both must be running before
    // the parent is killed. The time limit ends the wait if they do not start.
    while (children.size() < 2 &&
           std::chrono::steady_clock::now() - started < std::chrono::seconds(30)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // The list is replaced and not added to, so a child seen in several rounds is still
        // counted once.
        children = ChildrenOf(batch.pid());
    }
    ::kill(batch.pid(), SIGKILL);
    // SIGKILL cannot be caught, so the parent has no chance to pass anything on: the children have
    // to notice its end without its help.
    const CliResult killed = batch.Wait();
    EXPECT_TRUE(killed.signalled);
    EXPECT_EQ(children.size(), 2u) << "the two conversions did not start";

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (const pid_t child : children) {
        int status = 0;
        pid_t ended = 0;
        // A result of 0 means that the child is still running. The deadline is shared, so all the
        // children together get ten seconds.
        while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(ended, child) << "conversion " << child << " outlived its parent";
        // A child that outlived the deadline is ended and collected here, so it does not linger
        // after the test.
        if (ended == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    // Nothing but the pipes: no temporary file was left behind by the ended children.
    EXPECT_EQ(Listing("work/out"), (std::vector<std::string>{"p0.txt", "p1.txt", "p2.txt"}));
}

TEST_F(CliProcessTest, AReaderThatLeavesEarlyEndsTheRunQuietly) {
    const std::string picture = WriteBmp("work/picture.bmp", 900, 600, PatternPixel).string();
    // Text and pictures large enough to overflow a pipe's buffer.
    for (auto [format, size] :
         {std::pair{"text", "100"}, {"html", "100"}, {"png", "20"}, {"bmp", "20"}}) {
        CliStreams streams = Streams();
        // The reading end is closed before the converter starts, so its first write to standard
        // output already raises SIGPIPE.
        streams.stdoutClosedPipe = true;
        const CliResult r = Run({picture, "-s", size, "-f", format}, streams);
        EXPECT_TRUE(r.signalled) << format;
        // The usual end of a program in a pipeline whose reader has left: death by SIGPIPE, with
        // no message.
        EXPECT_EQ(r.code, SIGPIPE) << format;
        EXPECT_EQ(r.err, "") << format;
    }
    EXPECT_EQ(Listing("tmp"), std::vector<std::string>{});
    EXPECT_EQ(Listing("work"), (std::vector<std::string>{"picture.bmp"}));
}

TEST_F(CliProcessTest, AFileSizeLimitIsAWriteFailure) {
    const std::string picture = WriteBmp("work/picture.bmp", 900, 600, PatternPixel).string();
    for (auto [name, size] : {std::pair{"art.txt", "100"}, {"art.png", "20"}, {"art.bmp", "20"}}) {
        const std::string output = Work(name);
        convert_testing::WriteText(output, "earlier art");
        // The limit is inherited by the converter; the test's own files are written before
        // and read after.
        rlimit saved{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Only the soft limit is lowered. The hard one stays as it was, so the process may raise
        // the soft limit back to its saved value.
        rlimit small = saved;
        small.rlim_cur = 16 * 1024;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        // Start() returns once the process exists and has inherited the limit of 16384 bytes. The
        // limit can then be lifted here before Wait() without changing anything for the converter.
        CliProcess run = Start({picture, "-s", size, "-o", output}, Streams());
        ::setrlimit(RLIMIT_FSIZE, &saved);
        const CliResult r = run.Wait();
        // Passing the limit raises SIGXFSZ, which ends a process by default, and CliProcess starts
        // the converter with that default. An ordinary exit therefore shows that the converter
        // deals with the signal itself and reports the failed write.
        EXPECT_FALSE(r.signalled) << name;
        EXPECT_EQ(r.code, 1) << name;
        EXPECT_EQ(r.err,
                  "glyphcast-cli: " + output + ": the file would exceed the file-size limit\n");
        EXPECT_EQ(ReadAll(output), "earlier art") << name;
        fs::remove(output);
    }
    EXPECT_EQ(Listing("work"), (std::vector<std::string>{"picture.bmp"}));
}

// Text and terminal runs read the terminal face from its file and never ask fontconfig, so a
// configuration fontconfig would read forever (/dev/zero, a pipe nobody writes) changes
// nothing; without the face its built-in shapes write the same bytes, with a note. A picture
// of glyphs needs fontconfig for its face and is refused at once with the reason.
TEST_F(CliProcessTest, RunsNeverWaitOnABrokenFontConfiguration) {
    WriteBmp("work/photo.bmp", 150, 110, PatternPixel);
    const std::string picture = Work("photo.bmp");
    ASSERT_EQ(::mkfifo(Work("fonts.conf").c_str(), 0600), 0);
    const std::vector<std::string> text = {picture, "-W", "60", "-f", "text"};
    const std::vector<std::string> ansi = {picture, "-W", "60",      "-f",       "ansi",
                                           "-m",    "2",  "--color", "truecolor"};
    const std::string standIn = "glyphcast-cli: " + picture +
                                ": the font /nonexistent cannot be loaded; the built-in shapes of "
                                "its printable ASCII stand in\n";
    const struct {
        const char* name;
        std::string setting;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"TextWithZeroes", "FONTCONFIG_FILE=/dev/zero", text, ""},
        {"ColourCellsWithAPipe", "FONTCONFIG_FILE=" + Work("fonts.conf"), ansi, ""},
        {"TextWithoutTheFace", "GLYPHCAST_TERMINAL_FONT=/nonexistent", text, standIn},
        {"ColourCellsWithoutTheFace", "GLYPHCAST_TERMINAL_FONT=/nonexistent", ansi, standIn},
    };
    for (const auto& c : cases) {
        // The reference run has the same arguments and none of the settings. Comparing with it
        // shows that neither a broken configuration nor the missing face changes a byte of the
        // output.
        const CliResult expected = Run(c.args);
        ASSERT_EQ(expected.code, 0) << c.name << ": " << expected.err;
        CliStreams streams = Streams();
        // The setting replaces a variable of the same name from the test's own environment, so the
        // case does not depend on how the machine is set up.
        streams.environment.push_back(c.setting);
        const CliResult got = Run(c.args, streams);
        EXPECT_EQ(got.code, 0) << c.name;
        EXPECT_EQ(got.err, c.err) << c.name;
        EXPECT_TRUE(got.out == expected.out) << c.name;
    }
    CliStreams zeroes = Streams();
    zeroes.environment.push_back("FONTCONFIG_FILE=/dev/zero");
    const CliResult png = Run({picture, "-W", "60", "-f", "png", "-o", Work("out.png")}, zeroes);
    EXPECT_EQ(png.code, 1);
    EXPECT_EQ(png.err, "glyphcast-cli: " + picture +
                           ": the font configuration /dev/zero is not a file; no font can be "
                           "looked up\n");
    // The refusal must come before the output is created, so not even an empty file may be there.
    EXPECT_FALSE(fs::exists(Work("out.png")));
}

}  // namespace
}  // namespace glyphcast
