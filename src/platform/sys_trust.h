#pragma once
// The certificate authorities the system itself trusts, for the TLS library.
#include <string>
#include <vector>

// Each authority's certificate, DER-encoded. Empty where the TLS library reads the system's authorities
// from its own default places (POSIX).
std::vector<std::string> sys_trusted_authorities();
