// The MORE prompt that ends Install and Uninstall.
#pragma once

#include "console/color_writer.h"
#include "console/keyboard.h"

namespace host {

inline void ShowMorePrompt() {
  console::WriteColorLn("`2<`0MORE`2>");
  console::ReadKey();
}

}  // namespace host
