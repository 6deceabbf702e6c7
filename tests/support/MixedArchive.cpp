/*
 * Builds a test archive by feeding a Python script to the shell, and describes a folder tree as a
 * map from names to text. Two extractions agree when their maps are equal. Everything random in
 * the script comes from a generator with a fixed seed, so repeated runs under the same Python add
 * the same entries.
 */
#include "MixedArchive.h"

#include "TestSupport.h"

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace testing_support {

int MakeMixedArchive(const fs::path& path) {
    // The marker entry is stored, not deflated, so its text can be found in the finished file. Its
    // first byte is flipped only after closing, when the CRC-32 of the unchanged data is already
    // written.
    const std::string script = R"PY(
import random, sys, zipfile
r = random.Random(11)
path = sys.argv[1]
z = zipfile.ZipFile(path, 'w')
def add(name, data, method=zipfile.ZIP_DEFLATED, mode=0o644, date=(2024, 5, 17, 10, 20, 30)):
    info = zipfile.ZipInfo(name, date)
    info.compress_type = method
    info.create_system = 3
    info.external_attr = mode << 16
    z.writestr(info, data)
words = [b'alpha', b'beta', b'gamma', b'delta', b'skarn', b'veil', b'\n']
def text(n):
    return b' '.join(r.choice(words) for _ in range(n // 4))[:n]
for i in range(32):
    if i == 7: add('../escape.txt', b'outside')
    if i == 11: add('bad/crc.bin', b'MARKER' + r.randbytes(20000), zipfile.ZIP_STORED)
    if i == 13: add('clash', b'a file first')
    if i == 14: add('clash/inner.txt', b'then a folder')
    if i == 17: add('dir/a03.txt', b'second version of a03')
    if i == 19: add('/rooted.txt', b'rooted')
    if i == 21: add('dir/', b'', mode=0o755)
    add('dir/a%02d.txt' % i, text(r.randint(1000, 90000)),
        date=(2020 + i % 5, 1 + i % 12, 1 + i, i % 24, 30, 0))
    add('bin/b%02d.bin' % i, r.randbytes(r.randint(100, 40000)),
        zipfile.ZIP_STORED if i % 3 == 0 else zipfile.ZIP_DEFLATED,
        mode=[0o755, 0o444, 0o640, 0o600][i % 4])
z.close()
data = bytearray(open(path, 'rb').read())
data[data.index(b'MARKER')] ^= 0xFF
open(path, 'wb').write(data)
)PY";
    // The quoted 'EOF' keeps the shell from expanding anything in the script. Warnings are off
    // because a name is added twice.
    return RunCommand("python3 -W ignore - " + ShellQuoted(path.string()) + " <<'EOF'\n" + script +
                      "EOF\n");
}

std::map<std::string, std::string> TreeSnapshot(const fs::path& root) {
    std::map<std::string, std::string> snapshot;
    for (const auto& name : NamesUnder(root)) {
        const fs::path path = root / name;
        struct stat st {};
        // lstat describes a link itself instead of its target.
        if (::lstat(path.c_str(), &st) != 0) continue;
        std::string what = S_ISDIR(st.st_mode) ? "folder" : S_ISREG(st.st_mode) ? "file" : "other";
        // The mode is printed in decimal: 0644 reads as 420.
        what += " mode " + std::to_string(st.st_mode & 07777);
        if (S_ISREG(st.st_mode)) {
            what += " time " + std::to_string(st.st_mtime) + " sha " + Sha256Hex(ReadFileBytes(path));
        }
        snapshot[name] = what;
    }
    return snapshot;
}

} // namespace testing_support
