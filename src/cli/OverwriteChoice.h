// What to do when an entry's file is already there: replace it, keep it, or write the
// entry under another name. -o replaces, -n keeps, and by default the user is asked on
// the terminal (yes, no, All, None, rename); without a terminal the file is kept.
#pragma once

#include <iosfwd>
#include <string>

class TOverwriteChoice {
  public:
    enum class TMode { Ask, Always, Never };
    enum class TAnswer { Replace, Keep, Rename };

    // Asks on in/out; Ask without a terminal must be turned into Never by the caller.
    TOverwriteChoice(TMode mode, std::istream& in, std::ostream& out)
        : mode_(mode), in_(in), out_(out) {}

    // shownName: the file as the user knows it. newName receives the answer to rename,
    // as typed.
    TAnswer Decide(const std::string& shownName, std::string& newName);

  private:
    TMode mode_;
    std::istream& in_;
    std::ostream& out_;
};
