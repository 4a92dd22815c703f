#pragma once
// The desktop's string tables: tab-separated rows that replace game strings, add strings beyond
// the end of a pool and add whole languages (a Russian table). Rows whose text holds input
// markers ("{" ... "}") are also kept for the input hints.
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/lang/String.h"

namespace port {

// The languages that have a table of their own: "en" (the main table's) when the main table
// opens, and "ru" too when "strings_ru.tsv" lies beside it.
std::vector<std::string> tableLocales();

// Applies the tables to one freshly loaded pool in place (growing it for rows beyond its end);
// a null language means the locale manager's current locale.
void applyStringOverrides(int pool, std::vector<midp::ReferenceCountedPointer<midp::String>>& strings,
                          midp::String* language);

namespace overrides {

// String id = pool * 2048 + index.
constexpr int kIndexBits = 11;
constexpr int kHintIds = 8192;  // pools 0 to 3

struct Row {
  std::int32_t pool = 0;
  std::int32_t index = 0;
  std::string language;
  std::string text;
};

struct Hint {
  std::int32_t id = 0;
  std::string language;
  std::string text;  // with its markers
};

// Filled once by loadTable on the thread that loads the game's strings, read-only afterwards.
extern std::vector<Row> g_rows;
extern std::vector<Hint> g_hints;
extern std::uint8_t g_hintId[kHintIds];  // set for every id with at least one hint
extern bool g_loaded;

// The main table: OSTREL_STRINGS when set (not checked), else "config/string_overrides.tsv" in
// the executable's folder or one of its four nearest ancestors; empty for none.
std::string tablePath();
// The search beside an executable of that path (its folder, then up to four ancestors).
std::string findTable(std::string const& executable);
// Whether the table opens as a file.
bool opensTable(std::string const& path);
// The named file beside the table, when it opens; else empty.
std::string translationPath(std::string const& table, std::string const& name);
// Both tables, once (a failed load is not retried).
void loadTable();
// Appends one table's rows; every problem is a message and a skipped line.
void readTable(std::string const& path);

// Reads a pool or number column: decimal, or hexadecimal after "0x"; false for anything else.
bool parseNumber(std::string const& column, long& value);

}  // namespace overrides
}  // namespace port
