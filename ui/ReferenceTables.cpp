#include "ui/ReferenceTables.h"
