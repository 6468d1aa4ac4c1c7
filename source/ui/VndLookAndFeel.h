#pragma once

#include "context/TamsorLookAndFeel.h"

namespace vnd::ui
{
// The editor's look and feel: the kit's, unchanged, so the kit's overlays and the
// editor's popup menus share one style.
class VndLookAndFeel : public tamsor::context::LookAndFeel
{
};

} // namespace vnd::ui
