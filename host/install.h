// The Install command: registers the add-on in LORD's list and offers to
// announce it in LORD's daily log.
#pragma once

namespace host {

void Install();

}  // namespace host
