// Paths for a system that names files in UTF-16: the program's paths are
// code page 437 bytes, as typed and as stored in its files, so a directory
// "Größe" typed on the PC keyboard is found by its real name.
#pragma once

#include <string>
#include <string_view>

namespace files {

// The UTF-16 name: ASCII as it is, bytes 128 to 255 as their code page 437
// characters, and "/" as "\".
std::u16string WidePathOf(std::string_view path);

// The path as code page 437 bytes: ASCII as it is ("\" becomes "/"), a
// character of the code page's upper half as its byte, any other as "?",
// which no file name holds.
std::string NarrowPathOf(std::u16string_view path);

}  // namespace files
