// A reader of the text KeyValues files a game store keeps its settings in: quoted (or
// bare) keys, each followed by a quoted value or a block in braces; "//" starts a
// comment; "\\", "\"", "\n" and "\t" are escapes inside quotes. Malformed text gives
// what was read up to the fault, never an error: the files belong to another program.
#pragma once

#include <string>
#include <vector>

struct TVdfEntry;

struct TVdfNode {
    std::string value; // a key's text; empty for a block
    std::vector<TVdfEntry> children;

    // The first child named key (compared without regard to ASCII case), or null.
    const TVdfNode* Child(const std::string& key) const;
};

// A key of a block and what it holds.
struct TVdfEntry {
    std::string key;
    TVdfNode node;
};

// The top level of the text: its keys as children of an unnamed block.
TVdfNode ParseVdf(const std::string& text);
