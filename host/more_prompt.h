// The MORE prompt that ends Install and Uninstall.
#pragma once

#include "console/keyboard.h"
#include "shell/colors/color_writer.h"

namespace host {

inline void ShowMorePrompt() {
  shell::WriteColorLn("`2<`0MORE`2>");
  console::ReadKey();
}

}  // namespace host
