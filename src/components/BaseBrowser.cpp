/*
 * Stores settings in fields and passes changes on to the open archive, if there is one;
 * InitArchive replays the stored values onto a new archive and so has to run after archive_ is
 * set. Most archive events arrive through lambdas that call the virtual relay methods here, which
 * update a meter where one applies and then call the public handler. Each meter is held twice, as
 * a meter to drive and as a component to recognise on removal.
 */
#include "components/BaseBrowser.h"

TAbBaseBrowser::TAbBaseBrowser(TComponent* owner) : TAbBaseComponent(owner) {}

TAbBaseBrowser::~TAbBaseBrowser() = default;

void TAbBaseBrowser::Loaded() {
    TAbBaseComponent::Loaded();
    // Comes after the base call, so that an OnChange handler already sees csLoading cleared.
    ReportChange();
}

void TAbBaseBrowser::Notification(TComponent* component, TOperation operation) {
    TAbBaseComponent::Notification(component, operation);
    if (operation != opRemove || component == nullptr) return;
    // The notice comes from ~TComponent, when the TAbMeter part is already destroyed, so only the
    // stored base pointer is compared. Just the components of the same owner are notified; a meter
    // owned elsewhere has to be detached before it is freed.
    if (component == itemMeterComponent_) {
        itemMeter_ = nullptr;
        itemMeterComponent_ = nullptr;
    } else if (component == archiveMeterComponent_) {
        archiveMeter_ = nullptr;
        archiveMeterComponent_ = nullptr;
    }
}

void TAbBaseBrowser::SetItemProgressMeter(TAbMeter* meter) {
    itemMeter_ = meter;
    itemMeterComponent_ = meter;
}

void TAbBaseBrowser::SetArchiveProgressMeter(TAbMeter* meter) {
    archiveMeter_ = meter;
    archiveMeterComponent_ = meter;
}

void TAbBaseBrowser::SetBaseDirectory(const std::string& value) {
    if (archive_) {
        // The archive goes first: if it rejects the folder with an exception, baseDirectory_ keeps
        // its old value. Without an archive the value is stored unchecked until InitArchive.
        archive_->SetBaseDirectory(value);
        baseDirectory_ = archive_->BaseDirectory();
    } else {
        baseDirectory_ = value;
    }
}

void TAbBaseBrowser::SetLogFile(const std::string& value) {
    logFile_ = value;
    // At design time only the name is kept. Otherwise naming a file turns logging on and an empty
    // name turns it off, overriding an earlier SetLogging.
    if (ComponentState() & csDesigning) return;
    if (archive_) archive_->SetLogFile(value);
    SetLogging(!value.empty());
}

void TAbBaseBrowser::SetLogging(bool value) {
    logging_ = value;
    if (ComponentState() & csDesigning) return;
    if (archive_) archive_->SetLogging(value);
}

void TAbBaseBrowser::SetTempDirectory(const std::string& value) {
    tempDirectory_ = value;
    if (archive_) archive_->TempDirectory = value;
}

void TAbBaseBrowser::SetOnRequestImage(TAbRequestImageEvent handler) {
    onRequestImage_ = std::move(handler);
    // The archive calls this handler directly and not through a relay, so a change has to be
    // copied across. It is taken from the field because handler has been moved from.
    if (archive_) archive_->OnRequestImage = onRequestImage_;
}

void TAbBaseBrowser::ResetMeters() {
    if (archiveMeter_) archiveMeter_->Reset();
    if (itemMeter_) itemMeter_->Reset();
}

void TAbBaseBrowser::ReportItemProgress(void*, TAbArchiveItem* item, uint8_t progress,
                                        bool& abort) {
    // Set before the handler runs, so that without one the work goes on.
    abort = false;
    if (itemMeter_) itemMeter_->DoProgress(progress);
    if (OnArchiveItemProgress) OnArchiveItemProgress(this, item, progress, abort);
}

void TAbBaseBrowser::ReportArchiveProgress(void*, uint8_t progress, bool& abort) {
    abort = false;
    if (archiveMeter_) archiveMeter_->DoProgress(progress);
    if (OnArchiveProgress) OnArchiveProgress(this, progress, abort);
}

void TAbBaseBrowser::ReportChange() {
    if (OnChange) OnChange(this);
}

void TAbBaseBrowser::ConfirmItem(void*, TAbArchiveItem* item, TAbProcessType processType,
                                 bool& confirm) {
    // Without a handler the item is processed.
    confirm = true;
    if (itemMeter_) itemMeter_->Reset();
    if (OnConfirmProcessItem) OnConfirmProcessItem(this, item, processType, confirm);
}

void TAbBaseBrowser::ReportLoaded(void*) {
    if (OnLoad) OnLoad(this);
}

void TAbBaseBrowser::ReportItemFailure(void*, TAbArchiveItem* item, TAbProcessType processType,
                                       TAbErrorClass errorClass, int32_t errorCode) {
    if (OnProcessItemFailure) OnProcessItemFailure(this, item, processType, errorClass, errorCode);
}

void TAbBaseBrowser::InitArchive() {
    ResetMeters();
    if (!archive_) return;
    archive_->SetSpanLimit(spanValue_);
    archive_->SetLogFile(logFile_);
    archive_->SetLogging(logging_);
    archive_->TempDirectory = tempDirectory_;
    // Goes through the setter so that baseDirectory_ takes the archive's normalised form; an
    // exception for a bad folder leaves before the handlers below are bound.
    SetBaseDirectory(baseDirectory_);
    archive_->OnArchiveProgress = [this](void* sender, uint8_t progress, bool& abort) {
        ReportArchiveProgress(sender, progress, abort);
    };
    archive_->OnArchiveItemProgress = [this](void* sender, TAbArchiveItem* item, uint8_t progress,
                                             bool& abort) {
        ReportItemProgress(sender, item, progress, abort);
    };
    archive_->OnConfirmProcessItem = [this](void* sender, TAbArchiveItem* item,
                                            TAbProcessType processType, bool& confirm) {
        ConfirmItem(sender, item, processType, confirm);
    };
    archive_->OnLoad = [this](void* sender) { ReportLoaded(sender); };
    archive_->OnProcessItemFailure = [this](void* sender, TAbArchiveItem* item,
                                            TAbProcessType processType, TAbErrorClass errorClass,
                                            int32_t errorCode) {
        ReportItemFailure(sender, item, processType, errorClass, errorCode);
    };
    archive_->OnRequestImage = onRequestImage_;
}
