#pragma once

// Windows only, free of Qt so that it can be checked with a cross compiler.
namespace win32 {

// COM for the UI thread as a single-threaded apartment, for as long as the object lives.
class ComApartment {
public:
    ComApartment();
    ~ComApartment();
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    bool isInitialised() const { return m_initialised; }

private:
    bool m_initialised;
};

} // namespace win32
