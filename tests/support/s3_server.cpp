#include "support/s3_server.h"
