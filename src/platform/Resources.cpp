/*
 * Finds byte blocks linked into the program by name in one shared table, which is built on first
 * use.
 */
#include "platform/Resources.h"

#include <map>

extern const uint8_t ABSRMGR_STRINGS_data[];
extern const size_t ABSRMGR_STRINGS_size;
extern const uint8_t AB_STRINGS_ENGLISH_data[];
extern const size_t AB_STRINGS_ENGLISH_size;

namespace {
std::map<std::string, TResourceData>& Table() {
    static std::map<std::string, TResourceData> table{
        {"ABSRMGR_STRINGS", {ABSRMGR_STRINGS_data, ABSRMGR_STRINGS_size}},
        {"AB_STRINGS_ENGLISH", {AB_STRINGS_ENGLISH_data, AB_STRINGS_ENGLISH_size}},
    };
    return table;
}
} // namespace

TResourceData FindProgramResource(const std::string& name) {
    auto it = Table().find(name);
    return it == Table().end() ? TResourceData{} : it->second;
}

void RegisterProgramResource(const std::string& name, TResourceData data) {
    // A name already in the table gets the new data. Only the pointer and size are stored, so the
    // bytes must outlive their use.
    Table()[name] = data;
}
