// The guide beside the log, re-flowed: its lines joined into paragraphs that wrap at the
// memo's width. A line break stays only at a paragraph's end (an empty line), around an
// indented line (the example path), after the title and its rule, and in the closing
// lines after the last empty one.
#pragma once

#include <QString>

#include <string>
#include <vector>

QString ReflowedGuide(const std::vector<std::string>& lines);
