#include "support/smb_server.h"
