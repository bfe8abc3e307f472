#include "catalog/disk_info.hpp"
namespace lablet {}
