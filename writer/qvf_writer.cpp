#include "writer/qvf_writer.h"
// (being written)
