#include "base/Utilities.h"

#include "base/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/Stream.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Bit b of n sets bit 7 - b of the entry, so 0x06 maps to 0x60 and 0x01 to 0x80.
constexpr std::array<uint8_t, 256> MakeReverseTable() {
    std::array<uint8_t, 256> table{};
    for (int n = 0; n < 256; ++n) {
        uint8_t r = 0;
        for (int b = 0; b < 8; ++b)
            if (n & (1 << b)) r |= static_cast<uint8_t>(0x80 >> b);
        table[n] = r;
    }
    return table;
}

constexpr auto kReverse = MakeReverseTable();

char UpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// A forward slash does not count here; callers that may get one convert it first.
size_t LastSeparator(const std::string& path) {
    return path.find_last_of("\\:");
}

} // namespace

const std::array<uint8_t, 256> kBitReverseTable = kReverse;

std::vector<std::string> SplitAt(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        // With no separator left, the length is still at least what remains, and substr cuts it to
        // the end. "a,,b" gives "a", "" and "b"; an empty text gives one empty piece.
        pieces.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return pieces;
        start = end + 1;
    }
}

std::string UpperCaseAscii(std::string text) {
    for (char& c : text) c = UpperAscii(c);
    return text;
}

// Greedy star matching: on a mismatch only the last star takes one more character, so
// the work is at most the text's length times the pattern's, whatever the stars.
bool WildcardMatch(const std::string& t, size_t i, const std::string& p, size_t j) {
    // Positions i and j count from 1. An empty text matches only an empty pattern, not even a lone
    // star.
    if (t.empty()) return p.empty();
    // As a whole pattern, "*.*" also accepts names that have no dot.
    if (j == 1 && (p == "*.*" || p == "*")) return true;
    if (p.empty()) return i == t.size() + 1;
    if (i > t.size() + 1) // past the text's end: only an empty or lone final star remains
        return j > p.size() || (j == p.size() && p[j - 1] == '*');
    size_t ti = i - 1, pi = std::min(j - 1, p.size());
    size_t star = std::string::npos, resume = 0;
    while (ti < t.size()) {
        // The star first takes nothing; resume marks where its run ends. For "aXbb" against "a*b",
        // the star takes X, then b matches too early with text left over, so the star takes that b
        // as well and the last b completes the match.
        if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            resume = ti;
        } else if (pi < p.size() && (p[pi] == '?' || p[pi] == t[ti])) {
            ++ti;
            ++pi;
        } else if (star != std::string::npos) {
            pi = star + 1;
            ti = ++resume;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

bool NameFitsMask(const std::string& name, const std::string& mask) {
    std::string n = UpperCaseAscii(name), m = UpperCaseAscii(mask);
    std::string maskDir = DirectoryPart(m);
    // A mask without a directory accepts the name in any folder.
    if (!maskDir.empty() && !WildcardMatch(DirectoryPart(n), 1, maskDir, 1)) return false;
    return WildcardMatch(FilePart(n), 1, FilePart(m), 1);
}

// A single leading backslash does not make a path rooted: "\dir\f" is pfRelative, while "C:f" is
// pfRooted.
TAbPathForm ClassifyPath(const std::string& text) {
    if (text.find("\\\\") != std::string::npos || text.find(':') != std::string::npos)
        return pfRooted;
    if (text.find_first_of("\\/") != std::string::npos) return pfRelative;
    return pfBareName;
}

std::string DirectoryPart(const std::string& path) {
    size_t at = LastSeparator(path);
    // The separator stays with the directory, so DirectoryPart and FilePart joined give the path
    // back.
    return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

std::string FilePart(const std::string& path) {
    size_t at = LastSeparator(path);
    return at == std::string::npos ? path : path.substr(at + 1);
}

// Fewer than n backslashes yield the text's length, so a prefix cut there is the whole text. In
// "a\b\c" the second one is at offset 3.
int32_t NthBackslashOffset(const std::string& text, int32_t n) {
    int32_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\\' && ++seen == n) return static_cast<int32_t>(i);
    return static_cast<int32_t>(text.size());
}

// drive is written only when one is found, so callers pass it in empty.
void SplitFileSpec(const std::string& spec, std::string& drive, std::string& directory,
                   std::string& name) {
    std::string s = spec;
    SlashesToBackslashes(s);
    name = FilePart(s);
    directory = DirectoryPart(s);
    if (directory.find("\\\\") != std::string::npos) {
        // The fourth backslash ends the share: "\\srv\share\dir\" gives k = 11, drive
        // "\\srv\share" and directory "dir\".
        int32_t k = NthBackslashOffset(directory, 4);
        drive = directory.substr(0, static_cast<size_t>(k));
        directory.erase(0, std::min(directory.size(), static_cast<size_t>(k) + 1));
    } else if (size_t colon = directory.find(':'); colon != std::string::npos) {
        drive = directory.substr(0, colon + 1);
        directory.erase(0, colon + 1);
        if (!directory.empty() && directory[0] == '\\') directory.erase(0, 1);
    }
}

void SplitPathParts(const std::string& directory, std::vector<std::string>& parts) {
    if (directory.empty()) return;
    std::string d = directory;
    // Without this, the closing backslash would add an empty last part.
    if (d.back() == '\\') d.pop_back();
    size_t start = 0;
    for (;;) {
        size_t at = d.find('\\', start);
        parts.push_back(d.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
}

void DropDriveFromPath(std::string& path) {
    std::string drive, directory, name;
    SplitFileSpec(path, drive, directory, name);
    // "C:/a/b.txt" becomes "a\b.txt": the root backslash goes with the drive, and slashes come
    // back converted.
    path = directory + name;
}

void StripLeadingParentRefs(std::string& path) {
    while (path.rfind("..\\", 0) == 0) path.erase(0, 3);
}

void SlashesToBackslashes(std::string& text) {
    for (char& c : text)
        if (c == '/') c = '\\';
}

void SpanImageName(std::string& fileName, uint16_t imageNumber) {
    int n = imageNumber % 100;
    // Separators are searched for too, so that a dot in a folder name is not taken for the
    // extension.
    size_t dot = fileName.find_last_of(".\\:");
    std::string ext;
    if (dot != std::string::npos && fileName[dot] == '.') ext = fileName.substr(dot);
    ext = ext.substr(0, 4);
    char digits[4];
    std::snprintf(digits, sizeof digits, "%.2d", n);
    // The extension's first letter is kept before the number: for image 5, "set.zip" becomes
    // "set.z05" and "set" becomes "set.05". Image 100 wraps to 00.
    std::string newExt = ext.size() < 2 ? std::string(".") + digits : ext.substr(0, 2) + digits;
    if (dot != std::string::npos && fileName[dot] == '.')
        fileName.replace(dot, std::string::npos, newExt);
    else
        fileName += newExt;
}

// Linux keeps no short aliases: each piece is checked for existence and kept as it is.
std::string ToShortPathName(const std::string& path) {
    std::string drive, directory, name;
    SplitFileSpec(path, drive, directory, name);
    std::vector<std::string> parts;
    SplitPathParts(directory, parts);
    std::string result = drive + "\\", walk = drive;
    for (const auto& piece : parts) {
        walk += "\\" + piece;
        if (FileSystem().GetAttributes(walk) < 0) throw EAbPathNotFound();
        result += piece + "\\";
    }
    walk += "\\" + name;
    if (FileSystem().GetAttributes(walk) < 0) throw EAbFileNotFound();
    return result + name;
}

bool IsExistingDirectory(const std::string& name) {
    // A name with wildcards is a mask, so the disk is not asked.
    if (name.find_first_of("*?") != std::string::npos) return false;
    int64_t attributes = FileSystem().GetAttributes(name);
    return attributes >= 0 && (attributes & faDirectory) != 0;
}

void MakeDirectoryPath(const std::string& path) {
    if (IsExistingDirectory(path)) return;
    // The first prefix must reach past the root, which cannot be created: "C:\a\b" starts with
    // "C:\a", and "\\srv\share\a" needs the fifth backslash to include "a".
    int32_t n = path.find("\\\\") != std::string::npos ? 5 : 2;
    std::string prefix;
    do {
        prefix = path.substr(0, static_cast<size_t>(NthBackslashOffset(path, n)));
        if (!IsExistingDirectory(prefix)) {
            int error = FileSystem().CreateDirectory(prefix);
            // The system's error number travels in the exception, and ClassifyException reports it
            // under ecIoResult.
            if (error != 0) throw EInOutError(std::strerror(error), error);
        }
        ++n;
    } while (prefix.size() < path.size());
}

void ForceDirectories(const std::string& folder) {
    if (folder.empty()) throw EInOutError("Unable to create directory", ENOENT);
    std::string dir = folder;
    if (dir.back() == '\\') dir.pop_back();
    if (dir.size() < 3 || IsExistingDirectory(dir)) return;
    std::string parent = DirectoryPart(dir);
    if (parent == dir) return;
    ForceDirectories(parent);
    int error = FileSystem().CreateDirectory(dir);
    // Another process may have made it meanwhile.
    if (error != 0 && !IsExistingDirectory(dir)) throw EInOutError(std::strerror(error), error);
}

// A folder that does not exist is replaced by the temporary folder. Without create, the name is
// fixed and no file is made.
std::string MakeTempFileName(const std::string& folder, bool create) {
    std::string dir = IsExistingDirectory(folder) ? folder : FileSystem().TempFolder();
    if (!dir.empty() && dir.back() != '\\') dir += '\\';
    if (!create) return dir + "VMS1.tmp";
    return FileSystem().CreateUniqueFile(dir + "VMS");
}

bool IsRemovableDrive(const std::string& path) {
    return FileSystem().IsRemovableDrive(path);
}

int32_t DriveFreeBytes(const std::string& path) {
    int64_t bytes = FileSystem().DriveFreeBytes(path);
    // Larger amounts are capped, so 5 GB free reads as 2147483647.
    return bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes);
}

int SetDriveVolumeLabel(const std::string& label, char drive) {
    return FileSystem().SetVolumeLabel(label.substr(0, 11), drive);
}

void TruncateFileStream(TFileStream& stream, int64_t size) {
    // Moving first keeps the position from lying beyond the new end.
    stream.Seek(size, soBeginning);
    stream.SetSize(size);
}

void CollectFiles(const std::string& spec, uint32_t attributeMask, std::vector<std::string>& list,
                  bool recurse) {
    std::string dir = DirectoryPart(spec), mask = FilePart(spec);
    std::vector<std::string> files, folders;
    for (const std::string& found : FileSystem().ListFolder(dir)) {
        bool isDir = IsExistingDirectory(dir + found);
        if (isDir) folders.push_back(found);
        // Folders are listed only when the mask includes faDirectory; its other bits are not
        // looked at. Unlike NameFitsMask, this match respects case.
        if ((!isDir || (attributeMask & faDirectory)) && WildcardMatch(found, 1, mask, 1))
            files.push_back(found);
    }
    for (const auto& f : files) list.push_back(dir + f);
    if (!recurse) return;
    // DirectoryPart may end in a colon, as for "C:*.txt", so the backslash is added before folder
    // names are joined on.
    if (!dir.empty() && dir.back() != '\\') dir += '\\';
    // Every subfolder is entered, whether or not its own name fits the mask, and its finds follow
    // those of this folder.
    for (const auto& f : folders) CollectFiles(dir + f + "\\" + mask, attributeMask, list, true);
}

uint8_t PercentDone(int64_t done, int64_t total) {
    // In 128 bits: the rounding and the product stay in range for any two 64-bit values
    // (a declared size of 2^63 - 1 included).
    __int128 part = done, whole = total;
    if (whole > 16384000) {
        whole = (whole + 128) >> 8;
        part = (part + 128) >> 8;
    }
    if (whole <= 0 || part <= 0) return 0;
    if (whole <= part) return 100;
    return static_cast<uint8_t>(part * 100 / whole);
}

// Each byte is reversed and the two change places, so 0x0001 becomes 0x8000. The upper 16 bits are
// kept.
void ReverseLow16Bits(uint32_t& value) {
    uint32_t low = kBitReverseTable[(value >> 8) & 0xFF];
    uint32_t high = kBitReverseTable[value & 0xFF];
    value = (value & 0xFFFF0000u) | (high << 8) | low;
}

uint32_t SmallerOf(uint32_t a, uint32_t b) {
    return b < a ? b : a;
}
