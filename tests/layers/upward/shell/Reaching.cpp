// A fixture for the layer check: the shell layer reaching up into the views.
#include "views/ORVShList.h"
