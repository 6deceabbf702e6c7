// The passwords of encrypted entries for extract and test: the first line of
// --password-file, or questions on the terminal that name the entry. A wrong answer says
// so with the tries left and asks again for the same entry, as often as the archive's
// PasswordRetries lets the engine try; a right one is tried first on the next entries.
// Without a terminal and without a file, an encrypted entry "needs a password".
#pragma once

#include <functional>
#include <string>

class TAbZipArchive;
class TAbZipItem;

class TEntryPasswords {
  public:
    // beforeQuestion runs before anything is written to the terminal (a progress bar
    // clears its line).
    TEntryPasswords(TAbZipArchive& archive, std::function<void()> beforeQuestion);
    TEntryPasswords(const TEntryPasswords&) = delete;
    TEntryPasswords& operator=(const TEntryPasswords&) = delete;

    // Reads the password file (empty: none); false after a one-line message when it
    // cannot be read. Without a file, questions go to the terminal when there is one.
    bool Start(const std::string& passwordFile);

    // The entry whose decoding comes next, by the name shown for it. When no password is
    // known yet and the entry is encrypted, it is asked for now, so that the engine's
    // first try is the user's answer.
    void Before(const TAbZipItem& item, const std::string& shownName);

    // The reason to show when an encrypted entry failed with the engine's invalid password.
    std::string InvalidPasswordReason(const std::string& engineReason) const;

  private:
    void Retry(std::string& password);
    std::string Ask();

    TAbZipArchive& archive_;
    std::function<void()> beforeQuestion_;
    bool fromFile_ = false;
    bool onTerminal_ = false;
    bool known_ = false;     // a password was given (a file, or an answer)
    std::string entryName_;  // the entry being decoded
    int tries_ = 0;          // the engine's tries made of the entry so far, less the current
    bool usersTry_ = false;  // the try under way is an answer given for this entry
};
