/*
 * Wraps one prepared SQLite statement from preparation to finalization. Values are bound, step()
 * moves through the rows, and the column methods read the current row; reset() makes the statement
 * ready for another run. Columns count from 0, unlike parameters.
 */
#include "services/SqliteStatement.h"

#include "services/DatabaseError.h"

#include <sqlite3.h>

// Only the first statement in the text is prepared, as the pointer to the rest is not asked for.
// On failure SQLite leaves m_stmt null, so there is nothing to finalize when this throws.
SqliteStatement::SqliteStatement(sqlite3* db, const QString& sql) : m_db(db) {
    const QByteArray text = sql.toUtf8();
    const int rc = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &m_stmt, nullptr);
    if (rc != SQLITE_OK) {
        fail(rc);
    }
}

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(m_stmt);
}

// Reads the connection's last error, so it must follow the failing call directly.
void SqliteStatement::fail(int rc) const {
    throw DatabaseError(sqlite3_extended_errcode(m_db) ? sqlite3_extended_errcode(m_db) : rc,
                        QString::fromUtf8(sqlite3_errmsg(m_db)));
}

void SqliteStatement::bind(int index, const QVariant& value) {
    int rc = SQLITE_OK;
    if (!value.isValid() || value.isNull()) {
        rc = sqlite3_bind_null(m_stmt, index);
    } else {
        switch (value.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::LongLong:
            // SQLite has one integer type: true is bound as 1, and an int is widened to 64 bits.
            rc = sqlite3_bind_int64(m_stmt, index, value.toLongLong());
            break;
        case QMetaType::Double:
            rc = sqlite3_bind_double(m_stmt, index, value.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            // SQLITE_TRANSIENT makes SQLite take its own copy, which is needed because the local
            // array is gone before the statement runs.
            rc = sqlite3_bind_blob64(m_stmt, index, bytes.constData(), sqlite3_uint64(bytes.size()),
                                     SQLITE_TRANSIENT);
            break;
        }
        // Types not listed above are bound as the text of toString(); an unsigned 7 becomes the
        // text '7'.
        default: {
            const QByteArray text = value.toString().toUtf8();
            rc = sqlite3_bind_text64(m_stmt, index, text.constData(), sqlite3_uint64(text.size()),
                                     SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        }
    }
    if (rc != SQLITE_OK) {
        fail(rc);
    }
}

void SqliteStatement::bindInt64(int index, qint64 value) {
    const int rc = sqlite3_bind_int64(m_stmt, index, value);
    if (rc != SQLITE_OK) {
        fail(rc);
    }
}

// SQLITE_STATIC keeps SQLite from copying, which spares memory for large records. The caller must
// neither change nor release the array before the statement has run.
void SqliteStatement::bindBlobNoCopy(int index, const QByteArray& value) {
    // An empty QByteArray may have a null data pointer, which SQLite would store as NULL.
    static const char empty = 0;
    const char* data = value.isEmpty() ? &empty : value.constData();
    const int rc = sqlite3_bind_blob64(m_stmt, index, data, sqlite3_uint64(value.size()), SQLITE_STATIC);
    if (rc != SQLITE_OK) {
        fail(rc);
    }
}

bool SqliteStatement::step() {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    // Any other code is an error, including a lock that was still held when the busy timeout ran
    // out.
    fail(rc);
}

void SqliteStatement::reset() {
    // The return value only repeats the error of the last step, which step() has already thrown.
    // Resetting keeps the old bindings, so they are cleared separately; a parameter not bound
    // again is then NULL.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

qint64 SqliteStatement::columnInt64(int column) const {
    return sqlite3_column_int64(m_stmt, column);
}

double SqliteStatement::columnDouble(int column) const {
    return sqlite3_column_double(m_stmt, column);
}

QString SqliteStatement::columnText(int column) const {
    // The text is fetched before its length, because the call may convert the value to UTF-8 and
    // the length must be that of the converted form. A NULL gives an empty string.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    return QString::fromUtf8(text, sqlite3_column_bytes(m_stmt, column));
}

QByteArray SqliteStatement::columnBlob(int column) const {
    const auto* data = static_cast<const char*>(sqlite3_column_blob(m_stmt, column));
    const int size = sqlite3_column_bytes(m_stmt, column);
    // SQLite returns a null pointer for a zero-length blob as well as for NULL, so both come back
    // empty; columnIsNull tells them apart.
    return data ? QByteArray(data, size) : QByteArray();
}

bool SqliteStatement::columnIsNull(int column) const {
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

QVariant SqliteStatement::columnValue(int column) const {
    // The type is that of the stored value, not of the column's declaration. It is asked first,
    // since reading a value in another form can change what SQLite reports.
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(columnInt64(column)));
    case SQLITE_FLOAT:
        return QVariant(columnDouble(column));
    case SQLITE_TEXT:
        return QVariant(columnText(column));
    case SQLITE_BLOB:
        return QVariant(columnBlob(column));
    default:
        return {};
    }
}
