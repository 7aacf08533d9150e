/*
 * Turns the query texts of a business component into SQL conditions and an ORDER BY list. Search
 * expressions go through a recursive-descent parser, while a criterion typed for one field is
 * classified by its leading operator or wildcards; both end in the same comparison builder. Column
 * expressions come from the field definitions, and compared values travel as bound parameters,
 * whose order must match the "?" marks in the SQL. A text that cannot be understood raises a
 * SpecError, so the caller never gets half a condition.
 */
#include "webengine/sample/search_spec.h"

#include <cctype>
#include <optional>

#include "webengine/sample/values.h"

namespace sample {

namespace {

// Compares byte by byte. The casts matter because std::tolower is undefined for a negative char,
// which a byte of a non-ASCII character can be.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// The result is a view into the caller's text, so it is valid only as long as that text.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// A LIKE pattern from the user's wildcards: "*" any run, "?" one character; SQL's own wildcards and the
// escape character are taken literally.
std::string LikePattern(std::string_view text) {
    std::string pattern;
    // For example, "A*_1?" becomes "A%\_1_": the typed underscore is escaped and matches only
    // itself. This relies on the ESCAPE clause that Compare writes after the pattern.
    for (char c : text) {
        if (c == '*')
            pattern += '%';
        else if (c == '?')
            pattern += '_';
        else if (c == '%' || c == '_' || c == '\\')
            pattern += std::string("\\") + c;
        else
            pattern += c;
    }
    return pattern;
}

// `read` gives the store's value of the text: ToStoreValue for the internal forms of a search expression,
// ToStoreValueAsTyped for what the user typed.
SqlFilter Compare(const FieldDef& field, std::string_view op, std::string_view value,
                  std::optional<SqlValue> (*read)(const FieldDef&, std::string_view) = ToStoreValue) {
    // A pattern bypasses `read`, since text with wildcards need not be a value of the field.
    if (op == "LIKE") {
        if (field.type != FieldType::Text && field.type != FieldType::Phone)
            throw SpecError("\"" + field.name + "\" is not text and cannot be matched with wildcards");
        return {"(" + field.column + ") LIKE ? ESCAPE '\\'", {LikePattern(value)}};
    }
    const std::optional<SqlValue> stored = read(field, value);
    if (!stored)
        throw SpecError("\"" + std::string(value) + "\" is not a value of the field \"" + field.name + "\"");
    // An empty value is stored as NULL, and in SQL "= NULL" is true for no row, so equality and
    // inequality become IS NULL tests. Ordering against nothing has no meaning and is refused.
    if (std::holds_alternative<std::monostate>(*stored)) {
        if (op == "=") return {"(" + field.column + ") IS NULL", {}};
        if (op == "<>") return {"(" + field.column + ") IS NOT NULL", {}};
        throw SpecError("an empty value cannot be compared with " + std::string(op));
    }
    // Where TypedDay holds, only the first ten characters of the column take part, the length of
    // "YYYY-MM-DD". A stored "2024-05-01 13:00:00" then equals the day "2024-05-01" instead of
    // sorting after it.
    const std::string column =
        TypedDay(field, *stored) ? "substr(" + field.column + ", 1, 10)" : field.column;
    return {"(" + column + ") " + std::string(op) + " ?", {*stored}};
}

// Each grammar level is one method: Expression joins Terms with OR, Term joins Factors with AND,
// and Factor handles NOT, parentheses and single comparisons. So "NOT [A] = 1 AND [B] = 2 OR [C] =
// 3" groups as ((NOT A) AND B) OR C. An object parses one text once.
class SearchParser {
public:
    SearchParser(std::string_view text, const BusCompDef& busComp) : text_(text), busComp_(busComp) {}

    SqlFilter Parse() {
        SqlFilter filter = Expression();
        SkipSpace();
        // Without this check, a valid beginning would be accepted and the rest silently dropped,
        // as in "[A] = 1 [B] = 2".
        if (position_ < text_.size()) Fail("unexpected text");
        return filter;
    }

private:
    [[noreturn]] void Fail(const std::string& what) const {
        // Positions are counted from 1 in the message.
        throw SpecError("search specification: " + what + " at position " + std::to_string(position_ + 1));
    }

    void SkipSpace() {
        while (position_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[position_])))
            ++position_;
    }

    // The next word (letters only) when it equals `keyword` in any case; consumed then.
    bool Keyword(std::string_view keyword) {
        SkipSpace();
        size_t end = position_;
        while (end < text_.size() && std::isalpha(static_cast<unsigned char>(text_[end])))
            ++end;
        // The whole run of letters must match, so "ORDER" is not taken for "OR". On a mismatch
        // only the leading spaces are consumed, which lets callers try one keyword after another.
        if (!EqualsNoCase(text_.substr(position_, end - position_), keyword)) return false;
        position_ = end;
        return true;
    }

    bool Symbol(std::string_view symbol) {
        SkipSpace();
        // substr shortens itself at the end of the text, so a symbol cut off there simply does not
        // match.
        if (text_.substr(position_, symbol.size()) != symbol) return false;
        position_ += symbol.size();
        return true;
    }

    // Both limits keep the condition SQLite is given well inside its own bound on an expression's depth
    // (1000): a longer one would be taken here and then fail in every read of the component.
    static constexpr int kMaxDepth = 64;
    // A chain nests to the left, "a OR b OR c" giving "((a OR b) OR c)", so every further
    // comparison can add a level that depth_ does not see. Counting comparisons bounds that
    // growth.
    static constexpr int kMaxComparisons = 256;

    SqlFilter Expression() {
        // The outermost call counts as one level, so 63 nested parentheses parse and the 64th
        // fails.
        if (++depth_ > kMaxDepth) Fail("too deeply nested");
        SqlFilter left = Term();
        while (Keyword("OR")) {
            SqlFilter right = Term();
            left.sql = "(" + left.sql + " OR " + right.sql + ")";
            // The right side's parameters go last because its "?" marks stand last in the joined
            // SQL.
            left.parameters.insert(left.parameters.end(), right.parameters.begin(), right.parameters.end());
        }
        --depth_;
        return left;
    }

    SqlFilter Term() {
        SqlFilter left = Factor();
        while (Keyword("AND")) {
            SqlFilter right = Factor();
            left.sql = "(" + left.sql + " AND " + right.sql + ")";
            left.parameters.insert(left.parameters.end(), right.parameters.begin(), right.parameters.end());
        }
        return left;
    }

    SqlFilter Factor() {
        if (Keyword("NOT")) {
            // NOT recurses without passing through Expression, so a run such as "NOT NOT NOT" has
            // to be counted here.
            if (++depth_ > kMaxDepth) Fail("too deeply nested");
            // Taking a Factor rather than an Expression makes NOT bind tighter than AND and OR.
            SqlFilter inner = Factor();
            --depth_;
            inner.sql = "(NOT " + inner.sql + ")";
            return inner;
        }
        if (Symbol("(")) {
            SqlFilter inner = Expression();
            if (!Symbol(")")) Fail("\")\" expected");
            return inner;
        }
        return Comparison();
    }

    SqlFilter Comparison() {
        if (++comparisons_ > kMaxComparisons) Fail("too many comparisons");
        if (!Symbol("[")) Fail("a field in brackets expected");
        const size_t close = text_.find(']', position_);
        if (close == std::string_view::npos) Fail("\"]\" expected");
        // The name is everything up to the first "]", spaces included, and is looked up as it
        // stands.
        const std::string_view name = text_.substr(position_, close - position_);
        const FieldDef* field = busComp_.FindField(name);
        if (!field) Fail("unknown field \"" + std::string(name) + "\"");
        position_ = close + 1;

        if (Keyword("IS")) {
            const bool negated = Keyword("NOT");
            if (!Keyword("NULL")) Fail("NULL expected");
            return {"(" + field->column + (negated ? ") IS NOT NULL" : ") IS NULL"), {}};
        }
        if (Keyword("LIKE")) return Compare(*field, "LIKE", Value());
        // Two-character symbols come first: were "<" tried before "<=", the "=" would be left over
        // and Value would reject it. "!=" is rewritten to "<>", the only spelling of inequality
        // Compare tests for empty values.
        static constexpr std::pair<std::string_view, std::string_view> kOperators[] = {
            {"<=", "<="}, {">=", ">="}, {"<>", "<>"}, {"!=", "<>"}, {"=", "="}, {"<", "<"}, {">", ">"}};
        for (const auto& [symbol, op] : kOperators) {
            if (Symbol(symbol)) return Compare(*field, op, Value());
        }
        Fail("a comparison expected");
    }

    // A quoted text ('' or "" inside stands for one quote) or a bare number.
    std::string Value() {
        SkipSpace();
        if (position_ >= text_.size()) Fail("a value expected");
        const char quote = text_[position_];
        if (quote == '\'' || quote == '"') {
            std::string value;
            for (++position_; position_ < text_.size(); ++position_) {
                if (text_[position_] == quote) {
                    // A doubled quote adds one and stays inside the text, so 'O''Neil' reads as
                    // O'Neil. The other kind of quote needs no doubling.
                    if (position_ + 1 < text_.size() && text_[position_ + 1] == quote) {
                        value += quote;
                        ++position_;
                        continue;
                    }
                    ++position_;
                    return value;
                }
                value += text_[position_];
            }
            Fail("the value's closing quote is missing");
        }
        const size_t start = position_;
        // This only collects characters, so "1-2" passes here; whether it is a value of the field
        // is decided in Compare.
        while (position_ < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[position_])) ||
                                            text_[position_] == '.' || text_[position_] == '-'))
            ++position_;
        if (start == position_) Fail("a quoted value or a number expected");
        return std::string(text_.substr(start, position_ - start));
    }

    // A view and a reference, not copies: the text and the component definition must outlive the
    // parser.
    std::string_view text_;
    const BusCompDef& busComp_;
    // Never moves past text_.size(), which the substr calls rely on, as they throw beyond it.
    size_t position_ = 0;
    // The current nesting, lowered again on the way out, whereas comparisons_ only grows over the
    // whole text.
    int depth_ = 0;
    int comparisons_ = 0;
};

}  // namespace

void SqlFilter::And(const SqlFilter& other) {
    // An empty filter means no condition, so joining one changes nothing, and joining to one takes
    // over the other's SQL without parentheses.
    if (other.sql.empty()) return;
    sql = sql.empty() ? other.sql : "(" + sql + " AND " + other.sql + ")";
    parameters.insert(parameters.end(), other.parameters.begin(), other.parameters.end());
}

SqlFilter ParseSearchSpec(std::string_view spec, const BusCompDef& busComp) {
    // A blank specification selects everything, expressed as the empty filter.
    if (Trim(spec).empty()) return {};
    return SearchParser(spec, busComp).Parse();
}

std::string ParseSortSpec(std::string_view spec, const BusCompDef& busComp) {
    // SQLite takes no more than 2000 terms in an ORDER BY; no sort needs more than a few.
    constexpr int kMaxItems = 64;
    std::string order;
    bool hasId = false;
    size_t position = 0;
    int items = 0;
    // "<=" lets a trailing comma start one more round, so "Name," is refused for its empty item
    // instead of passing unnoticed.
    while (!Trim(spec).empty() && position <= spec.size()) {
        if (++items > kMaxItems) throw SpecError("sort specification: too many fields");
        size_t end = spec.find(',', position);
        if (end == std::string_view::npos) end = spec.size();
        std::string_view item = Trim(spec.substr(position, end - position));
        position = end + 1;
        if (item.empty()) throw SpecError("sort specification: an empty item");
        bool descending = false;
        // The short forms begin with a space, so a field whose name merely ends in "desc" keeps
        // its full name. Without a suffix the order is ascending.
        for (const auto& [suffix, isDescending] : {std::pair<std::string_view, bool>{"(DESCENDING)", true},
                                                   {"(ASCENDING)", false},
                                                   {" DESC", true},
                                                   {" ASC", false}}) {
            if (item.size() > suffix.size() &&
                EqualsNoCase(item.substr(item.size() - suffix.size()), suffix)) {
                descending = isDescending;
                item = Trim(item.substr(0, item.size() - suffix.size()));
                break;
            }
        }
        const FieldDef* field = busComp.FindField(item);
        if (!field) throw SpecError("sort specification: unknown field \"" + std::string(item) + "\"");
        if (field->name == "Id") hasId = true;
        if (!order.empty()) order += ", ";
        order += "(" + field->column + ")" + (descending ? " DESC" : " ASC");
        if (end == spec.size()) break;
    }
    // The id settles ties, so records with equal sort values come in the same order on each read
    // and pages do not overlap. A blank specification sorts by id alone.
    if (!hasId) order += order.empty() ? "id ASC" : ", id ASC";
    return order;
}

SqlFilter FieldCriterion(const FieldDef& field, std::string_view criterion) {
    std::string_view text = Trim(criterion);
    if (text.empty()) return {};
    if (EqualsNoCase(text, "IS NULL")) return {"(" + field.column + ") IS NULL", {}};
    if (EqualsNoCase(text, "IS NOT NULL")) return {"(" + field.column + ") IS NOT NULL", {}};
    // Longer operators come before their own prefixes, as in the parser. An operator also takes
    // precedence over wildcards: "=A*" looks for the literal text "A*", while "A*" alone matches
    // whatever begins with A.
    for (std::string_view op : {"<=", ">=", "<>", "=", "<", ">"}) {
        if (text.starts_with(op))
            return Compare(field, op, Trim(text.substr(op.size())), ToStoreValueAsTyped);
    }
    // On a field that is neither text nor phone, a wildcard ends in Compare's SpecError.
    if (text.find_first_of("*?") != std::string_view::npos) return Compare(field, "LIKE", text);
    return Compare(field, "=", text, ToStoreValueAsTyped);
}

}  // namespace sample
