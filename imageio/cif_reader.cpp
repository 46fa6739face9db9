/*
 * Parses CIF text held in memory into the CifFile structures and looks blocks, tables and columns
 * up by name. A Scanner cuts the text into tokens (item names, values and the data_, save_, loop_,
 * global_ and stop_ keywords) and tracks the line number. A Parser pulls one token at a time,
 * appends blocks and tables to the file, and keeps hash indexes of the block names and of the
 * current block's categories and columns. Scanner and Parser share one Problems collector, which
 * lists the first twenty problems and only counts the rest. parse_cif returns that collector's
 * text.
 */
#include "cif_reader.h"

#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace {

// Problems beyond this many are only counted, so that binary garbage cannot flood the report.
constexpr size_t MAX_LISTED_PROBLEMS = 20;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_line_end(char c) { return c == '\n' || c == '\r'; }

// ASCII-only lowering that does not depend on the locale, so binary bytes pass through unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Case-insensitive prefix test. Only `text` is lowered, so `word` must be given in lowercase:
// "DATA_x" matches "data_", but "Data_" as `word` would never match.
bool starts_with_word(std::string_view text, std::string_view word)
{
    if (text.size() < word.size())
        return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (lower(text[i]) != word[i])
            return false;
    return true;
}

// A short printable excerpt of a token for a problem report.
std::string excerpt(std::string_view text)
{
    constexpr size_t MAX = 32;
    std::string out;
    // At most 32 bytes are shown, and every byte outside 32..126 becomes '?', so binary input
    // still gives a readable line.
    for (size_t i = 0; i < text.size() && i < MAX; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        out += (c >= 32 && c < 127) ? static_cast<char>(c) : '?';
    }
    if (text.size() > MAX)
        out += "...";
    return out;
}

enum class TokenKind { end, name, value, loop, data, save, global, stop };

struct Token {
    TokenKind kind = TokenKind::end;
    std::string text;  // name (with "_"), value, or the block or frame name after its prefix
    int line = 0;
};

class Problems {
public:
    void add(int line, const std::string& what)
    {
        // Once twenty problems are listed, only the counter grows; text() then adds one summary
        // line for the rest.
        if (listed_.size() < MAX_LISTED_PROBLEMS)
            listed_.push_back("line " + std::to_string(line) + ": " + what);
        else
            ++unlisted_;
    }

    std::string text() const
    {
        std::string out;
        for (const std::string& p : listed_) {
            if (!out.empty())
                out += '\n';
            out += p;
        }
        if (unlisted_ > 0)
            out += "\n(" + std::to_string(unlisted_) + " more problems not listed)";
        return out;
    }

private:
    std::vector<std::string> listed_;
    size_t unlisted_ = 0;
};

// Cuts the text into CIF tokens. Every call consumes at least one byte or returns the end,
// and every byte is looked at a bounded number of times.
class Scanner {
public:
    Scanner(std::string_view text, Problems& problems) : text_(text), problems_(problems) { }

    Token next()
    {
        // The loop repeats only after a comment. A comment stops before its line end, which the
        // next skip_blanks passes over so that line_ counts it.
        for (;;) {
            skip_blanks();
            if (pos_ >= text_.size())
                return Token{TokenKind::end, {}, line_};
            char c = text_[pos_];
            if (c == '#') {
                while (pos_ < text_.size() && !is_line_end(text_[pos_]))
                    ++pos_;
                continue;
            }
            // A ';' opens a text field only at the very start of a line; anywhere else it is read
            // as part of a bare value.
            if (c == ';' && at_line_start())
                return text_field();
            if (c == '\'' || c == '"')
                return quoted(c);
            return bare();
        }
    }

private:
    // The pos_ == 0 test keeps the check from reading before the first byte.
    bool at_line_start() const { return pos_ == 0 || is_line_end(text_[pos_ - 1]); }

    // Moves to `to`, counting the line ends passed (CR LF, LF and a lone CR each end a line).
    void advance_to(size_t to)
    {
        for (; pos_ < to; ++pos_) {
            char c = text_[pos_];
            // A CR followed by LF is not counted and only the LF is, so "a\r\nb" adds one line,
            // while "a\rb" also adds one.
            if (c == '\n' || (c == '\r' && (pos_ + 1 >= text_.size() || text_[pos_ + 1] != '\n')))
                ++line_;
        }
    }

    void skip_blanks()
    {
        size_t to = pos_;
        // The end of the blank run is found first, then advance_to walks to it so that the line
        // ends inside it are counted.
        while (to < text_.size() && is_blank(text_[to]))
            ++to;
        advance_to(to);
    }

    Token quoted(char quote)
    {
        Token t{TokenKind::value, {}, line_};
        size_t start = pos_ + 1;
        // A quote closes the value only when a blank or the end follows it, so 'it's' is one value.
        for (size_t i = start; i < text_.size(); ++i) {
            if (text_[i] == quote && (i + 1 == text_.size() || is_blank(text_[i + 1]))) {
                t.text = std::string(text_.substr(start, i - start));
                // No line end lies between the quotes, so pos_ is set directly without line
                // counting.
                pos_ = i + 1;
                return t;
            }
            if (is_line_end(text_[i])) {
                problems_.add(line_, std::string("quoted value not closed on its line: ") + quote +
                                         excerpt(text_.substr(start, i - start)));
                t.text = std::string(text_.substr(start, i - start));
                // pos_ stops on the line end rather than after it, so the following skip_blanks
                // counts that line.
                pos_ = i;
                return t;
            }
        }
        problems_.add(line_, std::string("quoted value not closed at the end of the text: ") +
                                 quote + excerpt(text_.substr(start)));
        t.text = std::string(text_.substr(start));
        pos_ = text_.size();
        return t;
    }

    // A field from a ";" at a line start to the next line that starts with ";". The line end
    // behind the opening ";" (when nothing else is on that line) and the one before the closing
    // ";" belong to the delimiters, not to the value.
    Token text_field()
    {
        Token t{TokenKind::value, {}, line_};
        size_t start = pos_ + 1;
        size_t close = start;
        // close starts one byte past the opening ';', so close - 1 is never out of range and the
        // opening ';' itself cannot close the field. For ";abc\n;" the scan stops at index 5.
        while (close < text_.size() && !(text_[close] == ';' && is_line_end(text_[close - 1])))
            ++close;
        std::string_view body = text_.substr(start, close - start);
        if (close < text_.size()) {
            // A closing ';' is only found right after a line end, so the body always ends with
            // one. That line end is removed here, as a CR LF pair when it is one: "abc\n" becomes
            // "abc".
            if (body.size() >= 2 && body.substr(body.size() - 2) == "\r\n")
                body.remove_suffix(2);
            else
                body.remove_suffix(1);
        } else {
            problems_.add(line_, "text field not closed by a line starting with ';'");
        }
        // The line end right after the opening ';' is dropped, so ";\nx\n;" gives "x". Text on the
        // opening line after the ';' is kept as the start of the value.
        if (body.substr(0, 2) == "\r\n")
            body.remove_prefix(2);
        else if (!body.empty() && is_line_end(body[0]))
            body.remove_prefix(1);
        t.text = std::string(body);
        // The whole field is passed with advance_to, which counts its lines. When the field is
        // closed, pos_ also moves past the closing ';'.
        advance_to(close < text_.size() ? close + 1 : close);
        return t;
    }

    Token bare()
    {
        size_t start = pos_;
        size_t stop = start;
        while (stop < text_.size() && !is_blank(text_[stop]))
            ++stop;
        std::string_view word = text_.substr(start, stop - start);
        pos_ = stop;
        Token t{TokenKind::value, {}, line_};
        // skip_blanks left pos_ on a non-blank byte, so word is never empty and word[0] can be
        // read. The keywords are matched case-insensitively. data_ and save_ keep the rest of the
        // word as the name, so a bare "save_" has an empty name. loop_, global_ and stop_ must be
        // the whole word, so "loop_x" stays an ordinary value.
        if (word[0] == '_') {
            t.kind = TokenKind::name;
            t.text = std::string(word);
        } else if (starts_with_word(word, "data_")) {
            t.kind = TokenKind::data;
            t.text = std::string(word.substr(5));
        } else if (starts_with_word(word, "save_")) {
            t.kind = TokenKind::save;
            t.text = std::string(word.substr(5));
        } else if (word.size() == 5 && starts_with_word(word, "loop_")) {
            t.kind = TokenKind::loop;
        } else if (word.size() == 7 && starts_with_word(word, "global_")) {
            t.kind = TokenKind::global;
        } else if (word.size() == 5 && starts_with_word(word, "stop_")) {
            t.kind = TokenKind::stop;
        } else {
            t.text = std::string(word);
        }
        return t;
    }

    std::string_view text_;
    Problems& problems_;
    size_t pos_ = 0;
    int line_ = 1;
};

// "_axis.vector[1]" -> {"axis", "vector[1]"}; a name without "." belongs to the table "".
std::pair<std::string, std::string> split_name(const std::string& name)
{
    // The leading '_' is always dropped: "_cell" gives {"", "cell"}, and only the first '.'
    // splits, so "_a.b.c" gives {"a", "b.c"}.
    size_t dot = name.find('.');
    if (dot == std::string::npos)
        return {std::string(), name.substr(1)};
    return {name.substr(1, dot - 1), name.substr(dot + 1)};
}

// Fills one CifFile from the tokens; hash indexes keep every step constant time, so that a
// text of many small tables or many items stays linear.
class Parser {
public:
    // scanner_ receives problems_ before problems_ is otherwise used. This works because problems_
    // is declared before scanner_ and so is constructed first. Block names already in `file` are
    // registered, so a name repeated across calls is reported too.
    Parser(std::string_view text, CifFile& file) : scanner_(text, problems_), file_(file)
    {
        for (const CifBlock& b : file_.blocks)
            block_names_.insert(b.name);
    }

    std::string run()
    {
        // t always holds one token that has been read but not yet handled. Every case either reads
        // the next token or returns the token its handler stopped on, so no token is lost or
        // handled twice.
        Token t = scanner_.next();
        while (t.kind != TokenKind::end) {
            switch (t.kind) {
            case TokenKind::data:
                start_block(t);
                t = scanner_.next();
                break;
            case TokenKind::name: {
                Token value = scanner_.next();
                if (value.kind == TokenKind::value) {
                    add_pair(t, value);
                    t = scanner_.next();
                } else {
                    problems_.add(t.line, "item " + excerpt(t.text) + " has no value");
                    // A name followed by a keyword or another name keeps that token for the next
                    // round. For example, "_a loop_" reports the missing value and then still
                    // reads the loop.
                    t = std::move(value);
                }
                break;
            }
            case TokenKind::loop:
                t = read_loop(t);
                break;
            case TokenKind::save:
                t = skip_save_frame(t);
                break;
            case TokenKind::value:
                problems_.add(t.line, "value without an item name: " + excerpt(t.text));
                t = scanner_.next();
                break;
            case TokenKind::global:
            case TokenKind::stop:
                problems_.add(t.line, t.kind == TokenKind::global ? "global_ is not supported"
                                                                  : "stop_ is not supported");
                t = scanner_.next();
                break;
            case TokenKind::end:
                break;
            }
        }
        return problems_.text();
    }

private:
    struct TableIndex {
        size_t table;
        bool from_loop;
        std::unordered_map<std::string, size_t> columns;
    };

    // Null until the first data_ header is read. Items and loops seen before it are reported and
    // dropped.
    CifBlock* block() { return in_block_ ? &file_.blocks.back() : nullptr; }

    void start_block(const Token& t)
    {
        if (t.text.empty())
            problems_.add(t.line, "data block without a name");
        // A repeated name is still appended as a new block, so find_block later finds only the
        // first block of that name.
        if (!block_names_.insert(t.text).second)
            problems_.add(t.line, "data block " + excerpt(t.text) + " appears again");
        file_.blocks.push_back(CifBlock{t.text, {}});
        in_block_ = true;
        // Category indexes are per block, so the same category may appear again in the next block.
        tables_.clear();
    }

    void add_pair(const Token& name, Token& value)
    {
        if (!block()) {
            problems_.add(name.line, "item " + excerpt(name.text) + " outside a data block");
            return;
        }
        auto [table_name, column_name] = split_name(name.text);
        auto found = tables_.find(table_name);
        if (found == tables_.end()) {
            block()->tables.push_back(CifTable{table_name, {}, {}, 0});
            // The index holds the table's position, not a pointer, because later push_backs on
            // block()->tables may move the tables.
            found = tables_.emplace(table_name, TableIndex{block()->tables.size() - 1, false, {}})
                        .first;
        }
        TableIndex& index = found->second;
        CifTable& table = block()->tables[index.table];
        // A category first filled by a loop takes no single items, so its columns keep equal
        // lengths.
        if (index.from_loop) {
            problems_.add(name.line,
                "item " + excerpt(name.text) + " given alone, but its category is a loop");
            return;
        }
        // The column's index is its position before the push_back, which keeps the map,
        // column_names and columns in step. A repeated item keeps its first value.
        if (!index.columns.emplace(column_name, table.columns.size()).second) {
            problems_.add(name.line,
                "item " + excerpt(name.text) + " appears again; its later value is dropped");
            return;
        }
        table.column_names.push_back(std::move(column_name));
        table.columns.push_back({std::move(value.text)});
        // Single items make a one-row table; each new item adds one more one-value column.
        table.rows = 1;
    }

    // Reads "loop_", its names and its values; returns the token after them.
    Token read_loop(const Token& loop)
    {
        std::vector<std::string> names;
        Token t = scanner_.next();
        // Names are collected until the first token that is not a name. That token is either the
        // first value or whatever follows an empty loop.
        for (; t.kind == TokenKind::name; t = scanner_.next())
            names.push_back(std::move(t.text));
        if (names.empty()) {
            problems_.add(loop.line, "loop_ without item names");
            return t;
        }
        std::vector<std::vector<std::string>> columns(names.size());
        size_t count = 0;
        for (; t.kind == TokenKind::value; t = scanner_.next())
            columns[count++ % names.size()].push_back(std::move(t.text));
        store_loop(loop.line, names, columns, count);
        return t;
    }

    void store_loop(int line, const std::vector<std::string>& names,
        std::vector<std::vector<std::string>>& columns, size_t count)
    {
        if (!block()) {
            problems_.add(line, "loop_ outside a data block");
            return;
        }
        // The loop's category is taken from its first name. The other names are checked against it
        // below.
        const std::string table_name = split_name(names[0]).first;
        if (count == 0)
            problems_.add(line, "loop_ of " + excerpt(table_name) + " has no values");
        // In the example above, rest is 7 % 3 = 1, so only column 0 loses its last value. Every
        // column then holds 2 values, and 7 / 3 = 2 rows are stored.
        size_t rest = count % names.size();
        if (rest != 0) {
            problems_.add(line, "loop_ of " + excerpt(table_name) + ": " + std::to_string(count) +
                                    " values do not fill rows of " + std::to_string(names.size()) +
                                    "; the incomplete last row is dropped");
            for (size_t k = 0; k < rest; ++k)
                columns[k].pop_back();
        }
        // A category already seen in this block, as single items or as an earlier loop, drops the
        // whole new loop. The value-count problems above are still reported.
        if (tables_.count(table_name)) {
            problems_.add(
                line, "category " + excerpt(table_name) + " appears again; the loop is dropped");
            return;
        }
        block()->tables.push_back(CifTable{table_name, {}, {}, count / names.size()});
        TableIndex& index =
            tables_.emplace(table_name, TableIndex{block()->tables.size() - 1, true, {}})
                .first->second;
        // The reference is taken after the push_back, so it points to the table just added.
        CifTable& table = block()->tables.back();
        for (size_t k = 0; k < names.size(); ++k) {
            auto [category, column_name] = split_name(names[k]);
            // A column of another category is left out. The remaining columns still all hold
            // `rows` values.
            if (category != table_name) {
                problems_.add(line, "item " + excerpt(names[k]) +
                                        " is not of the loop's category " + excerpt(table_name) +
                                        "; its values are dropped");
                continue;
            }
            if (!index.columns.emplace(column_name, table.columns.size()).second) {
                problems_.add(line,
                    "item " + excerpt(names[k]) + " appears again; its later values are dropped");
                continue;
            }
            table.column_names.push_back(std::move(column_name));
            table.columns.push_back(std::move(columns[k]));
        }
    }

    // Save frames (dictionary definitions) are not needed: their content is passed over up to
    // the closing "save_", the next data block or the end.
    Token skip_save_frame(const Token& open)
    {
        // An empty name is a bare "save_", which can only close a frame. Without an open frame it
        // is reported and skipped.
        if (open.text.empty()) {
            problems_.add(open.line, "save_ without an open save frame");
            return scanner_.next();
        }
        problems_.add(open.line, "save frame " + excerpt(open.text) + " is not read");
        Token t = scanner_.next();
        // The first bare "save_" closes the frame, even when a "save_x" appears inside it. A data_
        // header is not consumed but returned, so run() starts the new block with it. At the end
        // of the text the loop stops too.
        while (t.kind != TokenKind::end && t.kind != TokenKind::data) {
            bool closes = t.kind == TokenKind::save && t.text.empty();
            t = scanner_.next();
            if (closes)
                break;
        }
        return t;
    }

    Problems problems_;
    Scanner scanner_;
    CifFile& file_;
    bool in_block_ = false;
    std::unordered_set<std::string> block_names_;
    // Cleared by start_block. The positions stored in it refer to the tables of
    // file_.blocks.back().
    std::unordered_map<std::string, TableIndex> tables_;  // of the current block
};

}  // namespace

// A fresh Parser is made for each call, so problems and category indexes never carry over between
// calls.
std::string parse_cif(std::string_view text, CifFile& file)
{
    Parser parser(text, file);
    return parser.run();
}

// Linear scans that return the first equal name. The pointers point into the file's vectors, so
// appending blocks, tables or columns later can leave them dangling.
const CifBlock* find_block(const CifFile& file, std::string_view name)
{
    for (const CifBlock& b : file.blocks)
        if (b.name == name)
            return &b;
    return nullptr;
}

const CifTable* find_table(const CifBlock& block, std::string_view name)
{
    for (const CifTable& t : block.tables)
        if (t.name == name)
            return &t;
    return nullptr;
}

const std::vector<std::string>* find_column(const CifTable& table, std::string_view name)
{
    for (size_t k = 0; k < table.column_names.size(); ++k)
        if (table.column_names[k] == name)
            return &table.columns[k];
    return nullptr;
}
