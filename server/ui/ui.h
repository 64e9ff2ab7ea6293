#pragma once
// Everything a screen needs of the platform: forms, controls, data-aware controls, dialogs.
#include "server/ui/control.h"
#include "server/ui/controls.h"
#include "server/ui/dbcontrols.h"
#include "server/ui/dialogs.h"
#include "server/ui/form.h"
#include "server/ui/title_bar.h"
