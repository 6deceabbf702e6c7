#include "install/PackRecord.h"

#include "platform/CaseInsensitivePath.h"
#include "platform/Exceptions.h"
#include "base/Utilities.h"

#include <cerrno>
#include <ctime>
#include <sstream>

namespace {

constexpr const char* kHeader = "skarnveil-maps pack record 1";

// Names may hold any byte but NUL; the record is one field per tab, one item per line.
std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

std::string Unescaped(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        char next = text[++i];
        out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

bool IsMapName(const std::string& path) {
    if (path.size() < 4) return false;
    std::string extension = path.substr(path.size() - 4);
    return SameNameIgnoringCase(extension, ".txt") || SameNameIgnoringCase(extension, ".dat");
}

[[noreturn]] void Malformed(const std::string& why) {
    throw EInOutError("not a pack record: " + why, EINVAL);
}

} // namespace

int TPackRecord::MapCount() const {
    int count = 0;
    for (const auto& file : files)
        if (!file.written.empty() && IsMapName(file.path)) ++count;
    return count;
}

TRecordedFile* TPackRecord::FileAt(const std::string& path) {
    for (auto& file : files)
        if (SameNameIgnoringCase(file.path, path)) return &file;
    return nullptr;
}

std::string FormatRecord(const TPackRecord& record) {
    std::ostringstream out;
    out << kHeader << "\n"
        << "pack\t" << Escaped(record.pack) << "\n"
        << "sha256\t" << record.packSha256 << "\n"
        << "time\t" << record.time << "\n"
        << "sequence\t" << record.sequence << "\n"
        << "state\t" << (record.complete ? "complete" : "running") << "\n";
    for (const auto& file : record.files)
        out << "file\t" << Escaped(file.path) << "\t" << (file.written.empty() ? "-" : file.written)
            << "\t" << (file.replaced.empty() ? "-" : file.replaced) << "\n";
    return out.str();
}

TPackRecord ParseRecord(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kHeader) Malformed("no header");
    TPackRecord record;
    bool sawState = false;
    auto hash = [](const std::string& field) { return field == "-" ? std::string() : field; };
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        const std::vector<std::string> f = SplitAt(line, '\t');
        if (f[0] == "pack" && f.size() == 2) record.pack = Unescaped(f[1]);
        else if (f[0] == "sha256" && f.size() == 2) record.packSha256 = f[1];
        else if (f[0] == "time" && f.size() == 2) record.time = f[1];
        else if (f[0] == "sequence" && f.size() == 2) record.sequence = std::stoull(f[1]);
        else if (f[0] == "state" && f.size() == 2) {
            record.complete = f[1] == "complete";
            sawState = true;
        } else if (f[0] == "file" && f.size() == 4)
            record.files.push_back({Unescaped(f[1]), hash(f[2]), hash(f[3])});
        else Malformed("unknown line");
    }
    if (record.pack.empty() || !sawState) Malformed("incomplete");
    return record;
}

std::string RecordTimeNow() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
    return text;
}
