/*
 * Turns KeyValues text into a tree: TTokenizer cuts it into texts and braces, and ParseBlock takes
 * the tokens in pairs, calling itself for a brace that follows a key. All levels share one
 * tokenizer, so a nested call leaves the position just after its block for its caller to go on
 * from. Child then searches one level of the result.
 */
#include "discovery/VdfReader.h"

#include <cctype>

namespace {

// The casts matter: std::tolower is undefined for a negative char, which bytes above 127 can be.
bool SameKey(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

enum class TTokenKind { Text, Open, Close, End };

struct TToken {
    TTokenKind kind;
    std::string text;
};

class TTokenizer {
  public:
    explicit TTokenizer(const std::string& text) : text_(text) {}

    TToken Next() {
        SkipSpaceAndComments();
        if (pos_ >= text_.size()) return {TTokenKind::End, ""};
        char c = text_[pos_];
        if (c == '{') return ++pos_, TToken{TTokenKind::Open, ""};
        if (c == '}') return ++pos_, TToken{TTokenKind::Close, ""};
        if (c == '"') return {TTokenKind::Text, Quoted()};
        return {TTokenKind::Text, Bare()};
    }

  private:
    void SkipSpaceAndComments() {
        while (pos_ < text_.size()) {
            if (std::isspace(static_cast<unsigned char>(text_[pos_]))) {
                ++pos_;
            } else if (text_.compare(pos_, 2, "//") == 0) {
                while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
            } else {
                return;
            }
        }
    }

    // An escaped quote does not end the string, and an unknown escape gives the character after
    // the backslash: \q becomes q. Without a closing quote the text runs to the end and pos_ lands
    // one past the size, which is why the other methods test it with < or >= before reading.
    std::string Quoted() {
        std::string out;
        ++pos_;
        while (pos_ < text_.size() && text_[pos_] != '"') {
            char c = text_[pos_++];
            if (c == '\\' && pos_ < text_.size()) {
                char e = text_[pos_++];
                out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
            } else {
                out += c;
            }
        }
        ++pos_; // the closing quote
        return out;
    }

    // Next calls this on a character that is no space, brace or quote, so at least one character
    // is taken and the tokenizer moves on.
    std::string Bare() {
        size_t start = pos_;
        while (pos_ < text_.size() && !std::isspace(static_cast<unsigned char>(text_[pos_])) &&
               text_[pos_] != '{' && text_[pos_] != '}' && text_[pos_] != '"')
            ++pos_;
        return text_.substr(start, pos_ - start);
    }

    // A reference, so the text has to outlive the tokenizer.
    const std::string& text_;
    size_t pos_ = 0;
};

// Reads key/value pairs into block up to its closing brace (or the end of the text).
void ParseBlock(TTokenizer& tokens, TVdfNode& block, int depth) {
    // Deeper nesting than any settings file has is a broken or hostile file.
    constexpr int kMaxDepth = 64;
    for (;;) {
        TToken key = tokens.Next();
        // A closing brace and the end of the text both end the block, so missing closing braces
        // still give a tree.
        if (key.kind != TTokenKind::Text) return;
        TToken value = tokens.Next();
        if (value.kind == TTokenKind::Text) {
            block.children.push_back({key.text, TVdfNode{value.text, {}}});
        } else if (value.kind == TTokenKind::Open && depth < kMaxDepth) {
            block.children.push_back({key.text, TVdfNode{}});
            // The reference to the new child stays valid during the call, because the nested block
            // grows its own children and not this vector.
            ParseBlock(tokens, block.children.back().node, depth + 1);
        } else {
            return;
        }
    }
}

} // namespace

// The pointer leads into this node's children, so it lasts only while the tree is alive and
// unchanged.
const TVdfNode* TVdfNode::Child(const std::string& key) const {
    for (const auto& [name, node] : children)
        if (SameKey(name, key)) return &node;
    return nullptr;
}

TVdfNode ParseVdf(const std::string& text) {
    TTokenizer tokens(text);
    TVdfNode top;
    ParseBlock(tokens, top, 0);
    return top;
}
