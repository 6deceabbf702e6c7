#include "app/ArchiveSession.h"
#include "app/Commands.h"
#include "base/DisplayText.h"

#include <iostream>

int RunTestCommand(const TArguments& args) {
    std::string path, passwordFile;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--password-file" && i + 1 < args.size())
            passwordFile = args[++i];
        else if (path.empty() && !args[i].empty() && args[i][0] != '-')
            path = args[i];
        else {
            std::cerr << "usage: skarnveil-maps test ARCHIVE [--password-file FILE]\n";
            return 2;
        }
    }
    if (path.empty()) {
        std::cerr << "usage: skarnveil-maps test ARCHIVE [--password-file FILE]\n";
        return 2;
    }
    TArchiveSession session(path);
    TAbZipArchive* archive = session.Archive();
    if (!archive) return 2;
    if (!passwordFile.empty() && !session.UsePasswordFile(passwordFile)) return 2;
    if (passwordFile.empty()) session.AskPasswordOnTerminal();

    TProgressBar progress;
    archive->OnArchiveItemProgress = [&](void*, TAbArchiveItem* item, uint8_t percent, bool&) {
        progress.Show(percent, item ? item->StoredName() : "");
    };
    int failures = 0;
    for (int32_t i = 0; i < archive->Count(); ++i) {
        TAbZipItem* item = archive->ZipItem(i);
        archive->ActiveItem = item;
        std::string result = "OK";
        if (item->StoredName().empty()) {
            // Nothing could be extracted under it, so it does not pass.
            progress.Clear();
            std::cout << "(entry " << i + 1 << "): empty name\n";
            ++failures;
            continue;
        }
        try {
            archive->VerifyItemAt(i);
        } catch (...) {
            result = CurrentExceptionMessage();
            ++failures;
        }
        progress.Clear();
        std::cout << DisplayText(item->StoredName()) << ": " << DisplayText(result) << "\n";
    }
    return failures == 0 ? 0 : 1;
}
