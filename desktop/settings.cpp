/*
 * Stores text by key in an INI file through QSettings. Each read or write opens its own QSettings
 * on a path worked out afresh from the environment, so no settings object is kept between calls.
 * Text is converted between UTF-8 and QString on the way in and out.
 */
#include "desktop/settings.h"

#include <QSettings>
#include <QStringList>

#include <cstdlib>
#include <memory>

namespace glyphcast {
namespace {

QString ToQt(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::unique_ptr<QSettings> Open() {
    return std::make_unique<QSettings>(ToQt(SettingsFilePath()), QSettings::IniFormat);
}

}  // namespace

std::string SettingsFilePath() {
    // The XDG rule: an absolute XDG_CONFIG_HOME, otherwise ~/.config.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string folder;
    // An unset, empty or relative value falls through to HOME.
    if (config != nullptr && config[0] == '/') {
        folder = config;
    } else {
        const char* home = std::getenv("HOME");
        folder = std::string(home != nullptr ? home : "") + "/.config";
    }
    return folder + "/glyphcast/glyphcast.conf";
}

std::optional<std::string> ReadSetting(const std::string& key) {
    const QVariant value = Open()->value(ToQt(key));
    // A key stored with empty text is still valid, so it returns an empty string, not nullopt.
    if (!value.isValid()) return std::nullopt;
    return value.toString().toUtf8().toStdString();
}

void WriteSettings(const std::vector<std::pair<std::string, std::string>>& values) {
    const std::unique_ptr<QSettings> settings = Open();
    // Keys not listed keep their stored values; for a repeated key the last value wins.
    for (const auto& [key, value] : values) settings->setValue(ToQt(key), ToQt(value));
    settings->sync();
}

std::vector<std::string> ReadSettingList(const std::string& key) {
    std::vector<std::string> values;
    // A missing key gives an empty list, and a lone stored string gives a list of one.
    for (const QString& value : Open()->value(ToQt(key)).toStringList()) {
        values.push_back(value.toUtf8().toStdString());
    }
    return values;
}

void WriteSettingList(const std::string& key, const std::vector<std::string>& values) {
    QStringList list;
    for (const std::string& value : values) list << ToQt(value);
    const std::unique_ptr<QSettings> settings = Open();
    settings->setValue(ToQt(key), list);
    settings->sync();
}

}  // namespace glyphcast
