// Includes by folder only; a file name may start with dots.
#include "traffic/engine/aircraft.h"
#include "traffic/engine/..notes.h"
#include <fmt/format.h>
