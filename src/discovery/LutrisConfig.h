// The Wine prefix of a game in a Lutris game file (YAML): the scalar "prefix:" of the
// top-level "game:" mapping. Only that one key is read; the rest of YAML is not needed.
#pragma once

#include <string>

// The prefix, or empty when the file names none. A leading "~/" is left as it stands.
std::string LutrisGamePrefix(const std::string& yamlText);
// The game's slug from its file name: "skarnveil-1700000000.yml" gives "skarnveil".
std::string LutrisSlugOfFile(const std::string& fileName);
