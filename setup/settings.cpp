#include "setup/settings.h"

namespace setup {

Settings settings;

}  // namespace setup
