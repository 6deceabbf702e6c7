// The unzipper component: extraction settings (options, overwrite confirmation,
// password retries and requests) on top of the zip browser, and UnpackFiles.
#pragma once

#include "components/ZipBrowser.h"
#include "zip/EntryHooks.h"

class TAbCustomUnZipper : public TAbCustomZipBrowser {
  public:
    explicit TAbCustomUnZipper(TComponent* owner);

    // Extracts every entry whose name fits mask; EAbNoArchive without an open archive.
    void UnpackFiles(const std::string& mask);

    TAbExtractOptions ExtractOptions() const { return extractOptions_; }
    void SetExtractOptions(TAbExtractOptions value);
    uint8_t PasswordRetries() const { return passwordRetries_; }
    void SetPasswordRetries(uint8_t value);

    // The message of the exception that made the current entry fail; empty when the
    // entry's extraction has not failed or failed before reaching the extractor.
    const std::string& ItemFailureMessage() const { return entryHooks_.LastFailure(); }

    TAbConfirmOverwriteEvent OnConfirmOverwrite;
    TAbNeedPasswordEvent OnNeedPassword;

  protected:
    void InitArchive() override;
    void ConfirmItem(void* sender, TAbArchiveItem* item, TAbProcessType processType,
                     bool& confirm) override;
    virtual void ConfirmOverwrite(std::string& name, bool& confirm);
    virtual void AskPassword(void* sender, std::string& newPassword);

  private:
    TAbExtractOptions extractOptions_ = 0;
    uint8_t passwordRetries_ = 0;
    // Bound to each archive opened; keeps the text of an entry's failure.
    TAbEntryHooks entryHooks_;
};

class TAbUnZipper final : public TAbCustomUnZipper {
  public:
    using TAbCustomUnZipper::TAbCustomUnZipper;
};
