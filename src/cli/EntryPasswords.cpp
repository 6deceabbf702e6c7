/*
 * Supplies the archive's password while entries are decoded, from a file or from the terminal.
 * Start comes first, since it chooses the source and hooks Retry into the archive; Before then
 * runs ahead of each entry and resets its count of tries.
 */
#include "cli/EntryPasswords.h"

#include "base/DisplayText.h"
#include "base/TextFile.h"
#include "cli/ErrorLine.h"
#include "platform/Terminal.h"
#include "zip/ZipArchive.h"
#include "zip/ZipItem.h"

#include <iostream>

TEntryPasswords::TEntryPasswords(TAbZipArchive& archive, std::function<void()> beforeQuestion)
    : archive_(archive), beforeQuestion_(std::move(beforeQuestion)) {}

bool TEntryPasswords::Start(const std::string& passwordFile) {
    if (!passwordFile.empty()) {
        try {
            archive_.Password = ReadPasswordFile(passwordFile);
        } catch (const std::exception& e) {
            ErrorLine() << e.what() << "\n";
            return false;
        }
        fromFile_ = known_ = true;
        return true;
    }
    onTerminal_ = StandardInputIsTerminal();
    // The callback holds this, so the object must outlive any decoding that may call it.
    if (onTerminal_)
        archive_.OnNeedPassword = [this](void*, std::string& password) { Retry(password); };
    return true;
}

void TEntryPasswords::Before(const TAbZipItem& item, const std::string& shownName) {
    entryName_ = shownName;
    tries_ = 0;
    usersTry_ = false;
    if (!onTerminal_ || !item.GetEncrypted()) return;
    if (!known_) {
        archive_.Password = Ask();
        usersTry_ = true;
    }
}

// The engine's try with password failed: ask again while it has tries left.
void TEntryPasswords::Retry(std::string& password) {
    ++tries_;
    // With 3 retries the first call leaves 2 and the second 1; the third leaves 0 and returns
    // without a question.
    const int left = static_cast<int>(archive_.PasswordRetries) - tries_;
    // After the last try the entry's failure says it.
    if (left <= 0) return;
    // A password carried over from an earlier entry was not typed for this one, so its failure is
    // not called a wrong answer.
    if (usersTry_) {
        beforeQuestion_();
        std::cerr << DisplayText(entryName_) << ": wrong password, " << left
                  << (left == 1 ? " try" : " tries") << " left\n";
    }
    password = Ask();
    // Kept in the archive too, for the first try on later entries.
    archive_.Password = password;
    usersTry_ = true;
}

std::string TEntryPasswords::Ask() {
    beforeQuestion_();
    std::cerr << "Password for " << DisplayText(entryName_) << ": " << std::flush;
    std::string answer = ReadLineUnechoed(std::cin);
    std::cerr << "\n";
    known_ = true;
    return answer;
}

std::string TEntryPasswords::InvalidPasswordReason(const std::string& engineReason) const {
    if (!fromFile_ && !onTerminal_) return "needs a password (use --password-file)";
    return engineReason;
}
