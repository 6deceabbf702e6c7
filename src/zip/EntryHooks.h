// Binds a zip archive's extraction hooks to the engine's own extraction of an entry
// (ExtractEntryToFile, ExtractEntryToStream, TestEntry) and keeps the text of the last
// entry failure: the archive's failure event carries only a class and a code, and a
// front end wants to say what went wrong.
#pragma once

#include <memory>
#include <string>

class TAbZipArchive;

class TAbEntryHooks {
  public:
    TAbEntryHooks();

    // Sets EntryExtractor, EntryStreamExtractor and EntryTester of archive. The hooks
    // share the failure text with this object, so either may outlive the other.
    void BindTo(TAbZipArchive& archive);

    // The message of the exception that made the current entry fail in a hook; cleared
    // when a hook starts on an entry, so empty while the entry has not failed.
    const std::string& LastFailure() const { return *lastFailure_; }
    void ClearFailure() { lastFailure_->clear(); }

  private:
    std::shared_ptr<std::string> lastFailure_;
};
