#include "TestSupport.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <unistd.h>
#include <zlib.h>

namespace fs = std::filesystem;

namespace testing_support {

TempDir::TempDir() {
    // mkdtemp replaces the six X in place and creates the folder, so it needs a writable string.
    std::string pattern = (fs::temp_directory_path() / "skarnveil-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // Errors go to ec because an exception must not leave a destructor; remove_all runs even if
    // the walk stops early.
    std::error_code ec;
    // Files made read-only by a test must not keep the folder alive.
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

std::vector<uint8_t> BytesOf(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::set<std::string> NamesUnder(const fs::path& root) {
    std::set<std::string> names;
    for (auto& f : fs::recursive_directory_iterator(root))
        names.insert(fs::relative(f.path(), root).string());
    return names;
}

uint32_t Crc32Of(const std::vector<uint8_t>& bytes) {
    // The start value and the outer complement turn the running form into the stored one; no bytes
    // give 0.
    return ~RunningCrc32Of(0xFFFFFFFF, bytes.data(), bytes.size());
}

uint32_t RunningCrc32Of(uint32_t crc, const uint8_t* bytes, size_t count) {
    // zlib complements the value on entry and again on exit. Complementing both the argument and
    // the result cancels that, so calls can be chained on the raw value.
    return ~static_cast<uint32_t>(::crc32(~crc, bytes, static_cast<uInt>(count)));
}

fs::path FixturePath(const std::string& relative) {
    return fs::path(FIXTURES_DIR) / relative;
}

std::vector<uint8_t> ReadFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An existing file is replaced. The one check after the write also catches a failed open, since
// writing to a failed stream does nothing.
void WriteFileBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

namespace {

constexpr std::array<uint32_t, 64> kSha256K = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must be from 1 to 31, as a shift by 32 bits is undefined.
uint32_t Rotr(uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}

// Keeps empty pieces: "a||b" split at "|" gives "a", "" and "b", and an empty text gives one empty
// piece. sep must not be empty, or start would stop moving and the loop would not end.
std::vector<std::string> Split(const std::string& s, const std::string& sep) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t at = s.find(sep, start);
        out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return out;
        start = at + sep.size();
    }
}

std::string Unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A percent sign without two characters after it is copied as it stands; "a%7Cb" becomes
        // "a|b".
        if (s[i] == '%' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The text is a name followed by key=value fields, such as "a.txt|m=8|size=5". Splitting comes
// before unescaping, so an escaped "|" in a name does not cut it. Fields left out keep the
// defaults of ManifestEntry, and unknown keys are ignored. Flags and CRC are hexadecimal, the
// other numbers decimal.
ManifestEntry ParseEntry(const std::string& text) {
    auto fields = Split(text, "|");
    ManifestEntry e;
    e.name = Unescape(fields[0]);
    for (size_t i = 1; i < fields.size(); ++i) {
        size_t eq = fields[i].find('=');
        std::string key = fields[i].substr(0, eq), value = fields[i].substr(eq + 1);
        if (key == "m")
            e.method = std::stoi(value);
        else if (key == "fl")
            e.flags = static_cast<uint32_t>(std::stoul(value, nullptr, 16));
        else if (key == "need")
            e.need = std::stoi(value);
        else if (key == "csize")
            e.csize = std::stoll(value);
        else if (key == "size")
            e.size = std::stoll(value);
        else if (key == "crc")
            e.crc = static_cast<uint32_t>(std::stoul(value, nullptr, 16));
        else if (key == "sha256")
            e.sha256 = value;
        else if (key == "expect")
            e.expect = value;
        else if (key == "chk")
            e.check = value;
        else if (key == "disk")
            e.disk = std::stoi(value);
    }
    return e;
}

} // namespace

std::string Sha256Hex(const std::vector<uint8_t>& bytes) {
    uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::vector<uint8_t> m = bytes;
    uint64_t bitLength = static_cast<uint64_t>(bytes.size()) * 8;
    // Padding fills the last block: a 0x80 byte, zeros up to 56 modulo 64, then the length in bits
    // as eight bytes, highest first. Three bytes get 52 zeros and make 64; 56 bytes no longer
    // leave room for the length and grow to 128.
    m.push_back(0x80);
    while (m.size() % 64 != 56) m.push_back(0);
    for (int i = 7; i >= 0; --i) m.push_back(static_cast<uint8_t>(bitLength >> (8 * i)));
    for (size_t block = 0; block < m.size(); block += 64) {
        uint32_t w[64];
        // Words are read highest byte first. The top byte is widened to unsigned before its shift,
        // since shifting it as an int could reach the sign bit.
        for (int i = 0; i < 16; ++i)
            w[i] = static_cast<uint32_t>(m[block + 4 * i]) << 24 | m[block + 4 * i + 1] << 16 |
                   m[block + 4 * i + 2] << 8 | m[block + 4 * i + 3];
        for (int i = 16; i < 64; ++i) {
            uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
        for (int i = 0; i < 64; ++i) {
            uint32_t t1 = hh + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) +
                          kSha256K[i] + w[i];
            uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            hh = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        // Each block's result is added to the state before it, modulo 2^32, so the blocks must be
        // taken in order.
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
        h[5] += f;
        h[6] += g;
        h[7] += hh;
    }
    // Every snprintf writes eight digits and a terminator that the next one overwrites; the last
    // lands in out[64].
    char out[65];
    for (int i = 0; i < 8; ++i) std::snprintf(out + 8 * i, 9, "%08x", h[i]);
    return out;
}

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Output is read to its end even when the caller does not want it, so the command cannot block on
// a full pipe. Returns -1 if the pipe cannot be opened or the command did not exit normally, for
// example when a signal ended it.
int RunCommand(const std::string& command, std::string* output) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    int status = ::pclose(pipe);
    if (output) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int MakeWithDistinctPasswordChecks(const std::string& command, const std::string& archive,
                                   const std::vector<std::string>& passwords) {
    // The check byte is the last of the decrypted 12-byte header: the CRC's high byte, or
    // the DOS time's high byte when a data descriptor follows.
    static const char* const kCheck = R"PY(
import struct, sys, zipfile
path, candidates = sys.argv[1], [""] + sys.argv[2:]
with zipfile.ZipFile(path) as z, open(path, "rb") as f:
    for info in z.infolist():
        if not info.flag_bits & 1:
            continue
        f.seek(info.header_offset)
        local = f.read(30)
        name_length, extra_length = struct.unpack("<HH", local[26:30])
        f.seek(info.header_offset + 30 + name_length + extra_length)
        header = f.read(12)
        check = (info._raw_time >> 8) & 0xFF if info.flag_bits & 8 else info.CRC >> 24
        passing = [p for p in set(candidates) if zipfile._ZipDecrypter(p.encode())(header)[11] == check]
        if len(passing) > 1:
            sys.exit(1)
)PY";
    std::string arguments;
    for (const std::string& password : passwords) arguments += " " + ShellQuoted(password);
    int status = -1;
    for (int attempt = 0; attempt < 50; ++attempt) {
        std::filesystem::remove(archive);
        status = RunCommand(command);
        if (status != 0) return status;
        if (RunCommand("python3 - " + ShellQuoted(archive) + arguments + " <<'EOF'\n" + kCheck +
                       "EOF\n") == 0)
            return 0;
    }
    return status;
}

// The pipe carries only stdout, so stderr goes through a file that is read once the command has
// ended and before temp removes it. The redirections are appended to the text: in "a; b" they
// would apply to b alone.
TCapturedRun RunCapturing(const std::string& command) {
    TempDir temp;
    const fs::path errFile = temp.path() / "stderr";
    TCapturedRun run;
    run.status =
        RunCommand(command + " 2>" + ShellQuoted(errFile.string()) + " </dev/null", &run.out);
    std::ifstream err(errFile);
    run.err.assign(std::istreambuf_iterator<char>(err), {});
    return run;
}

std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    // A single quote closes the word, adds an escaped quote and opens it again: it's becomes
    // 'it'\''s'.
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

namespace {

// text as a Python string literal.
std::string PythonText(const std::string& text) {
    std::string literal = "'";
    for (char c : text) {
        if (c == '\\' || c == '\'') literal += '\\';
        literal += c;
    }
    return literal + "'";
}

} // namespace

int MakeTextZip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries,
                bool deflated, const std::string& extraScript) {
    std::string script = "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w', zipfile." +
                         std::string(deflated ? "ZIP_DEFLATED" : "ZIP_STORED") + ")\n";
    for (const auto& [entry, content] : entries)
        script += "z.writestr(" + PythonText(entry) + ", " + PythonText(content) + ")\n";
    script += extraScript + "z.close()\n";
    TempDir scripts;
    const fs::path maker = scripts.path() / "make.py";
    std::ofstream(maker) << script;
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    return RunCommand("python3 " + ShellQuoted(maker.string()) + " " + ShellQuoted(path.string()));
}

int MakeZerosArchive(const fs::path& path, int mebibytes) {
    return RunCommand("python3 -c \"import zipfile\n"
                      "with zipfile.ZipFile('" + path.string() + "', 'w', "
                      "zipfile.ZIP_DEFLATED, compresslevel=1) as z:\n"
                      "    with z.open('big.bin', 'w', force_zip64=False) as f:\n"
                      "        block = bytes(1 << 20)\n"
                      "        for _ in range(" + std::to_string(mebibytes) + "): f.write(block)\"");
}

const std::vector<ManifestArchive>& Manifest() {
    // Built on the first call and kept until the program ends, so references to its rows stay
    // valid.
    static const std::vector<ManifestArchive> rows = [] {
        std::vector<ManifestArchive> result;
        std::ifstream in(FixturePath("MANIFEST.tsv"));
        std::string line;
        std::getline(in, line); // header
        while (std::getline(in, line)) {
            auto cols = Split(line, "\t");
            // Rows with fewer than ten columns, blank lines among them, are skipped.
            if (cols.size() < 10) continue;
            ManifestArchive a;
            a.path = cols[0];
            // Splitting an empty column would give one empty part, so a row without parts has to
            // be left alone; the entries column needs the same test.
            if (!cols[1].empty()) a.parts = Split(cols[1], " ");
            a.category = cols[2];
            a.password = cols[7];
            a.expect = cols[8];
            if (!cols[9].empty())
                for (const auto& entry : Split(cols[9], "; "))
                    a.entries.push_back(ParseEntry(entry));
            result.push_back(std::move(a));
        }
        return result;
    }();
    return rows;
}

std::vector<std::string> ReadableArchives() {
    std::vector<std::string> paths;
    for (const auto& a : Manifest())
        if (a.expect == "ok") paths.push_back(a.path);
    return paths;
}

// Different paths can give the same name, as "a-b" and "a.b" both become "a_b". The cast is needed
// because isalnum is undefined for negative char values.
std::string TestNameOf(std::string path) {
    for (char& c : path)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return path;
}

// An unknown path throws, so a mistyped fixture name stops the test instead of comparing with an
// empty row.
const ManifestArchive& ManifestFor(const std::string& path) {
    for (const auto& a : Manifest())
        if (a.path == path) return a;
    throw std::runtime_error("no manifest row for " + path);
}

} // namespace testing_support
