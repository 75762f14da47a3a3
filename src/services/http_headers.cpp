/*
 * Looks a header field up by a linear search, so earlier duplicates win.
 */
#include "services/http_headers.h"

QByteArray headerValue(const HttpHeaders& headers, const QByteArray& name) {
    for (const auto& [fieldName, value] : headers) {
        if (fieldName.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}
