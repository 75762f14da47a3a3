#pragma once

// Windows only, free of Qt so that it can be checked with a cross compiler.
namespace win32 {

// The icon group 101 of the program's resources, at the given size, or nullptr. The caller destroys it.
void* loadApplicationIcon(int size);

} // namespace win32
