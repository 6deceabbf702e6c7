/*
 * Settles whether an existing file is replaced, kept or sidestepped by a new name, asking again
 * until the answer is understood. An All or None answer changes mode_, so it also decides every
 * later call on the same object.
 */
#include "cli/OverwriteChoice.h"

#include "base/DisplayText.h"

#include <istream>
#include <ostream>

TOverwriteChoice::TAnswer TOverwriteChoice::Decide(const std::string& shownName,
                                                   std::string& newName) {
    for (;;) {
        if (mode_ == TMode::Always) return TAnswer::Replace;
        if (mode_ == TMode::Never) return TAnswer::Keep;
        out_ << "replace " << DisplayText(shownName)
             << "? [y]es, [n]o, [A]ll, [N]one, [r]ename: " << std::flush;
        std::string line;
        if (!std::getline(in_, line)) {
            // Nobody answers any more: keep this file and the next ones.
            out_ << "\n";
            mode_ = TMode::Never;
            // Back to the top, where the mode just set returns Keep.
            continue;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == "y" || line == "yes") return TAnswer::Replace;
        if (line == "n" || line == "no") return TAnswer::Keep;
        if (line == "A" || line == "All") mode_ = TMode::Always;
        if (line == "N" || line == "None") mode_ = TMode::Never;
        if (line == "r" || line == "rename") {
            out_ << "new name: " << std::flush;
            // An empty name falls through and the whole question is asked again.
            if (std::getline(in_, newName) && !newName.empty()) return TAnswer::Rename;
        }
    }
}
