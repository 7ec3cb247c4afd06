// Bad input through glyphcast-cli: damaged and hostile pictures, unreadable and unwritable
// files, a missing folder and a full disk. Every case must end with exit status 1 and one
// line "glyphcast-cli: FILE: reason" naming the file at fault, and must leave the earlier
// output file as it was, with no temporary file beside it.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "image/codec_fixtures.h"
#include "reliability/access.h"
#include "reliability/bad_files.h"

extern char** environ;

namespace glyphcast::reliability {
namespace {

const std::string kCli = std::string(GLYPHCAST_BINARY_DIR) + "/cli/glyphcast-cli";
const std::string kEarlier = "the earlier output, which a failed run must keep\n";

struct CliResult {
    int status = -1;
    std::string err;
};

// Runs the converter (the built one unless another path is given) with standard input from
// /dev/null and both outputs to files, as nobody when asked to and running as root.
CliResult RunCli(const fs::path& logs, const std::vector<std::string>& args, bool unprivileged,
                 const fs::path& program = kCli) {
    const fs::path outPath = logs / "stdout";
    const fs::path errPath = logs / "stderr";
    std::vector<std::string> all = {program.string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // A child under the leak checker would otherwise list its suppressions on standard error.
    std::vector<std::string> environment;
    std::string leakOptions = "LSAN_OPTIONS=print_suppressions=0";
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
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::optional<Identity> nobody = unprivileged ? UnprivilegedIdentity() : std::nullopt;

    const pid_t child = ::fork();
    if (child == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
            ::dup2(err, 2) < 0) {
            ::_exit(126);
        }
        if (nobody && (::setgroups(0, nullptr) != 0 || ::setgid(nobody->gid) != 0 ||
                       ::setuid(nobody->uid) != 0)) {
            ::_exit(125);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    CliResult result;
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) {
        ADD_FAILURE() << "could not run " << program << ": " << std::strerror(errno);
        return result;
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.err = ReadFile(errPath);
    return result;
}

// The folder a case runs in, with the picture given to the converter and the output it is
// asked to write; the output holds an earlier version wherever its folder exists.
struct Scene {
    fs::path dir;
    fs::path picture;
    fs::path output;
    bool unprivileged = false;
    fs::path program = kCli;  // the converter to run; a copy nobody can reach when needed
};

enum class Blamed { kPicture, kOutput };

struct BadCase {
    const char* name;
    // Makes the picture (and anything else the case needs); returns false with a reason when
    // the case cannot run here.
    std::function<bool(Scene&, std::string* skip)> prepare;
    Blamed blamed;
    const char* reason;  // as ReasonMatches takes it
};

bool Picture(Scene& scene, const ByteString& bytes) {
    WriteFile(scene.picture, bytes);
    return true;
}

bool GoodPictureIn(Scene& scene) {
    return Picture(scene, GoodPicture(PictureFormat::kBmp, 24, 16));
}

// Makes the case run as nobody under root, with the folder and the earlier output nobody's
// and a converter nobody can run; false when permission bits cannot be made to bind.
bool Unprivileged(Scene& scene, std::string* skip) {
    if (!PermissionCasesCanRun(skip, {scene.dir})) return false;
    scene.program = ProgramForUnprivileged(kCli, skip);
    if (scene.program.empty()) return false;
    scene.unprivileged = true;
    GiveToUnprivileged(scene.dir);
    GiveToUnprivileged(scene.output);
    return true;
}

// Fills the small file system the output goes to, with an earlier output in it.
bool FullDisk(Scene& scene, std::string* skip) {
    const fs::path disk = scene.dir / "disk";
    if (!MountFullDisk(disk, skip)) return false;
    scene.output = disk / scene.output.filename();
    WriteFile(scene.output, ByteString(kEarlier.begin(), kEarlier.end()));
    FillUp(disk);
    return GoodPictureIn(scene);
}

// Makes the case's folder shared like /tmp (sticky, everyone may write) and plants in it a
// symbolic link of another user's at `link`, pointing at a file or folder outside holding the
// earlier output, as someone lying in wait would. Needs root to give the link away.
bool PlantedLink(Scene& scene, const fs::path& link, bool toFolder, std::string* skip) {
    const std::optional<Identity> other = UnprivilegedIdentity();
    if (!other) {
        *skip = "giving a link to another user needs root and a \"nobody\" user";
        return false;
    }
    const fs::path elsewhere = scene.dir.string() + "-elsewhere";
    fs::create_directories(elsewhere);
    fs::rename(scene.output, elsewhere / scene.output.filename());
    fs::create_symlink(toFolder ? elsewhere : elsewhere / scene.output.filename(), link);
    if (::lchown(link.c_str(), other->uid, other->gid) != 0) {
        *skip = "the link could not be given to another user";
        return false;
    }
    ::chmod(scene.dir.c_str(), 01777);
    if (toFolder) scene.output = link / scene.output.filename();
    return GoodPictureIn(scene);
}

const BadCase kOtherCases[] = {
    {"PictureIsAFolder",
     [](Scene& s, std::string*) {
         fs::create_directory(s.picture);
         return true;
     },
     Blamed::kPicture, "it is a folder"},
    {"PictureMissing", [](Scene&, std::string*) { return true; }, Blamed::kPicture,
     "file not found"},
    {"PictureUnreadable",
     [](Scene& s, std::string* skip) {
         GoodPictureIn(s);
         ::chmod(s.picture.c_str(), 0);
         return Unprivileged(s, skip);
     },
     Blamed::kPicture, "permission denied"},
    {"OutputFolderMissing",
     [](Scene& s, std::string*) {
         s.output = s.dir / "no such folder" / s.output.filename();
         return GoodPictureIn(s);
     },
     Blamed::kOutput, "the folder does not exist"},
    {"OutputReadOnly",
     [](Scene& s, std::string* skip) {
         GoodPictureIn(s);
         if (!Unprivileged(s, skip)) return false;
         ::chmod(s.output.c_str(), 0444);
         return true;
     },
     Blamed::kOutput, "permission denied"},
    {"OutputFolderReadOnly",
     [](Scene& s, std::string* skip) {
         GoodPictureIn(s);
         if (!Unprivileged(s, skip)) return false;
         ::chmod(s.dir.c_str(), 0555);
         return true;
     },
     Blamed::kOutput, "permission denied"},
    {"DiskFull", FullDisk, Blamed::kOutput, "the disk is full"},
    {"OutputIsALinkPlantedInASharedFolder",
     [](Scene& s, std::string* skip) { return PlantedLink(s, s.output, false, skip); },
     Blamed::kOutput, "reached through a link that another user owns in the shared folder ..."},
    {"OutputFolderIsALinkPlantedInASharedFolder",
     [](Scene& s, std::string* skip) { return PlantedLink(s, s.dir / "art", true, skip); },
     Blamed::kOutput, "reached through a link that another user owns in the shared folder ..."},
};

// The damaged pictures, then the other cases.
std::vector<BadCase> BadCases() {
    std::vector<BadCase> cases;
    for (const DamagedPicture& damaged : DamagedPictures()) {
        const auto make = damaged.bytes;
        cases.push_back({damaged.name,
                         [make](Scene& s, std::string*) { return Picture(s, make()); },
                         Blamed::kPicture, damaged.reason});
    }
    cases.insert(cases.end(), std::begin(kOtherCases), std::end(kOtherCases));
    return cases;
}

// The output formats the converter writes through different paths: the text writer, the
// HTML writer, and the glyph renderer with an encoder.
const char* const kOutputs[] = {"txt", "html", "png"};

using BadInputParam = std::tuple<BadCase, const char*>;

void PrintTo(const BadCase& bad, std::ostream* out) {
    *out << bad.name;
}

class CliBadInputTest : public ::testing::TestWithParam<BadInputParam> {
  protected:
    void SetUp() override {
        scene_.dir =
            fs::temp_directory_path() / ("glyphcast-bad-input-" + std::to_string(::getpid()) + "-" +
                                         std::to_string(counter_++));
        fs::remove_all(scene_.dir);
        fs::create_directories(scene_.dir);
        logs_ = scene_.dir.string() + "-logs";
        fs::create_directories(logs_);
        scene_.picture = scene_.dir / "picture";
        scene_.output = scene_.dir / (std::string("out.") + std::get<1>(GetParam()));
        WriteFile(scene_.output, ByteString(kEarlier.begin(), kEarlier.end()));
    }
    void TearDown() override {
        ::chmod(scene_.dir.c_str(), 0755);
        const fs::path disk = scene_.dir / "disk";
        ::umount2(disk.c_str(), MNT_DETACH);
        std::error_code ignored;
        fs::remove_all(scene_.dir, ignored);
        fs::remove_all(scene_.dir.string() + "-elsewhere", ignored);
        fs::remove_all(logs_, ignored);
    }

    Scene scene_;
    fs::path logs_;
    static inline int counter_ = 0;
};

TEST_P(CliBadInputTest, FailsWithTheFileAndReasonAndKeepsTheEarlierOutput) {
    const BadCase& bad = std::get<0>(GetParam());
    std::string skip;
    if (!bad.prepare(scene_, &skip)) GTEST_SKIP() << skip;
    const fs::path outputFolder = scene_.output.parent_path();
    const bool hadEarlier = fs::exists(scene_.output);
    const std::vector<std::string> before =
        fs::is_directory(outputFolder) ? FolderEntries(outputFolder) : std::vector<std::string>{};

    const CliResult result = RunCli(
        logs_, {scene_.picture.string(), "-o", scene_.output.string(), "-m", "2", "-s", "100"},
        scene_.unprivileged, scene_.program);

    std::cout << "[   SHOWN  ] exit " << result.status << ": " << result.err;
    EXPECT_EQ(result.status, 1) << result.err;
    const fs::path blamed = bad.blamed == Blamed::kPicture ? scene_.picture : scene_.output;
    const std::string start = "glyphcast-cli: " + blamed.string() + ": ";
    ASSERT_GE(result.err.size(), start.size() + 1) << result.err;
    EXPECT_EQ(result.err.substr(0, start.size()), start) << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line only: " << result.err;
    const std::string shown = result.err.substr(start.size(), result.err.size() - start.size() - 1);
    EXPECT_TRUE(ReasonMatches(shown, bad.reason))
        << "shown: " << shown << "\nexpected: " << bad.reason;

    if (hadEarlier) {
        ::chmod(scene_.output.c_str(), 0644);
        EXPECT_EQ(ReadFile(scene_.output), kEarlier) << "the earlier output was changed";
    }
    if (fs::is_directory(outputFolder)) {
        ::chmod(scene_.dir.c_str(), 0755);
        EXPECT_EQ(FolderEntries(outputFolder), before) << "a file was left or removed";
    }
}

std::string CaseName(const ::testing::TestParamInfo<BadInputParam>& param) {
    return std::string(std::get<0>(param.param).name) + "_" + std::get<1>(param.param);
}

INSTANTIATE_TEST_SUITE_P(Cases, CliBadInputTest,
                         ::testing::Combine(::testing::ValuesIn(BadCases()),
                                            ::testing::ValuesIn(kOutputs)),
                         CaseName);

// A file cut in its pixel data is still a picture of the declared size for the decoders of
// JPEG, PNG, Targa, TIFF, GIF and WebP: what was decoded shows, and the rows never reached
// stay black.
struct CutCase {
    const char* name;
    PictureFormat format;
};

const CutCase kCutCases[] = {
    {"Jpeg", PictureFormat::kJpeg}, {"Png", PictureFormat::kPng}, {"Targa", PictureFormat::kTarga},
    {"Tiff", PictureFormat::kTiff}, {"Gif", PictureFormat::kGif}, {"Webp", PictureFormat::kWebp},
};

void PrintTo(const CutCase& cut, std::ostream* out) {
    *out << cut.name;
}

// A folder of its own for each test.
class CliCutTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("glyphcast-cut-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    fs::path dir_;
    static inline int counter_ = 0;
};

class CliCutPixelsTest : public CliCutTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CliCutPixelsTest, ConvertsWhatWasDecodedAndLeavesTheRestBlack) {
    constexpr int kSide = 64;
    const ByteString good = GoodPicture(GetParam().format, kSide, kSide);
    const fs::path picture = dir_ / "picture";
    const fs::path output = dir_ / "out.txt";
    WriteFile(picture, Cut(good, good.size() * 6 / 10));

    const CliResult result =
        RunCli(dir_, {picture.string(), "-o", output.string(), "-s", "100"}, false);
    ASSERT_EQ(result.status, 0) << result.err;

    // One line per pixel row; the picture is bright everywhere, so black shows only where the
    // decoder stopped.
    std::istringstream text(ReadFile(output));
    std::vector<std::string> rows;
    for (std::string row; std::getline(text, row);) rows.push_back(row);
    ASSERT_EQ(rows.size(), static_cast<size_t>(kSide));
    const std::string black(kSide, '#');
    EXPECT_EQ(rows.front().find('#'), std::string::npos) << "top row: " << rows.front();
    EXPECT_EQ(rows.back().substr(0, kSide), black) << "bottom row: " << rows.back();
}

// A JPEG that lacks only its end marker holds every row: nothing of it may turn black.
TEST_F(CliCutTest, JpegWithoutItsEndMarkerConvertsWhole) {
    constexpr int kSide = 64;
    const ByteString good = GoodPicture(PictureFormat::kJpeg, kSide, kSide);
    ASSERT_EQ(good[good.size() - 2], 0xFF);
    ASSERT_EQ(good[good.size() - 1], 0xD9);
    const fs::path picture = dir_ / "picture";
    const fs::path output = dir_ / "out.txt";
    WriteFile(picture, Cut(good, good.size() - 2));

    const CliResult result =
        RunCli(dir_, {picture.string(), "-o", output.string(), "-s", "100"}, false);
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string text = ReadFile(output);
    EXPECT_EQ(text.size(), static_cast<size_t>((kSide + 2) * kSide));
    EXPECT_EQ(text.find('#'), std::string::npos) << text;
}

// Damage that ends a picture early in every format is reported, as the picture converts: a
// run never ends with status 0 in silence over a picture it could not read whole.
class CliDamageReportTest
    : public CliCutTest,
      public ::testing::WithParamInterface<std::tuple<CutPicture, const char*>> {};

TEST_P(CliDamageReportTest, ConvertsWithTheDamageReported) {
    const CutPicture& cut = std::get<0>(GetParam());
    const fs::path picture = dir_ / "picture";
    const fs::path output = dir_ / (std::string("out.") + std::get<1>(GetParam()));
    WriteFile(picture, cut.bytes());

    const CliResult result =
        RunCli(dir_, {picture.string(), "-o", output.string(), "-s", "100"}, false);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "glyphcast-cli: " + picture.string() + ": " + cut.damage + "\n");
    EXPECT_TRUE(fs::exists(output));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, CliDamageReportTest,
    ::testing::Combine(::testing::ValuesIn(CutPictures()), ::testing::Values("txt", "png")),
    [](const ::testing::TestParamInfo<std::tuple<CutPicture, const char*>>& p) {
        return std::string(std::get<0>(p.param).name) + "_" + std::get<1>(p.param);
    });

// What a decode may set aside (--max-memory) and inflate (--max-work) holds for every format: each
// case's file needs more than its limits allow and is refused from its headers with the reason, or,
// with the limit raised or decoded by another way that needs less, converts.
struct BudgetCase {
    const char* name;
    ByteString (*bytes)();
    std::vector<std::string> args;
    int status;
    const char* err;  // after "glyphcast-cli: PICTURE: "
};

ByteString FlatWebp(bool lossless, bool alpha) {
    testing::WebpSpec spec;
    spec.width = 1024;
    spec.height = 1024;
    spec.lossless = lossless;
    spec.pixels.assign(size_t{1024} * 1024, MakeColour(90, 160, 200));
    if (alpha) {
        for (int i = 0; i < 1024 * 1024; ++i) spec.alpha.push_back(uint8_t(i * 7));
    }
    return testing::EncodeWebp(spec);
}

ByteString ProgressiveGreyJpeg() {
    testing::JpegSpec spec;
    spec.width = 2048;
    spec.height = 2048;
    spec.components = 1;
    spec.progressive = true;
    spec.samples.assign(size_t{2048} * 2048, 128);
    return testing::EncodeJpeg(spec);
}

const BudgetCase kBudgetCases[] = {
    {"ProgressiveJpeg",
     ProgressiveGreyJpeg,
     {"-W", "80", "--max-memory", "5"},
     1,
     "progressive JPEG file needs 9 MB to decode, more than the 5 MB limit (raise with "
     "--max-memory)"},
    {"ProgressiveJpegInTiff",
     [] { return BadFile("tiff-jpeg-progressive-6000-grey.tif"); },
     {"-W", "80", "--max-memory", "40"},
     1,
     "TIFF file with JPEG strips of 6000 rows needs 110 MB to decode, more than the 40 MB "
     "limit (raise with --max-memory)"},
    {"LosslessWebpAtItsOwnSize",
     [] { return FlatWebp(true, false); },
     {"-s", "100", "--max-memory", "5"},
     1,
     "lossless WebP file needs 9 MB to decode, more than the 5 MB limit (raise with "
     "--max-memory)"},
    // Scaled by libwebp while it decodes: its rows never take the picture's size.
    {"LosslessWebpScaled",
     [] { return FlatWebp(true, false); },
     {"-W", "80", "--max-memory", "5"},
     0,
     nullptr},
    {"WebpWithLosslessAlpha",
     [] { return FlatWebp(false, true); },
     {"-W", "80", "--max-memory", "5"},
     1,
     "WebP file with transparency needs 6 MB to decode, more than the 5 MB limit (raise with "
     "--max-memory)"},
    // One strip as tall as the picture, put a few rows at a time: only the strip is held.
    {"TiffOneBitStripAsTallAsThePicture",
     [] { return BadFile("tiff-1bit-16384-one-strip.tif"); },
     {"-W", "80", "--max-memory", "40"},
     0,
     nullptr},
    {"PngInflatingToGigabytes",
     [] { return BadFile("png-16384-rgba16-paeth-zeros.png"); },
     {"-W", "80", "--max-work", "2000"},
     1,
     "PNG file needs 2.2 GB of data decompressed to decode, more than the 2.0 GB limit (raise "
     "with --max-work)"},
    // Its data is cut after a row: with the limit raised it is decoded as far as it goes.
    {"PngInflatingWithinARaisedLimit",
     [] { return BadFile("png-16384-rgba16-paeth-zeros.png"); },
     {"-W", "80", "--max-work", "2200"},
     0,
     "damaged data after row 0; the rest is black"},
};

class CliBudgetTest : public CliCutTest, public ::testing::WithParamInterface<BudgetCase> {};

TEST_P(CliBudgetTest, RefusesWhatNeedsMoreThanTheLimitsAllow) {
    const BudgetCase& budget = GetParam();
    const fs::path picture = dir_ / "picture";
    const fs::path output = dir_ / "out.txt";
    WriteFile(picture, budget.bytes());
    std::vector<std::string> args = {picture.string(), "-o", output.string()};
    args.insert(args.end(), budget.args.begin(), budget.args.end());

    const CliResult result = RunCli(dir_, args, false);
    EXPECT_EQ(result.status, budget.status) << result.err;
    const std::string said = budget.err != nullptr
                                 ? "glyphcast-cli: " + picture.string() + ": " + budget.err + "\n"
                                 : "";
    EXPECT_EQ(result.err, said);
    EXPECT_EQ(fs::exists(output), budget.status == 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, CliBudgetTest, ::testing::ValuesIn(kBudgetCases),
                         [](const ::testing::TestParamInfo<BudgetCase>& param) {
                             return std::string(param.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(Formats, CliCutPixelsTest, ::testing::ValuesIn(kCutCases),
                         [](const ::testing::TestParamInfo<CutCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace glyphcast::reliability
