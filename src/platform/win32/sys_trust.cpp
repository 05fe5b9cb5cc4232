#include "platform/sys_trust.h"

#include <windows.h>
#include <wincrypt.h>

// The "ROOT" store joins the user's, the machine's and the group policy's root authorities, as the
// system's own programs trust them.
std::vector<std::string> sys_trusted_authorities()
{
	std::vector<std::string> found;
	HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
	if (!store) return found;
	for (PCCERT_CONTEXT cert = nullptr; (cert = CertEnumCertificatesInStore(store, cert));)
		found.emplace_back(reinterpret_cast<const char*>(cert->pbCertEncoded), cert->cbCertEncoded);
	CertCloseStore(store, 0);
	return found;
}
