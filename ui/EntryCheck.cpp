#include "ui/EntryCheck.h"
