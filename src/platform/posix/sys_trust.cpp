#include "platform/sys_trust.h"

// OpenSSL's default verify paths are the system's store here.
std::vector<std::string> sys_trusted_authorities() { return {}; }
