// The format-independent part of the archive components: holds the open archive (at
// most one), keeps the settings and handlers while none is open, copies them onto each
// archive it opens (InitArchive) and relays the archive's events to its own handlers
// with itself as Sender.
#pragma once

#include "archive/Archive.h"
#include "components/BaseComponent.h"
#include "components/Meter.h"

#include <memory>
#include <string>

class TAbBaseBrowser : public TAbBaseComponent {
  public:
    explicit TAbBaseBrowser(TComponent* owner);
    // Frees the open archive without committing it.
    ~TAbBaseBrowser() override;

    void Loaded() override;
    void Notification(TComponent* component, TOperation operation) override;

    TAbArchive* OpenArchive() const { return archive_.get(); }

    TAbMeter* ItemProgressMeter() const { return itemMeter_; }
    void SetItemProgressMeter(TAbMeter* meter);
    TAbMeter* ArchiveProgressMeter() const { return archiveMeter_; }
    void SetArchiveProgressMeter(TAbMeter* meter);

    const std::string& BaseDirectory() const { return baseDirectory_; }
    // With an archive open, the archive checks and normalises the folder
    // (EAbNoSuchDirectory); the value kept is the archive's.
    void SetBaseDirectory(const std::string& value);
    const std::string& FileName() const { return fileName_; }
    virtual void SetFileName(const std::string& value) = 0;
    const std::string& LogFile() const { return logFile_; }
    void SetLogFile(const std::string& value);
    bool Logging() const { return logging_; }
    void SetLogging(bool value);
    const std::string& TempDirectory() const { return tempDirectory_; }
    void SetTempDirectory(const std::string& value);
    const TAbRequestImageEvent& OnRequestImage() const { return onRequestImage_; }
    void SetOnRequestImage(TAbRequestImageEvent handler);

    // Puts each attached meter back to 0, the archive meter first.
    void ResetMeters();

    // Read at the moment the archive fires, so they may change while an archive is open.
    TAbArchiveProgressEvent OnArchiveProgress;
    TAbArchiveItemProgressEvent OnArchiveItemProgress;
    TNotifyEvent OnChange;
    TAbArchiveItemConfirmEvent OnConfirmProcessItem;
    TAbArchiveEvent OnLoad;
    TAbArchiveItemFailureEvent OnProcessItemFailure;

  protected:
    // Relays; each passes this component as Sender.
    virtual void ReportItemProgress(void* sender, TAbArchiveItem* item, uint8_t progress,
                                    bool& abort);
    virtual void ReportArchiveProgress(void* sender, uint8_t progress, bool& abort);
    virtual void ReportChange();
    virtual void ConfirmItem(void* sender, TAbArchiveItem* item, TAbProcessType processType,
                             bool& confirm);
    virtual void ReportLoaded(void* sender);
    virtual void ReportItemFailure(void* sender, TAbArchiveItem* item, TAbProcessType processType,
                                   TAbErrorClass errorClass, int32_t errorCode);
    // Copies the settings and binds the relays onto a newly created archive.
    virtual void InitArchive();

    std::unique_ptr<TAbArchive> archive_;
    int32_t spanValue_ = 0; // no property sets it; handed to each archive as SpanLimit
    std::string fileName_;

  private:
    TAbMeter* itemMeter_ = nullptr;
    TAbMeter* archiveMeter_ = nullptr;
    // The meters as components, for matching removal notifications.
    TComponent* itemMeterComponent_ = nullptr;
    TComponent* archiveMeterComponent_ = nullptr;
    std::string baseDirectory_;
    std::string logFile_;
    bool logging_ = false;
    TAbRequestImageEvent onRequestImage_;
    std::string tempDirectory_;
};
