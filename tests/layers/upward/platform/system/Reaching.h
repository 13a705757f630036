// A fixture for the layer check: a system header that reaches up into the shell wing.
#pragma once
#include "platform/shell/ShellApi.h"
