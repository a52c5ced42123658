// Property tests over random programs.
#include <gtest/gtest.h>
