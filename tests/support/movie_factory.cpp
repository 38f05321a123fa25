#include "tests/support/movie_factory.h"
// (being written)
