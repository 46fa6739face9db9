// A small reader of CIF text held in memory: data blocks holding tables (categories) whose
// columns (items) hold one text per row, in file order.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// One category of a data block. Every column holds `rows` texts. Values are kept as written,
// without their quotes or text-field semicolons; the unquoted null values stay "?" and ".".
struct CifTable {
    std::string name;  // "axis" for the items _axis.*
    std::vector<std::string> column_names;  // "vector[1]" for _axis.vector[1]
    std::vector<std::vector<std::string>> columns;  // parallel to column_names
    size_t rows = 0;
};

struct CifBlock {
    std::string name;  // the text after "data_"
    std::vector<CifTable> tables;
};

struct CifFile {
    std::vector<CifBlock> blocks;
};

// Parses CIF text into `file`, appending the blocks it finds. Returns the problems met, one per
// line ("line 12: ..."), or an empty text. Bad text never throws: what could be read is kept.
// Names are compared exactly (case-sensitive). Items of a name without a "." go into the
// table with the empty name.
std::string parse_cif(std::string_view text, CifFile& file);

// Lookups by exact name; nullptr when absent (the first of several equal names is found).
const CifBlock* find_block(const CifFile& file, std::string_view name);
const CifTable* find_table(const CifBlock& block, std::string_view name);
const std::vector<std::string>* find_column(const CifTable& table, std::string_view name);

inline bool has_block(const CifFile& file, std::string_view name)
{
    return find_block(file, name) != nullptr;
}
inline bool has_table(const CifBlock& block, std::string_view name)
{
    return find_table(block, name) != nullptr;
}
inline bool has_column(const CifTable& table, std::string_view name)
{
    return find_column(table, name) != nullptr;
}
