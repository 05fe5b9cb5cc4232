#include "platform/sys_text.h"

// The archive reader gives names through the wide calls on Windows, whatever the C library's locale.
sys_utf8_names_class::sys_utf8_names_class() = default;
sys_utf8_names_class::~sys_utf8_names_class() = default;
