// The tree update stream: the web engine's text of a whole tree page, or of a change to it, as a run of
// length-prefixed records, each one item command. The text comes from the server, so every length and
// token is checked against the data: a malformed stream ends early, never reads past its end.
#include <array>

#include "lists/treectrl.h"
#include "platform/base/text.h"

namespace {

constexpr bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Walks the blank-separated tokens of a record.
class Tokenizer {
public:
    explicit Tokenizer(std::u16string_view text) : text_(text) {}

    // The next token, or nothing at the end of the record.
    std::optional<std::u16string_view> Next() {
        while (pos_ < text_.size() && IsBlank(text_[pos_]))
            ++pos_;
        if (pos_ == text_.size()) return std::nullopt;
        const size_t start = pos_;
        while (pos_ < text_.size() && !IsBlank(text_[pos_]))
            ++pos_;
        return text_.substr(start, pos_ - start);
    }
    size_t Position() const { return pos_; }

private:
    std::u16string_view text_;
    size_t pos_ = 0;
};

// The commands whose last argument is a text, with the number of tokens before it.
struct TextCommand {
    std::u16string_view word;
    size_t leadingTokens;
};
constexpr std::array<TextCommand, 5> kTextCommands{{
    {u"sr", 0},
    {u"ch", 1},
    {u"ad", 2},
    {u"adi", 3},
    {u"in", 4},
}};
constexpr size_t kMaxTokens = 6;

int32_t NumberArgument(const KXTreeUpdateTokens& tokens, size_t index, int32_t defaultValue) {
    if (index >= tokens.size() || tokens[index].empty()) return defaultValue;
    return platform::ParseLeadingInt32(tokens[index]);
}

bool BooleanArgument(const KXTreeUpdateTokens& tokens, size_t index, bool defaultValue) {
    if (index >= tokens.size() || tokens[index].empty()) return defaultValue;
    for (std::u16string_view yes : {u"true", u"t", u"1", u"yes", u"y"})
        if (platform::EqualsNoCase(tokens[index], yes)) return true;
    return false;
}

BSTR TextArgument(const KXTreeUpdateTokens& tokens, size_t index) {
    return BSTR(index < tokens.size() ? tokens[index] : std::u16string_view());
}

}  // namespace

std::vector<std::u16string_view> SplitTreeUpdateStream(std::u16string_view data) {
    std::vector<std::u16string_view> records;
    size_t pos = 0;
    while (pos < data.size()) {
        const size_t space = data.find(u' ', pos);
        if (space == std::u16string_view::npos) break;
        // The separators before a length are white space that the number reading passes over.
        const int32_t length = platform::ParseLeadingInt32(data.substr(pos, space - pos));
        if (length < 1) break;
        const size_t start = space + 1;
        if (static_cast<size_t>(length) > data.size() - start) break;
        records.push_back(data.substr(start, static_cast<size_t>(length)));
        pos = start + static_cast<size_t>(length);
    }
    return records;
}

KXTreeUpdateTokens ParseUpdateRecords(std::u16string_view record) {
    KXTreeUpdateTokens tokens;
    tokens.reserve(kMaxTokens);
    Tokenizer tokenizer(record);
    const std::optional<std::u16string_view> command = tokenizer.Next();
    if (!command) return tokens;
    tokens.emplace_back(*command);
    for (const TextCommand& textCommand : kTextCommands) {
        if (!platform::EqualsNoCase(*command, textCommand.word)) continue;
        for (size_t i = 0; i < textCommand.leadingTokens; ++i) {
            const std::optional<std::u16string_view> token = tokenizer.Next();
            tokens.emplace_back(token ? *token : std::u16string_view());
        }
        // The text runs from the first '|' after the last leading token to the end of the record.
        const size_t bar = record.find(u'|', tokenizer.Position());
        tokens.emplace_back(bar == std::u16string_view::npos ? std::u16string_view()
                                                             : record.substr(bar + 1));
        return tokens;
    }
    while (tokens.size() < kMaxTokens) {
        const std::optional<std::u16string_view> token = tokenizer.Next();
        if (!token) break;
        tokens.emplace_back(*token);
    }
    return tokens;
}

HRESULT CKXTreeCtrl::DispatchUpdateRecord(const KXTreeUpdateTokens& tokens) {
    if (tokens.empty()) return S_FALSE;
    // Every command runs through the control's own interface, exactly as when the page calls it.
    IKXTreeCtrl* self = this;
    const std::u16string_view command = tokens[0];
    const auto is = [&](std::u16string_view word) { return platform::EqualsNoCase(command, word); };
    if (is(u"sr")) {
        return self->SetRoot(TextArgument(tokens, 1));
    } else if (is(u"ch")) {
        return self->ChangeItemText(TextArgument(tokens, 1), TextArgument(tokens, 2));
    } else if (is(u"ad")) {
        return self->AddChildItem(TextArgument(tokens, 3), NumberArgument(tokens, 1, TREE_ITEM_LEAF),
                                  BooleanArgument(tokens, 2, false) ? 1 : 0);
    } else if (is(u"adi")) {
        return AddChildItemWithImage(TextArgument(tokens, 4), NumberArgument(tokens, 1, TREE_ITEM_LEAF),
                                     BooleanArgument(tokens, 2, false) ? 1 : 0,
                                     NumberArgument(tokens, 3, -1));
    } else if (is(u"in")) {
        return self->InsertItem(TextArgument(tokens, 1), TextArgument(tokens, 2), TextArgument(tokens, 5),
                                NumberArgument(tokens, 3, TREE_ITEM_LEAF),
                                BooleanArgument(tokens, 4, false) ? 1 : 0);
    } else if (is(u"dn")) {
        return self->GoDown(NumberArgument(tokens, 1, 1));
    } else if (is(u"up")) {
        return self->GoUp(NumberArgument(tokens, 1, 1));
    } else if (is(u"ex")) {
        return self->ExpandItem(BooleanArgument(tokens, 1, false) ? 1 : 0);
    } else if (is(u"da")) {
        return self->DeleteAllItems();
    } else if (is(u"ua")) {
        return self->UnselectAll();
    } else if (is(u"se")) {
        return self->SelectItem(TextArgument(tokens, 1));
    } else if (is(u"dc")) {
        return self->DeleteChildren(TextArgument(tokens, 1));
    } else if (is(u"de")) {
        return self->DeleteItem(TextArgument(tokens, 1));
    } else if (is(u"us")) {
        return self->UnselectItem(TextArgument(tokens, 1));
    } else if (is(u"po")) {
        return self->PositionOnItem(TextArgument(tokens, 1));
    }
    return S_FALSE;
}
