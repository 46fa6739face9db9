/*
 * Tests for parse_cif, which reads CIF text into a CifFile of data blocks. Each block holds
 * tables, and each table has named columns of string values. Two tables of cases feed parse_cif
 * and compare dump's rendering of the result, and the returned problem text, with the expected
 * strings. The result of the text reader is then checked against the lookup helpers, against
 * repeated calls on one CifFile, against the cap on listed problems, and against random or
 * degenerate input, which must finish without a crash and leave every column the length of its
 * table.
 */
#include <gtest/gtest.h>
#include <random>
#include <string>

#include "cif_reader.h"

namespace {

// Every block, table, column and value, in stored order, one line per column:
// "[block] table(rows) column=v1|v2".
std::string dump(const CifFile& file)
{
    // The rendering is built from the stored containers in their order, so a case fails when the
    // parser reorders blocks, tables, columns or rows, not only when values differ.
    std::string out;
    for (const CifBlock& b : file.blocks) {
        out += "[" + b.name + "]\n";
        for (const CifTable& t : b.tables) {
            // The row count comes from t.rows and not from the column lengths, so a table can show
            // "t(0)" with empty columns, as in the loop-without-values case.
            out += t.name + "(" + std::to_string(t.rows) + ")";
            for (size_t k = 0; k < t.column_names.size(); ++k) {
                out += " " + t.column_names[k] + "=";
                // Values are joined with "|" and nothing follows "=" for an empty column; an empty
                // value and an empty column therefore render alike.
                for (size_t r = 0; r < t.columns[k].size(); ++r)
                    out += (r ? "|" : "") + t.columns[k][r];
            }
            out += "\n";
        }
    }
    return out;
}

// One parse case: name labels failures through SCOPED_TRACE, stored is the expected dump, and
// problems is the expected return of parse_cif, empty when nothing is reported.
struct ParseCase {
    const char* name;
    std::string text;
    std::string stored;
    std::string problems;
};

// Every case here expects an empty problem string; "stored" shows that quotes, text fields and
// comments are removed while the null markers ? and . stay as written.
const ParseCase kWellFormed[] = {
    {"empty text", "", "", ""},
    {"comments and blanks only", "# nothing here\n\t \r\n#more", "", ""},
    {"pairs of two categories", "data_x\n_a.b 1\n_a.c two\n_d.e 3.5e2\n",
        "[x]\na(1) b=1 c=two\nd(1) e=3.5e2\n", ""},
    {"pairs of one category need not be adjacent", "data_x\n_a.b 1\n_d.e 2\n_a.c 3\n",
        "[x]\na(1) b=1 c=3\nd(1) e=2\n", ""},
    {"loop keeps rows in file order", "data_x\nloop_\n_t.a\n_t.b\n1 2\n3 4\n5\n6\n",
        "[x]\nt(3) a=1|3|5 b=2|4|6\n", ""},
    {"loop with bracketed item names",
        "data_x\nloop_ _axis.id _axis.vector[1] _axis.offset[3]\nX 1 -2.5\n",
        "[x]\naxis(1) id=X vector[1]=1 offset[3]=-2.5\n", ""},
    {"single quotes with an embedded quote", "data_x\n_a.b 'it's here'\n_a.c 'x'y'\n",
        "[x]\na(1) b=it's here c=x'y\n", ""},
    {"double quotes with embedded quotes", "data_x\n_a.b \"say\"hi\"now\"\n_a.c \"don't\"\n",
        "[x]\na(1) b=say\"hi\"now c=don't\n", ""},
    {"quoted blanks, hash and empty value", "data_x\n_a.b 'a # b'\n_a.c ''\n_a.d \"\"\n",
        "[x]\na(1) b=a # b c= d=\n", ""},
    {"quote closed by the end of the text", "data_x\n_a.b 'q'", "[x]\na(1) b=q\n", ""},
    {"quote inside a bare value", "data_x\n_a.b don't\n", "[x]\na(1) b=don't\n", ""},
    {"text field", "data_x\n_a.b\n;\nline 1\n  line 2\n;\n_a.c 3\n",
        "[x]\na(1) b=line 1\n  line 2 c=3\n", ""},
    {"text field with CR LF line ends", "data_x\r\n_a.b\r\n;\r\nline 1\r\nline 2\r\n;\r\n",
        "[x]\na(1) b=line 1\r\nline 2\n", ""},
    {"text field with text on its first line", "data_x\n_a.b\n;first\nsecond\n;\n",
        "[x]\na(1) b=first\nsecond\n", ""},
    {"empty text field", "data_x\n_a.b\n;\n;\n", "[x]\na(1) b=\n", ""},
    {"text field keeps quotes, hashes and inner semicolons", "data_x\n_a.b\n;\n'q' # x ;y\n;\n",
        "[x]\na(1) b='q' # x ;y\n", ""},
    {"text fields in a loop", "data_x\nloop_ _t.a _t.b\n;\none\n;\n2\n3\n;\nfour\n;\n",
        "[x]\nt(2) a=one|3 b=2|four\n", ""},
    {"semicolon inside a line is a bare value", "data_x\n_a.b x;y\n_a.c ;z\n",
        "[x]\na(1) b=x;y c=;z\n", ""},
    {"comments end at the line end, hash inside a value stays",
        "# c\ndata_x # after\n_a.b 1 # trailing\n_a.c a#b\n", "[x]\na(1) b=1 c=a#b\n", ""},
    {"null values are kept as written", "data_x\n_a.b ?\n_a.c .\n_a.d '?'\n",
        "[x]\na(1) b=? c=. d=?\n", ""},
    {"several blocks keep their own tables", "data_one\n_a.b 1\ndata_two\n_a.b 2\nloop_ _c.d 3 4\n",
        "[one]\na(1) b=1\n[two]\na(1) b=2\nc(2) d=3|4\n", ""},
    {"reserved words in any case, names exact", "DATA_Img\nLoop_\n_T.A\nx\n", "[Img]\nT(1) A=x\n",
        ""},
    {"a name without a category", "data_x\n_cell_length_a 5.0\n", "[x]\n(1) cell_length_a=5.0\n",
        ""},
    {"tabs separate like blanks", "data_x\t\n_a.b\t1\tloop_\t_t.c\tv\n",
        "[x]\na(1) b=1\nt(1) c=v\n", ""},
};

// Each problem is one "line N: ..." entry, joined by newlines with none after the last. The stored
// dump shows what the parser kept around the problem, such as a dropped item or an incomplete loop
// row.
const ParseCase kMalformed[] = {
    {"a quote followed by a blank closes the value", "data_x\n_a.b 'a' b'\n", "[x]\na(1) b=a\n",
        "line 2: value without an item name: b'"},
    {"value without an item name", "data_x\n_a.b 1 2\n_a.c 3\n", "[x]\na(1) b=1 c=3\n",
        "line 2: value without an item name: 2"},
    {"item without a value before a name", "data_x\n_a.b\n_a.c 3\n", "[x]\na(1) c=3\n",
        "line 2: item _a.b has no value"},
    {"item without a value at the end", "data_x\n_a.b 1\n_a.c", "[x]\na(1) b=1\n",
        "line 3: item _a.c has no value"},
    {"loop without names", "data_x\nloop_\n1 2\n_a.b 3\n", "[x]\na(1) b=3\n",
        "line 2: loop_ without item names\nline 3: value without an item name: 1\nline 3: value "
        "without an item name: 2"},
    {"loop without values", "data_x\nloop_ _t.a _t.b\nloop_ _u.c 1\n",
        "[x]\nt(0) a= b=\nu(1) c=1\n", "line 2: loop_ of t has no values"},
    {"loop with an incomplete last row", "data_x\nloop_ _t.a _t.b\n1 2\n3\n", "[x]\nt(1) a=1 b=2\n",
        "line 2: loop_ of t: 3 values do not fill rows of 2; the incomplete last row is dropped"},
    {"loop mixing categories", "data_x\nloop_ _t.a _u.b\n1 2\n", "[x]\nt(1) a=1\n",
        "line 2: item _u.b is not of the loop's category t; its values are dropped"},
    {"loop naming an item twice", "data_x\nloop_ _t.a _t.a\n1 2\n", "[x]\nt(1) a=1\n",
        "line 2: item _t.a appears again; its later values are dropped"},
    {"category given again as a loop", "data_x\n_t.a 1\nloop_ _t.b\n2\n", "[x]\nt(1) a=1\n",
        "line 3: category t appears again; the loop is dropped"},
    {"item given alone for a loop category", "data_x\nloop_ _t.a\n1\n2\n_t.b 3\n",
        "[x]\nt(2) a=1|2\n", "line 5: item _t.b given alone, but its category is a loop"},
    {"item given twice", "data_x\n_a.b 1\n_a.b 2\n", "[x]\na(1) b=1\n",
        "line 3: item _a.b appears again; its later value is dropped"},
    {"quote not closed on its line", "data_x\n_a.b 'open\n_a.c 3\n", "[x]\na(1) b=open c=3\n",
        "line 2: quoted value not closed on its line: 'open"},
    {"quote not closed at the end", "data_x\n_a.b \"open", "[x]\na(1) b=open\n",
        "line 2: quoted value not closed at the end of the text: \"open"},
    {"text field not closed", "data_x\n_a.b\n;\nrest\nof text", "[x]\na(1) b=rest\nof text\n",
        "line 3: text field not closed by a line starting with ';'"},
    {"items before any block", "_a.b 1\nloop_ _t.a 2\ndata_x\n_a.c 3\n", "[x]\na(1) c=3\n",
        "line 1: item _a.b outside a data block\nline 2: loop_ outside a data block"},
    {"block without a name and a repeated block", "data_\n_a.b 1\ndata_\n", "[]\na(1) b=1\n[]\n",
        "line 1: data block without a name\nline 3: data block without a name\nline 3: data block  "
        "appears again"},
    {"save frame passed over", "data_x\nsave_frame\n_a.b 1\nsave_\n_a.c 2\n", "[x]\na(1) c=2\n",
        "line 2: save frame frame is not read"},
    {"save frame ended by the next block", "data_x\nsave_f\n_a.b 1\ndata_y\n_a.c 2\n",
        "[x]\n[y]\na(1) c=2\n", "line 2: save frame f is not read"},
    {"global_, stop_ and a stray save_", "data_x\nglobal_\nstop_\nsave_\n_a.b 1\n",
        "[x]\na(1) b=1\n",
        "line 2: global_ is not supported\nline 3: stop_ is not supported\nline 4: save_ without "
        "an open save frame"},
    {"line numbers with CR, LF and CR LF ends",
        "data_x\r_a.b 1\r\n\n_a.c\r\n;\r\nx\r\n;\n\r_a.d ? 7\n", "[x]\na(1) b=1 c=x d=?\n",
        "line 9: value without an item name: 7"},
    {"unprintable bytes shown as ?", std::string("data_x\n_a.b 1 \x01\xff", 16), "[x]\na(1) b=1\n",
        "line 2: value without an item name: ??"},
};

// A fresh CifFile per case, so nothing from earlier cases can leak into the dump.
void check(const ParseCase& c)
{
    SCOPED_TRACE(c.name);
    CifFile file;
    std::string problems = parse_cif(c.text, file);
    EXPECT_EQ(dump(file), c.stored);
    EXPECT_EQ(problems, c.problems);
}

}  // namespace

TEST(CifReader, ReadsWellFormedTextWithoutProblems)
{
    for (const ParseCase& c : kWellFormed)
        check(c);
}

TEST(CifReader, ReportsMalformedTextAndKeepsWhatParsed)
{
    for (const ParseCase& c : kMalformed)
        check(c);
}

// Block, table and column names are matched exactly and case-sensitively, with no prefix matching.
TEST(CifReader, LookupsFindExactNamesOnly)
{
    CifFile file;
    // The repeated block name is reported but still stored as a second block; ASSERT stops the
    // test if parsing differs, since the lookups below rely on this layout.
    ASSERT_EQ(
        parse_cif(
            "data_image\nloop_ _axis.id _axis.offset[1]\nX 1\nY 2\ndata_image\n_other.a 1\n", file),
        "line 5: data block image appears again");
    ASSERT_TRUE(has_block(file, "image"));
    EXPECT_FALSE(has_block(file, "Image"));
    EXPECT_FALSE(has_block(file, "imag"));
    // Dereferencing without a null check relies on the ASSERT_TRUE above.
    const CifBlock& block = *find_block(file, "image");
    // With two blocks named "image", find_block returns the first in stored order.
    EXPECT_EQ(&block, &file.blocks[0]);  // the first of two equal names
    EXPECT_TRUE(has_table(block, "axis"));
    EXPECT_FALSE(has_table(block, "other"));
    EXPECT_FALSE(has_table(block, "AXIS"));
    const CifTable& axis = *find_table(block, "axis");
    EXPECT_TRUE(has_column(axis, "offset[1]"));
    EXPECT_FALSE(has_column(axis, "offset[2]"));
    EXPECT_FALSE(has_column(axis, "ID"));
    // ASSERT_NE guards the dereference on the next line.
    ASSERT_NE(find_column(axis, "id"), nullptr);
    EXPECT_EQ(*find_column(axis, "id"), (std::vector<std::string>{"X", "Y"}));
    EXPECT_EQ(find_column(axis, "nothing"), nullptr);
}

// parse_cif does not clear the CifFile it is given: blocks are appended, and the duplicate-name
// check also sees blocks from earlier calls.
TEST(CifReader, ParsingAgainAppendsBlocks)
{
    CifFile file;
    EXPECT_EQ(parse_cif("data_a\n_t.x 1\n", file), "");
    EXPECT_EQ(parse_cif("data_b\n_t.x 2\ndata_a\n", file), "line 3: data block a appears again");
    // The repeated block a from the second call is kept, empty, after b.
    EXPECT_EQ(dump(file), "[a]\nt(1) x=1\n[b]\nt(1) x=2\n[a]\n");
}

// Thirty bare values after one block header give thirty problems; only the first twenty are
// listed, and a final line counts the rest.
TEST(CifReader, ListsOnlyTheFirstProblems)
{
    std::string text = "data_x\n";
    for (int i = 0; i < 30; ++i)
        text += "v" + std::to_string(i) + "\n";
    CifFile file;
    std::string problems = parse_cif(text, file);
    std::string expected;
    for (int i = 0; i < 20; ++i)
        expected += "line " + std::to_string(i + 2) + ": value without an item name: v" +
                    std::to_string(i) + "\n";
    expected += "(10 more problems not listed)";
    EXPECT_EQ(problems, expected);
}

// Text that is not CIF at all: random bytes and pathological repetitions must parse to an end
// without a crash (the sanitizer build checks every access).
TEST(CifReader, AnyBytesParse)
{
    // A fixed seed makes every run draw the same texts, so a failure can be repeated.
    std::mt19937 random(12345);
    // The alphabet mixes the parser's special characters and keywords; sizeof minus one drops only
    // the terminating null, so the embedded \0 stays in the alphabet.
    const char letters[] = "_.;'\"# \t\r\n\0loop_data_save_?xyz\xff";
    const std::string alphabet(letters, sizeof letters - 1);
    // Texts are 0 to 299 bytes long; even rounds draw from the alphabet, and odd rounds draw any
    // byte.
    for (int round = 0; round < 2000; ++round) {
        std::string text(random() % 300, ' ');
        for (char& c : text)
            c = (round % 2) ? static_cast<char>(random() % 256)
                            : alphabet[random() % alphabet.size()];
        CifFile file;
        parse_cif(text, file);
        // Whatever the input, each stored column must hold exactly t.rows values.
        for (const CifBlock& b : file.blocks)
            for (const CifTable& t : b.tables)
                for (const auto& column : t.columns)
                    ASSERT_EQ(column.size(), t.rows);
    }
    // Each unit is repeated 50000 times, giving long runs of quotes, text-field markers, keywords
    // and line ends; only completion without a crash is checked.
    const std::string repeated[] = {
        "'", "\"", ";", "\n;", "loop_ ", "data_ ", "_a.b ", "save_x ", "#", "\r", "x'"};
    for (const std::string& unit : repeated) {
        SCOPED_TRACE(unit);
        std::string text;
        for (int i = 0; i < 50000; ++i)
            text += unit;
        CifFile file;
        parse_cif(text, file);
    }
    // Each line names item a of a new category tN and item cN of the shared category t. That gives
    // 50000 one-row tables plus one table t that collects 50000 columns, which tests many tables
    // and many columns at scale.
    std::string many_tables = "data_x\n";
    for (int i = 0; i < 50000; ++i)
        many_tables += "_t" + std::to_string(i) + ".a 1 _t.c" + std::to_string(i) + " 2\n";
    CifFile file;
    EXPECT_EQ(parse_cif(many_tables, file), "");
    ASSERT_EQ(file.blocks.size(), 1u);
    // 50000 categories t0 to t49999, plus the one category t.
    EXPECT_EQ(file.blocks[0].tables.size(), 50001u);
    // Table t holds columns c0 to c49999, one from each line.
    EXPECT_EQ(find_table(file.blocks[0], "t")->columns.size(), 50000u);
}
