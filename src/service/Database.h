#pragma once
// A thin layer over one SQLite connection: prepared statements with bound values, and
// transactions that roll back unless committed. Failures throw DatabaseError.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace service {

struct DatabaseError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement(Statement const&) = delete;
  Statement& operator=(Statement const&) = delete;

  // Binds by position, from 1.
  Statement& bind(int index, int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, char const* text) { return bind(index, std::string_view(text)); }
  Statement& bindBlob(int index, std::string_view bytes);
  Statement& bindNull(int index);

  bool step();  // true while a row is there
  void run() { while (step()) {} }
  void reset();

  int64_t integer(int column) const;
  double real(int column) const;
  std::string text(int column) const;  // blobs too, bytes as stored
  bool isNull(int column) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

class Database {
 public:
  Database() = default;
  ~Database();
  Database(Database const&) = delete;
  Database& operator=(Database const&) = delete;

  void open(std::string const& path);
  void close();
  bool isOpen() const { return db_ != nullptr; }

  Statement prepare(std::string_view sql) { return Statement(db_, sql); }
  void exec(std::string const& sql);
  int64_t lastInsertId() const;
  int changes() const;

 private:
  sqlite3* db_ = nullptr;
};

// BEGIN IMMEDIATE on construction; ROLLBACK on destruction unless commit() ran.
class Transaction {
 public:
  explicit Transaction(Database& db);
  ~Transaction();
  void commit();

 private:
  Database& db_;
  bool done_ = false;
};

}  // namespace service
