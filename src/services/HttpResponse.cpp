/*
 * Keeps a received answer as plain values and finds headers through the shared headerValue.
 */
#include "services/HttpResponse.h"

HttpResponse::HttpResponse(int status, QString reasonPhrase, HttpHeaders headers, QByteArray body)
    : m_status(status), m_reasonPhrase(std::move(reasonPhrase)), m_headers(std::move(headers)),
      m_body(std::move(body)) {}

QByteArray HttpResponse::header(const QByteArray& name) const {
    return headerValue(m_headers, name);
}
