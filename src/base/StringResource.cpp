#include "base/StringResource.h"

#include "base/MessageIds.h"
#include "base/TextFormat.h"
#include "platform/Utf8.h"

#include <cstring>

namespace {

// A "STR0" table: the signature, the entry count, then the index sorted by id (id, offset,
// length: 32 bits each), then the texts in UTF-16LE.
constexpr char kTableSignature[4] = {'S', 'T', 'R', '0'};
constexpr int64_t kTableHeaderSize = 8;
constexpr int64_t kIndexEntrySize = 12;

// Assembling the bytes as unsigned values makes the result independent of the machine's byte order
// and avoids shifting into a sign bit.
int32_t ReadInt32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 |
                                static_cast<uint32_t>(p[3]) << 24);
}

std::string ReaderText(int32_t id, const std::vector<TFormatArg>& args) {
    return FormatText(ReaderMessages().LoadText(id), args);
}

} // namespace

// Keeps the data locked for the lifetime of a call, also on the failure path.
class TAbStringResource::TLock {
  public:
    explicit TLock(TAbStringResource& r) : r_(r), held_(r.lockMutex_) { r_.Lock(); }
    ~TLock() { r_.Unlock(); }

  private:
    TAbStringResource& r_;
    std::lock_guard<std::mutex> held_;
};

TAbStringResource::TAbStringResource(const std::string& resourceName) {
    RaiseOnMissing = false;
    Attach(resourceName);
}

TAbStringResource::~TAbStringResource() {
    Detach();
}

// Any earlier resource is let go first, so a failed lookup leaves the reader detached. An empty
// name only detaches.
void TAbStringResource::Attach(const std::string& resourceName) {
    Detach();
    if (resourceName.empty()) return;
    TResourceData found = FindProgramResource(resourceName.substr(0, 255));
    if (found.Data == nullptr)
        throw ETpsStringResourceError(
            ReaderText(ReaderMessageId::ResourceNotFound, {resourceName}));
    loaded_ = found;
    handle_ = &loaded_;
    TLock lock(*this);
    // The size is tested first, so the comparison and the later read of the count stay within the
    // data.
    if (static_cast<int64_t>(loaded_.Size) < kTableHeaderSize ||
        std::memcmp(data_, kTableSignature, sizeof kTableSignature) != 0)
        throw ETpsStringResourceError(ReaderText(ReaderMessageId::InvalidResource, {}));
}

void TAbStringResource::Detach() {
    if (data_ != nullptr) Unlock();
    handle_ = nullptr;
    loaded_ = {};
}

void TAbStringResource::Lock() {
    if (handle_ == nullptr || handle_->Data == nullptr)
        throw ETpsStringResourceError(ReaderText(ReaderMessageId::CannotLock, {}));
    data_ = handle_->Data;
}

void TAbStringResource::Unlock() {
    // Locks do not nest: an inner unlock would clear the pointer that an outer holder still uses.
    data_ = nullptr;
}

// Binary search, so the index must ascend by id. An entry whose text would run past the resource
// counts as absent, and gives none even when RaiseOnMissing is set.
std::optional<TAbStringResource::TIndexEntry> TAbStringResource::FindEntry(int32_t id) {
    int32_t count = ReadInt32(data_ + sizeof kTableSignature);
    // An index that claims more than the resource holds is cut to what is there.
    int64_t room = (static_cast<int64_t>(loaded_.Size) - kTableHeaderSize) / kIndexEntrySize;
    if (count < 0) count = 0;
    // For example, a 44-byte resource has room for (44 - 8) / 12 = 3 entries, whatever its count
    // says.
    if (count > room) count = static_cast<int32_t>(room);
    int32_t low = 0, high = count - 1;
    while (low <= high) {
        int32_t middle = low + (high - low) / 2;
        const uint8_t* e = data_ + kTableHeaderSize + kIndexEntrySize * middle;
        int32_t entryId = ReadInt32(e);
        if (entryId == id) {
            TIndexEntry found{entryId, ReadInt32(e + 4), ReadInt32(e + 8)};
            // Length counts two-byte units; the sum is made in 64 bits so that large values cannot
            // wrap past the check.
            int64_t end = static_cast<int64_t>(found.Offset) + 2 * int64_t{found.Length};
            if (found.Offset < 0 || found.Length < 0 || end > static_cast<int64_t>(loaded_.Size))
                return std::nullopt;
            return found;
        }
        if (entryId < id)
            low = middle + 1;
        else
            high = middle - 1;
    }
    if (RaiseOnMissing)
        throw ETpsStringResourceError(ReaderText(ReaderMessageId::StringNotFound, {int64_t{id}}));
    return std::nullopt;
}

std::string TAbStringResource::ConvertUnits(const TIndexEntry& entry, int32_t units) const {
    std::string out;
    const uint8_t* p = data_ + entry.Offset;
    for (int32_t i = 0; i < units; ++i) {
        uint32_t u = p[2 * i] | (p[2 * i + 1] << 8);
        // A high surrogate followed by a low one makes one character: D83D DE00 gives 10000 + F400
        // + 200 = 1F600 (hex). The extra step of i skips the second half.
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units) {
            uint32_t low = p[2 * i + 2] | (p[2 * i + 3] << 8);
            if (low >= 0xDC00 && low < 0xE000) {
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // A surrogate without its partner has no UTF-8 form, so a question mark stands in.
        AppendUtf8(out, (u >= 0xD800 && u < 0xE000) ? '?' : u);
    }
    return out;
}

void TAbStringResource::LoadText(int32_t id, std::string& text) {
    TLock lock(*this);
    auto entry = FindEntry(id);
    text = entry ? ConvertUnits(*entry, entry->Length) : std::string();
}

std::string TAbStringResource::LoadText(int32_t id) {
    std::string text;
    LoadText(id, text);
    return text;
}

char* TAbStringResource::LoadTextZ(int32_t id, char* buffer, int32_t bufferSize) {
    TLock lock(*this);
    std::string text;
    if (auto entry = FindEntry(id)) {
        // UTF-8 length is not known from the unit count, so units are dropped from the end until
        // the converted text leaves a byte for the terminator.
        int32_t n = entry->Length;
        while (n > 0 && static_cast<int32_t>(ConvertUnits(*entry, n).size()) >= bufferSize) --n;
        text = ConvertUnits(*entry, n);
    }
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return buffer;
}

TAbStringResource& ReaderMessages() {
    static TAbStringResource reader("ABSRMGR_STRINGS");
    return reader;
}

TAbStringResource& EngineMessages() {
    static TAbStringResource reader("AB_STRINGS_ENGLISH");
    return reader;
}
