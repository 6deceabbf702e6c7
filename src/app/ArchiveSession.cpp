/*
 * Opens an archive for the command line, supplies its password and draws progress on standard
 * error. The constructor reports a failure itself and leaves archive_ null instead of throwing.
 * Both password methods dereference archive_, so they may be called only after a successful open.
 */
#include "app/ArchiveSession.h"

#include "app/TerminalPrompt.h"
#include "base/DisplayText.h"
#include "platform/FileSystem.h"
#include "platform/Terminal.h"

#include <cstdio>
#include <fstream>
#include <iostream>

// Rethrows the exception being handled to learn its type. Call it only inside a catch block:
// elsewhere the bare throw ends the program.
std::string CurrentExceptionMessage() {
    try {
        throw;
    } catch (const std::exception& e) { return e.what(); } catch (...) {
        return "unknown failure";
    }
}

TArchiveSession::TArchiveSession(const std::string& hostPath) : hostPath_(hostPath) {
    // Disk requests of spanned sets are asked on the terminal (Cancel without one).
    InstallTerminalPrompt();
    try {
        archive_ = std::make_unique<TAbZipArchive>(TFileSystem::FromHostPath(hostPath),
                                                   fmOpenRead | fmShareDenyNone);
        // Bound before LoadItems so that the hooks are already in place while the catalogue is
        // read.
        hooks_.BindTo(*archive_);
        archive_->LoadItems();
        if (archive_->ExtraLeadingBytes > 0)
            std::cerr << hostPath << ": " << archive_->ExtraLeadingBytes
                      << " extra bytes at beginning of archive\n";
    } catch (const EAbFileNotFound& e) {
        // The file itself was opened: what is missing is a part of a spanned set.
        std::cerr << "skarnveil-maps: " << hostPath << ": " << e.what()
                  << " (a part of a spanned set is missing)\n";
        archive_.reset();
    } catch (...) {
        std::cerr << "skarnveil-maps: " << hostPath << ": " << CurrentExceptionMessage() << "\n";
        archive_.reset();
    }
}

bool TArchiveSession::UsePasswordFile(const std::string& hostFile) {
    std::ifstream in(hostFile);
    std::string password;
    // An empty file fails here, but one holding just a line break passes and sets an empty
    // password.
    if (!in || !std::getline(in, password)) {
        std::cerr << "skarnveil-maps: cannot read the password file " << hostFile << "\n";
        return false;
    }
    // getline removes only the line feed, so a file with CRLF endings would otherwise leave a
    // carriage return in the password.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    archive_->Password = password;
    return true;
}

void TArchiveSession::AskPasswordOnTerminal() {
    if (!StandardInputIsTerminal()) return;
    // The handler is stored in the archive it points to, so the pointer stays valid for as long as
    // the handler exists.
    TAbZipArchive* archive = archive_.get();
    archive_->OnNeedPassword = [archive](void*, std::string& newPassword) {
        std::cerr << "Password: " << std::flush;
        std::string answer = ReadLineUnechoed(std::cin);
        std::cerr << "\n";
        newPassword = answer;
        // Later entries of the same archive try this answer first.
        archive->Password = answer;
    };
}

TProgressBar::TProgressBar() : enabled_(StandardErrorIsTerminal()) {}

TProgressBar::~TProgressBar() {
    Clear();
}

void TProgressBar::Show(uint8_t percent, const std::string& label) {
    if (!enabled_) return;
    constexpr int kWidth = 30;
    // 50 percent fills 15 of the 30 cells. A value above 100 still draws 30, since the resize
    // below cuts the excess.
    int filled = percent * kWidth / 100;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.resize(kWidth, ' ');
    std::string text = DisplayText(label);
    // A 60-byte label keeps its last 37 bytes behind three dots, 40 in all.
    if (text.size() > 40) {
        // Keep the name's end, cut at a character's start.
        size_t cut = text.size() - 37;
        while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
        text = "..." + text.substr(cut);
    }
    std::fprintf(stderr, "\r[%s] %3u%% %-40s", bar.c_str(), percent, text.c_str());
    std::fflush(stderr);
    shown_ = true;
}

void TProgressBar::Clear() {
    if (!shown_) return;
    // The 80 blanks cover the 78 columns that Show draws for a plain ASCII label.
    std::fprintf(stderr, "\r%*s\r", 80, "");
    std::fflush(stderr);
    shown_ = false;
}
