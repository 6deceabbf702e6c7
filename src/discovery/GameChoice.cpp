/*
 * Stores one Wine prefix as the first line of a small text file and reads it back through the same
 * computed path.
 */
#include "discovery/GameChoice.h"

#include "base/TextFile.h"
#include "platform/Program.h"

std::string GameChoiceFile() {
    std::string config = EnvironmentValue("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is treated like an unset one.
    if (config.empty() || config[0] != '/') config = EnvironmentValue("HOME") + "/.config";
    return config + "/skarnveil-maps/wine-prefix";
}

std::string RememberedPrefix() {
    std::string text;
    if (!ReadTextFile(GameChoiceFile(), text)) return "";
    size_t end = text.find('\n');
    return end == std::string::npos ? text : text.substr(0, end);
}

void RememberPrefix(const std::string& prefix) {
    WriteTextFile(GameChoiceFile(), prefix + "\n");
}
