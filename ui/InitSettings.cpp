#include "ui/InitSettings.h"
