#pragma once

// The user's configuration: one small file, glyphcast/glyphcast.conf, in the XDG
// configuration folder ($XDG_CONFIG_HOME, else ~/.config). Values are plain text by key;
// what they mean is the program's business.

#include <optional>
#include <string>
#include <vector>

namespace glyphcast {

// The configuration file's full path.
std::string SettingsFilePath();

// The value stored under key, or nothing when the file or the key is missing.
std::optional<std::string> ReadSetting(const std::string& key);
// Stores the values; the file is written before these return.
void WriteSettings(const std::vector<std::pair<std::string, std::string>>& values);

std::vector<std::string> ReadSettingList(const std::string& key);
void WriteSettingList(const std::string& key, const std::vector<std::string>& values);

}  // namespace glyphcast
