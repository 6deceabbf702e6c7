// Named raw-data resources linked into the program (the two "STR0" message tables).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct TResourceData {
    const uint8_t* Data = nullptr;
    size_t Size = 0;
};

// Looks a resource up by name; Data is null when the program has none of that name.
// A test may register a resource of its own under a new name.
TResourceData FindProgramResource(const std::string& name);
void RegisterProgramResource(const std::string& name, TResourceData data);
