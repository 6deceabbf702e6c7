// The zip layer of the browser components: FileName opens a zip archive, and the
// password and the spanned-set disk requests are kept and copied onto it.
#pragma once

#include "components/BaseBrowser.h"
#include "zip/ZipArchive.h"

class TAbCustomZipBrowser : public TAbBaseBrowser {
  public:
    using TAbBaseBrowser::TAbBaseBrowser;

    // Commits (failures ignored) and frees the archive held, then opens the named file
    // when it exists and reads its catalogue; OnChange fires unless that fails. While
    // designing the name is only stored.
    void SetFileName(const std::string& value) override;

    // The open archive, or null.
    TAbZipArchive* ArchiveOf() const;
    virtual TAbArchiveItem* ItemAtIndex(int32_t index) const;

    const std::string& Password() const { return password_; }
    void SetPassword(const std::string& value);
    const TAbRequestDiskEvent& OnRequestLastDisk() const { return onRequestLastDisk_; }
    void SetOnRequestLastDisk(TAbRequestDiskEvent handler);
    const TAbRequestNthDiskEvent& OnRequestNthDisk() const { return onRequestNthDisk_; }
    void SetOnRequestNthDisk(TAbRequestNthDiskEvent handler);

  protected:
    void InitArchive() override;

  private:
    std::string password_;
    TAbRequestDiskEvent onRequestLastDisk_;
    TAbRequestNthDiskEvent onRequestNthDisk_;
};
