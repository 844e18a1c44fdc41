// A held directory's life: it is let go once, by whoever holds it last.
#include <utility>

#include "files/host_calls.h"

namespace files::host {

Directory::Directory(Directory&& other) noexcept
    : handle(other.handle), path(std::move(other.path)) {
  other.handle = -1;
}

Directory& Directory::operator=(Directory&& other) noexcept {
  if (this != &other) {
    CloseDirectory(*this);
    handle = other.handle;
    path = std::move(other.path);
    other.handle = -1;
  }
  return *this;
}

Directory::~Directory() {
  CloseDirectory(*this);
}

}  // namespace files::host
