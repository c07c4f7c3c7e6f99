// Everything a door of the kit may call, in one include.
#pragma once

#include "zuro/caller.h"
#include "zuro/display.h"
#include "zuro/door.h"
#include "zuro/files.h"
#include "zuro/hooks.h"
#include "zuro/input.h"
#include "zuro/log.h"
#include "zuro/settings.h"
#include "zuro/text.h"
#include "zuro/time.h"
