/*
 * Walks the lines once, either appending each to the last paragraph or starting a new one, as
 * decided from the line and the one before it.
 */
#include "window/GuideText.h"

#include <QStringList>

namespace {

bool IsBlank(const QString& line) {
    return line.trimmed().isEmpty();
}

bool IsIndented(const QString& line) {
    return line.startsWith(' ');
}

bool IsRule(const QString& line) {
    // An empty line has as many dashes as characters, none, so it is excluded first.
    return !line.isEmpty() && line.count('-') == line.size();
}

// Whether line continues the paragraph of previous.
bool Continues(const QString& previous, const QString& line) {
    if (IsBlank(previous) || IsBlank(line)) return false;
    if (IsIndented(previous) || IsIndented(line)) return false;
    return !IsRule(previous) && !IsRule(line);
}

} // namespace

QString ReflowedGuide(const std::vector<std::string>& lines) {
    // The closing lines (a greeting and a name) keep their breaks.
    size_t closing = lines.size();
    // With 13 lines and the last blank one at index 10, closing is 11 and the final two stay
    // apart. Without a blank line closing stays at the end and nothing is held back.
    for (size_t i = lines.size(); i > 0; --i) {
        if (IsBlank(QString::fromStdString(lines[i - 1]))) {
            closing = i;
            break;
        }
    }
    QStringList paragraphs;
    QString previous;
    for (size_t i = 0; i < lines.size(); ++i) {
        QString line = QString::fromStdString(lines[i]);
        if (IsBlank(line)) line.clear();
        if (i > 0 && i < closing && Continues(previous, line))
            paragraphs.last() += ' ' + line.trimmed();
        else
            paragraphs << line;
        previous = line;
    }
    return paragraphs.join('\n');
}
