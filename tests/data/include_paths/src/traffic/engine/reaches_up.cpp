// Includes that walk out of their library.
#include "traffic/engine/aircraft.h"
#include "../../liveries/livery_scan.h"
#  include <traffic/../airports/stands.h>
