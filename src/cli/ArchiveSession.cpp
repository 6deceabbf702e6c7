#include "cli/ArchiveSession.h"

#include "cli/ErrorLine.h"
#include "cli/StandardInputSpool.h"
#include "cli/TerminalPrompt.h"
#include "base/DisplayText.h"
#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/SafeFile.h"
#include "platform/Terminal.h"

#include <cstdio>
#include <iostream>

namespace {

// "-" is standard input, copied aside; anything else is a file that must be a regular one.
std::unique_ptr<TAbZipArchive> OpenArchive(const std::string& hostPath) {
    if (hostPath != "-")
        return std::make_unique<TAbZipArchive>(TFileSystem::FromHostPath(hostPath),
                                               fmOpenRead | fmShareDenyNone);
    std::unique_ptr<TStream> spool = SpoolStandardInput();
    if (spool->Size() == 0) throw EAbException("standard input is empty, not a zip archive");
    return std::make_unique<TAbZipArchive>(std::move(spool), "-");
}

} // namespace

TArchiveSession::TArchiveSession(const std::string& hostPath) : hostPath_(hostPath) {
    // Disk requests of spanned sets are asked on the terminal (Cancel without one).
    InstallTerminalPrompt();
    try {
        archive_ = OpenArchive(hostPath);
        hooks_.BindTo(*archive_);
        archive_->LoadItems();
        if (archive_->ExtraLeadingBytes > 0)
            std::cerr << hostPath << ": " << archive_->ExtraLeadingBytes
                      << " extra bytes at beginning of archive\n";
    } catch (const ENotRegularFile& e) {
        ErrorLine() << hostPath << ": " << e.what()
                    << " (to read an archive from a pipe, give - and pipe it to standard input)\n";
        archive_.reset();
    } catch (const EAbFileNotFound& e) {
        // The file itself was opened: what is missing is a part of a spanned set.
        ErrorLine() << hostPath << ": " << e.what() << " (a part of a spanned set is missing)\n";
        archive_.reset();
    } catch (...) {
        ErrorLine() << hostPath << ": " << FailureText(std::current_exception()) << "\n";
        archive_.reset();
    }
}

TNameKind HostNameKind(const std::string& hostPath) {
    const auto [folder, name] = SplitHostPath(hostPath);
    try {
        return TFolderHandle::OpenTrusted(folder).KindOf(name);
    } catch (const std::exception&) {
        return TNameKind::Missing; // no folder, so nothing in it
    }
}
