#include "app/InstallFlow.h"

#include "app/GameKey.h"
#include "app/Registry.h"
#include "base/StringResource.h"
#include "base/Utilities.h"
#include "platform/FileSystem.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

using namespace InstallTexts;

namespace {

bool EndsWithSeparator(const std::string& path) {
    return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

// The host folder shown for an "AppPath" value (a Windows path, drive letters mapped
// through the Wine prefix).
std::string GameDataFolder(std::string appPath) {
    // The value should end in a backslash; without one, "Data" would be glued to the
    // game folder's name.
    if (!EndsWithSeparator(appPath)) appPath += '\\';
    std::string host = FileSystem().HostPath(appPath + "Data\\");
    host = std::filesystem::path(host).lexically_normal().string();
    if (!EndsWithSeparator(host)) host += '/';
    return host;
}

// A text for an entry failure whose exception did not pass through the extractor.
std::string FailureText(TAbErrorClass errorClass, int32_t errorCode) {
    switch (errorClass) {
    case ecArchiveEngine: {
        std::string text = EngineMessages().LoadText(errorCode);
        return text.empty() ? "engine error " + std::to_string(errorCode) : text;
    }
    case ecIoResult: return std::strerror(errorCode);
    case ecStreamFiler: return "Stream read error";
    case ecCreateFile: return "Cannot create file";
    case ecOpenFile: return "Cannot open file";
    default: return "Unknown error";
    }
}

class TGaugeReset {
  public:
    explicit TGaugeReset(TInstallView& view) : view_(view) {}
    ~TGaugeReset() { view_.SetProgress(0); }

  private:
    TInstallView& view_;
};

class TCursorRestore {
  public:
    explicit TCursorRestore(TInstallView& view) : view_(view) { view_.ShowBusyCursor(); }
    ~TCursorRestore() { view_.RestoreCursor(); }

  private:
    TInstallView& view_;
};

} // namespace

const std::vector<std::string>& GuideLines() {
    static const std::vector<std::string> lines = {
        "How to install new maps for Skarnveil",
        std::string(54, '-'),
        "Write your Skarnveil path in the above field, if this program did not",
        "found it. Something like this :",
        "  ",
        "   \"Program...\\Skarnveil...\\data\\\". ",
        "",
        "Then push the button \"Install\" and browse for the downloaded",
        "file \"All_In_One.zip\". When it is found the program will install",
        "and extract all maps in correct folders.",
        "",
        "Have fun",
        "Brannock",
    };
    return lines;
}

std::string EntryFailureLine(const std::string& entryName, const std::string& message) {
    return entryName + " not extracted: " + message;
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

TInstallFlow::TInstallFlow(TInstallView& view) : view_(view) {
    unzip_ = std::make_unique<TAbUnZipper>(nullptr);
    unzip_->SetName("Unzip");
    unzip_->OnArchiveProgress = [this](void* sender, uint8_t progress, bool& abort) {
        UnzipArchiveProgress(sender, progress, abort);
    };
    unzip_->OnProcessItemFailure = [this](void*, TAbArchiveItem* item, TAbProcessType,
                                          TAbErrorClass errorClass, int32_t errorCode) {
        UnzipItemFailure(item, errorClass, errorCode);
    };
    unzip_->BeginLoading();
    try {
        unzip_->SetFileName(kDefaultArchive);
    } catch (const std::exception&) {
        // An unreadable pack in the working folder must not keep the installer from
        // starting; the install button opens the file the user chooses.
    }
    unzip_->Loaded();
}

TInstallFlow::~TInstallFlow() = default;

void TInstallFlow::StartupLookup() {
    TGaugeReset gaugeReset(view_);
    std::string prefix = FileSystem().WinePrefix();
    if (prefix.empty()) {
        prefix = DefaultWinePrefix();
        FileSystem().SetWinePrefix(prefix);
    }
    TRegistryReader registry(prefix, GameKey::kKept);
    if (!registry.KeyExists(GameKey::kGame)) return;
    registry.SetCurSubKey(GameKey::kVersion);
    std::string appPath = registry.ReadString(GameKey::kAppPath, "");
    if (appPath.empty()) {
        view_.LogLine(kKeyNotFound);
        return;
    }
    view_.SetPathText(GameDataFolder(appPath));
    view_.LogLine(kKeyFound);
    view_.LogLine(kReady);
}

TInstallResult TInstallFlow::InstallMaps() {
    failureReason_.clear();
    failedEntries_ = 0;
    view_.SetProgress(0);
    view_.SetDialogInitialFolder(view_.PathText());
    std::string chosen;
    if (!view_.RunFileDialog(chosen)) {
        view_.LogLine(kNotInstalled);
        return irNotInstalled;
    }
    TCursorRestore cursor(view_);
    try {
        // The path field is editable, so a typed folder may lack its final separator.
        std::string folder = view_.PathText();
        if (!folder.empty() && !EndsWithSeparator(folder)) folder += '/';
        ForceDirectories(TFileSystem::FromHostPath(folder + "data"));
        view_.LogLine(kDataCreated);
        ForceDirectories(TFileSystem::FromHostPath(folder + "worlds"));
        view_.LogLine(kWorldsCreated);
        std::string archive = FileSystem().AbsoluteHostPath(chosen);
        unzip_->SetFileName(TFileSystem::FromHostPath(archive));
        unzip_->SetBaseDirectory(TFileSystem::FromHostPath(folder + "data/"));
        unzip_->UnpackFiles("*.txt");
        view_.LogLine(kTextsExtracted);
        unzip_->SetBaseDirectory(TFileSystem::FromHostPath(folder + "worlds/"));
        unzip_->UnpackFiles("*.dat");
        view_.LogLine(kMapsExtracted);
        view_.LogLine(kInstalled);
    } catch (const std::exception& e) {
        failureReason_ = e.what();
        if (failureReason_.empty()) failureReason_ = "unknown failure";
        view_.LogLine(kException);
        return irFailed;
    }
    return failedEntries_ ? irInstalledWithFailures : irInstalled;
}

void TInstallFlow::UnzipArchiveProgress(void*, uint8_t progress, bool&) {
    view_.SetProgress(progress);
}

void TInstallFlow::UnzipItemFailure(TAbArchiveItem* item, TAbErrorClass errorClass,
                                    int32_t errorCode) {
    ++failedEntries_;
    std::string message = unzip_->ItemFailureMessage();
    if (message.empty()) message = FailureText(errorClass, errorCode);
    view_.LogLine(EntryFailureLine(item ? item->StoredName() : std::string(), message));
}
