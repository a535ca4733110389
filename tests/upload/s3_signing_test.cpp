// SigV4 signing of S3Client against the published test vectors.
#include <gtest/gtest.h>
