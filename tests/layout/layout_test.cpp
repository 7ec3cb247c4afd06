// The README's Layout table lists the source folders in the order of their dependencies. These
// tests read that table and the includes of every folder, so that a folder reaching down the
// table (a cycle in the making) or a folder the table does not list fails here.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "temporary_folder.h"

namespace glyphcast {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Folder name -> its row in the Layout table; folders named in one row share it.
std::map<std::string, int> LayoutRanks(const std::string& readme) {
    std::map<std::string, int> ranks;
    const size_t section = readme.find("\n## Layout");
    if (section == std::string::npos) return ranks;
    std::istringstream lines(readme.substr(section + 1));
    std::string line;
    std::getline(lines, line);  // the heading
    bool in_table = false;
    int row = 0;
    const std::regex folder("`([A-Za-z0-9_-]+)/`");
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] != '|') {
            if (in_table) break;
            continue;
        }
        in_table = true;
        const std::string first_cell = line.substr(0, line.find('|', 1));
        bool named = false;
        for (auto it = std::sregex_iterator(first_cell.begin(), first_cell.end(), folder);
             it != std::sregex_iterator(); ++it) {
            ranks[(*it)[1]] = row;
            named = true;
        }
        if (named) ++row;
    }
    return ranks;
}

bool IsSourceFile(const fs::path& path) {
    const std::string ext = path.extension().string();
    return ext == ".cpp" || ext == ".h" || ext == ".cc";
}

// Top-level folders holding C++ sources themselves; build trees and hidden folders aside.
std::vector<std::string> SourceFolders(const fs::path& root) {
    std::vector<std::string> folders;
    for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_directory() || name.starts_with(".") || name.starts_with("build")) continue;
        for (const fs::directory_entry& file : fs::directory_iterator(entry.path())) {
            if (file.is_regular_file() && IsSourceFile(file.path())) {
                folders.push_back(name);
                break;
            }
        }
    }
    return folders;
}

struct IncludeCheck {
    int includes_read = 0;
    std::vector<std::string> upward;  // "app/x.cpp includes cli/y.h"
};

// Every quoted include of a listed folder's sources that names a folder further down the table.
IncludeCheck CheckIncludes(const fs::path& root, const std::map<std::string, int>& ranks) {
    IncludeCheck check;
    const std::regex include(R"(^\s*#\s*include\s*"([A-Za-z0-9_-]+)/([^"]*)\")");
    for (const auto& [folder, rank] : ranks) {
        if (!fs::is_directory(root / folder)) continue;
        for (const fs::directory_entry& file : fs::recursive_directory_iterator(root / folder)) {
            if (!file.is_regular_file() || !IsSourceFile(file.path())) continue;
            std::istringstream lines(ReadAll(file.path()));
            std::string line;
            std::smatch found;
            while (std::getline(lines, line)) {
                if (!std::regex_search(line, found, include)) continue;
                ++check.includes_read;
                const auto target = ranks.find(found[1]);
                if (target != ranks.end() && target->second > rank) {
                    check.upward.push_back(fs::relative(file.path(), root).string() + " includes " +
                                           found[1].str() + "/" + found[2].str());
                }
            }
        }
    }
    return check;
}

std::string Joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += "\n  " + item;
    return text;
}

const fs::path kSource = GLYPHCAST_SOURCE_DIR;

TEST(LayoutTest, EveryFolderIncludesOnlyFoldersAboveItInTheReadme) {
    const std::map<std::string, int> ranks = LayoutRanks(ReadAll(kSource / "README.md"));
    ASSERT_GE(ranks.size(), 8u) << "the README's Layout table was not found or lost its rows";
    ASSERT_LT(ranks.at("base"), ranks.at("image"));
    ASSERT_LT(ranks.at("desktop"), ranks.at("app"));
    const IncludeCheck check = CheckIncludes(kSource, ranks);
    EXPECT_GT(check.includes_read, 200) << "the includes were not read";
    EXPECT_TRUE(check.upward.empty())
        << "includes against the table's order:" << Joined(check.upward);
}

TEST(LayoutTest, TheTableListsEverySourceFolderAndNoOther) {
    const std::map<std::string, int> ranks = LayoutRanks(ReadAll(kSource / "README.md"));
    ASSERT_FALSE(ranks.empty());
    for (const std::string& folder : SourceFolders(kSource)) {
        EXPECT_TRUE(ranks.contains(folder)) << folder << "/ is missing from the README's table";
    }
    for (const auto& [folder, rank] : ranks) {
        EXPECT_TRUE(fs::is_directory(kSource / folder))
            << "the README's table lists " << folder << "/, which does not exist";
    }
}

// The check itself on a small tree: a lower folder reaching up passes, a higher one reaching
// down is reported with its file, and a folder left out of the table is found.
TEST(LayoutTest, TheCheckReportsAnIncludeDownTheTableAndAnUnlistedFolder) {
    testing::TemporaryFolder tree("glyphcast-layout");
    const fs::path root = tree.path();
    const std::string readme =
        "# X\n\n## Layout\n\n| Folder | Holds |\n|---|---|\n| `low/` | a |\n"
        "| `high/`, `side/` | b |\n\nText with `elsewhere/` after the table.\n";
    const std::vector<std::pair<std::string, std::string>> files = {
        {"low/a.h", "#pragma once\n#include <vector>\n#include \"low/b.h\"\n"},
        {"high/c.cpp", "#include \"low/a.h\"\n#include \"side/d.h\"\n"},
        {"side/d.h", "#pragma once\n"},
        {"low/sub/e.cpp", "  # include \"high/c.h\"\n"},
        {"extra/f.cpp", "int f();\n"},
    };
    for (const auto& [name, text] : files) {
        fs::create_directories((root / name).parent_path());
        std::ofstream(root / name) << text;
    }
    const std::map<std::string, int> ranks = LayoutRanks(readme);
    EXPECT_EQ(ranks, (std::map<std::string, int>{{"low", 0}, {"high", 1}, {"side", 1}}));
    const IncludeCheck check = CheckIncludes(root, ranks);
    EXPECT_EQ(check.includes_read, 4);
    EXPECT_EQ(check.upward, std::vector<std::string>{"low/sub/e.cpp includes high/c.h"});
    std::vector<std::string> unlisted;
    for (const std::string& folder : SourceFolders(root)) {
        if (!ranks.contains(folder)) unlisted.push_back(folder);
    }
    EXPECT_EQ(unlisted, std::vector<std::string>{"extra"});
}

}  // namespace
}  // namespace glyphcast
