// A file written beside its target and put in the target's place only when complete.
// Until Publish() it has no name (or, where the file system cannot make unnamed files,
// a hidden one that is removed again), so a failure or a killed process leaves nothing
// behind and the file at the target's name stays as it was.
#pragma once

#include "platform/Stream.h"

#include <memory>
#include <string>

class TReplacementFile {
  public:
    // target in the engine's path dialect. The new file gets the permissions of the
    // regular file it will replace, else the default ones. EFCreateError on failure.
    explicit TReplacementFile(const std::string& target);
    // Discards the content unless it was published.
    ~TReplacementFile();
    TReplacementFile(const TReplacementFile&) = delete;
    TReplacementFile& operator=(const TReplacementFile&) = delete;

    TStream& Stream() { return *stream_; }
    const std::string& Target() const { return target_; }
    // Writes the content to disk and gives it the target's name in one step; whatever
    // was there (a file, a symbolic link) is replaced, never written through.
    void Publish();

  private:
    // A hidden, not yet existing name beside the target, created exclusively by make.
    template <typename Make> std::string HiddenName(Make make);

    std::string target_;
    std::string hostTarget_;
    std::string hiddenPath_; // host path of the hidden name while one exists
    std::unique_ptr<TFileStream> stream_;
    bool published_ = false;
};
