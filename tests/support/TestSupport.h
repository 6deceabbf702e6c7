// Helpers shared by the tests: temporary folders, fixtures and small file utilities.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// Built with ThreadSanitizer (as the test programs and the program they run are): its
// handlers of signals wait until a blocking read returns, and its shadow memory counts in
// every peak of memory.
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

  private:
    std::filesystem::path path_;
};

std::filesystem::path FixturePath(const std::string& relative);
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
// A file's whole content as text; empty when it cannot be read.
std::string ReadText(const std::filesystem::path& path);
// Replaces a file's content with text, making its missing folders.
void WriteText(const std::filesystem::path& path, const std::string& text);
std::string Sha256Hex(const std::vector<uint8_t>& bytes);
// The bytes of a text.
std::vector<uint8_t> BytesOf(const std::string& text);
// Every name in a folder tree (files, folders and links), relative to it.
std::set<std::string> NamesUnder(const std::filesystem::path& root);
// The CRC-32 of bytes as zip stores it, computed by zlib, independent of the engine.
uint32_t Crc32Of(const std::vector<uint8_t>& bytes);
// The engine's running form: crc continued over count bytes, without the start value
// and final complement that the stored CRC has.
uint32_t RunningCrc32Of(uint32_t crc, const uint8_t* bytes, size_t count);

// Runs a shell command; returns its exit status and fills output with its stdout.
int RunCommand(const std::string& command, std::string* output = nullptr);

// Runs command, which makes the traditionally encrypted archive at archive (removed
// first), again until no entry's one-byte password check passes for more than one of
// passwords (the empty one always among them): with a random encryption header, a wrong
// password passes the check of an entry once in 256 archives, and its test would fail
// by chance. Returns the command's last status.
int MakeWithDistinctPasswordChecks(const std::string& command, const std::string& archive,
                                   const std::vector<std::string>& passwords);
// What a command run by RunCapturing did.
struct TCapturedRun {
    int status;
    std::string out;
    std::string err;
};
// Runs a shell command with no terminal on its standard input, keeping both outputs.
TCapturedRun RunCapturing(const std::string& command);
// text as one shell word.
std::string ShellQuoted(const std::string& text);
// Writes, with Python's zipfile, the archive at path of entries (name -> text), deflated
// or stored; extraScript (Python lines, the open archive as z) runs before it is closed.
// Returns the command's status.
int MakeTextZip(const std::filesystem::path& path,
                const std::vector<std::pair<std::string, std::string>>& entries,
                bool deflated = true, const std::string& extraScript = "");
// Writes, with Python's zipfile, an archive of one deflated entry "big.bin" of mebibytes
// MiB of zeros, streamed (data descriptor, no Zip64); returns the command's status.
int MakeZerosArchive(const std::filesystem::path& path, int mebibytes);

} // namespace testing_support

namespace testing_support {

// One entry row of the fixtures' MANIFEST.tsv.
struct ManifestEntry {
    std::string name; // stored bytes, %HH escapes decoded
    int method = 0;
    uint32_t flags = 0;
    int need = 0;
    int64_t csize = 0, size = 0;
    uint32_t crc = 0;
    std::string sha256; // empty for folder entries and where none is known
    std::string expect; // ok, dir, fail:bad-crc, ...
    std::string check;  // chk=crc / chk=time for encrypted entries, else empty
    int disk = 0;
};

// One archive (row) of MANIFEST.tsv.
struct ManifestArchive {
    std::string path;               // relative to the fixtures folder
    std::vector<std::string> parts; // for spanned sets, disk 0 first
    std::string category, password, expect;
    std::vector<ManifestEntry> entries;
};

const std::vector<ManifestArchive>& Manifest();
// The archives whose catalogue the engine reads, the ones that are only an end record
// included.
std::vector<std::string> ReadableArchives();
// A fixture path as a test name (letters and digits only).
std::string TestNameOf(std::string path);
const ManifestArchive& ManifestFor(const std::string& path);

} // namespace testing_support
