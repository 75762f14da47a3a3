/*
 * Sets or drops the tokens, moving the generation on each time.
 */
#include "services/InMemoryTokenStore.h"

void InMemoryTokenStore::setTokens(const AuthTokens& tokens) {
    m_tokens = tokens;
    ++m_generation;
}

void InMemoryTokenStore::clear() {
    m_tokens.reset();
    ++m_generation;
}
