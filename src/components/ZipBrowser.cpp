/*
 * Opens and replaces the zip archive behind a browser component. The password and the two
 * disk-request handlers stay in the component, so they can be set while no archive is open: their
 * setters store the value and pass it to an open archive, and InitArchive copies them onto a new
 * one before LoadItems reads the catalogue.
 */
#include "components/ZipBrowser.h"

#include "platform/FileSystem.h"

namespace {
// Read-only, others may read and write.
constexpr uint16_t kOpenReadShareDenyNone = 0x40;
} // namespace

void TAbCustomZipBrowser::SetFileName(const std::string& value) {
    fileName_ = value;
    if (ComponentState() & csDesigning) return;
    if (archive_) {
        try {
            archive_->Commit();
        } catch (...) {
            // Releasing the old archive must never make opening the next one fail.
        }
    }
    // Dropped before the test below, so an empty or missing name leaves the component without an
    // archive.
    archive_.reset();
    if (!value.empty() && FileSystem().FileExists(value)) {
        archive_ = std::make_unique<TAbZipArchive>(value, kOpenReadShareDenyNone);
        // A failure from here on leaves the half-initialised archive open.
        InitArchive();
        archive_->LoadItems();
    }
    ReportChange();
}

TAbZipArchive* TAbCustomZipBrowser::ArchiveOf() const {
    // The cast is unchecked: it relies on archive_ holding a TAbZipArchive, the type SetFileName
    // creates.
    return static_cast<TAbZipArchive*>(archive_.get());
}

TAbArchiveItem* TAbCustomZipBrowser::ItemAtIndex(int32_t index) const {
    return archive_ ? archive_->Items.ItemAt(index) : nullptr;
}

void TAbCustomZipBrowser::SetPassword(const std::string& value) {
    password_ = value;
    if (archive_) ArchiveOf()->Password = value;
}

void TAbCustomZipBrowser::SetOnRequestLastDisk(TAbRequestDiskEvent handler) {
    onRequestLastDisk_ = std::move(handler);
    if (archive_) ArchiveOf()->OnRequestLastDisk = onRequestLastDisk_;
}

void TAbCustomZipBrowser::SetOnRequestNthDisk(TAbRequestNthDiskEvent handler) {
    onRequestNthDisk_ = std::move(handler);
    if (archive_) ArchiveOf()->OnRequestNthDisk = onRequestNthDisk_;
}

void TAbCustomZipBrowser::InitArchive() {
    TAbBaseBrowser::InitArchive();
    if (!archive_) return;
    TAbZipArchive* zip = ArchiveOf();
    zip->Password = password_;
    zip->OnRequestLastDisk = onRequestLastDisk_;
    zip->OnRequestNthDisk = onRequestNthDisk_;
}
