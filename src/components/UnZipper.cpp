/*
 * Adds extraction to the zip browser: the setters store options and retries and pass them to an
 * open archive, and InitArchive gives them to a new one along with the overwrite, password and
 * entry hooks. UnpackFiles then starts the work on that archive, whose events come back to the
 * virtual methods here.
 */
#include "components/UnZipper.h"

TAbCustomUnZipper::TAbCustomUnZipper(TComponent* owner) : TAbCustomZipBrowser(owner) {
    SetExtractOptions(eoCreateDirs);
    SetPasswordRetries(3);
}

void TAbCustomUnZipper::UnpackFiles(const std::string& mask) {
    if (!archive_) throw EAbNoArchive();
    archive_->UnpackMatching(mask);
}

void TAbCustomUnZipper::SetExtractOptions(TAbExtractOptions value) {
    extractOptions_ = value;
    if (archive_) archive_->ExtractOptions = value;
}

void TAbCustomUnZipper::SetPasswordRetries(uint8_t value) {
    passwordRetries_ = value;
    if (archive_) ArchiveOf()->PasswordRetries = value;
}

void TAbCustomUnZipper::ConfirmItem(void* sender, TAbArchiveItem* item, TAbProcessType processType,
                                    bool& confirm) {
    // Done before the handler is asked, so that ItemFailureMessage does not show the previous
    // entry's text.
    entryHooks_.ClearFailure();
    TAbCustomZipBrowser::ConfirmItem(sender, item, processType, confirm);
}

void TAbCustomUnZipper::ConfirmOverwrite(std::string& name, bool& confirm) {
    confirm = true;
    if (OnConfirmOverwrite) OnConfirmOverwrite(name, confirm);
}

void TAbCustomUnZipper::AskPassword(void*, std::string& newPassword) {
    if (!OnNeedPassword) return;
    OnNeedPassword(this, newPassword);
    // The answer returns to the archive through the reference and is handed to SetPassword as
    // well; without a handler neither happens.
    SetPassword(newPassword);
}

void TAbCustomUnZipper::InitArchive() {
    TAbCustomZipBrowser::InitArchive();
    if (!archive_) return;
    TAbZipArchive* zip = ArchiveOf();
    zip->ExtractOptions = extractOptions_;
    zip->PasswordRetries = passwordRetries_;
    zip->OnConfirmOverwrite = [this](std::string& name, bool& confirm) {
        ConfirmOverwrite(name, confirm);
    };
    zip->OnNeedPassword = [this](void* sender, std::string& newPassword) {
        AskPassword(sender, newPassword);
    };
    entryHooks_.BindTo(*zip);
}
