#pragma once

#include <QString>

struct sqlite3;

// Owns one SQLite connection; used only from the thread that opened it.
class SqliteConnection {
public:
    // ReadOnly never writes the file and undoes no unfinished transaction in it.
    enum class Mode { ReadWriteCreate, ReadOnly };

    explicit SqliteConnection(const QString& filePath, Mode mode = Mode::ReadWriteCreate);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    sqlite3* handle() const { return m_db; }
    void exec(const QString& sql);
    qint64 queryInt64(const QString& sql);
    QString queryText(const QString& sql);
    [[noreturn]] void fail(int rc) const;

private:
    sqlite3* m_db = nullptr;
};
